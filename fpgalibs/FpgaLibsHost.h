// The board link: one register word per call, over a serial line (UART text
// protocol) or over PCIe (zvo_pcie ioctls). The connection is class-wide.
#pragma once

#include "FpgaLibsBase.h"

#include <QMutex>
#include <QString>

class QSerialPort;
class zvo_pcie_driver;

namespace FpgaLibs {

// The connection record, shared by every Host.
struct HostInfo
{
    QSerialPort* port = nullptr;        // UART link, else null
    zvo_pcie_driver* driver = nullptr;  // PCIe link, else null
    int addressWidth = 0;               // bits
    int dataWidth = 0;                  // bits
};

class Host : public Base
{
    Q_OBJECT
public:
    Host(QScriptEngine* engine, int level, QObject* parent);

    // 0 no connection, 1 UART, 2 PCIe.
    static int commPort;
    static HostInfo* infoStore;
    static QMutex mutex;

    static int getPort() { return commPort; }
    // Closes the shared connection, also where no Host object exists (a package
    // without the host interface folder). Takes the class lock, as close() does.
    static void closeConnection();

    // Longest wait for a UART reply line (and for a frame to leave), in ms.
    static constexpr int defaultReplyTimeout = 5000;
    static int replyTimeout;

    // Set after a UART reply was late or corrupt, here or where it was decoded:
    // its line may still be on its way, so the next read first waits for a quiet line.
    static bool resyncNeeded;

public slots:
    void openUART(QString PortName, QString BaudRate, QString AddressWidth = QStringLiteral("32"),
                  QString DataWidth = QStringLiteral("32"));
    void openPCIe(QString DeviceName, QString AddressWidth = QStringLiteral("32"),
                  QString DataWidth = QStringLiteral("32"));
    void close();
    void clear() override;
    void write(QString address, QString data);
    QString read(QString address);

private:
    static bool linkedTo(const QString& name);
    static void closeLocked();

    // Set only while a UART read waits for its reply; whatever arrives at
    // any other time is dropped.
    static bool replyAwaited;
};

} // namespace FpgaLibs
