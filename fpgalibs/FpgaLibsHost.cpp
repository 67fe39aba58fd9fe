#include "FpgaLibsHost.h"

#include "FpgaLibsHexText.h"
#include "zvo_pcie_driver.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QSerialPort>
#include <QStringList>

#include <algorithm>
#include <memory>

#include <poll.h>

namespace FpgaLibs {

int Host::commPort = 0;
HostInfo* Host::infoStore = nullptr;
QMutex Host::mutex;
int Host::replyTimeout = Host::defaultReplyTimeout;
bool Host::resyncNeeded = false;
bool Host::replyAwaited = false;

namespace {

const QString notFoundText =
    QStringLiteral("The communication port was not found. Make sure the port has been opened.");

// Longest reply line, CR LF included: a word never needs more.
const int MaxReplyBytes = 64;
// A quiet line for this long means no late reply is still on its way: longer than
// a USB serial adapter's latency and than the lead of a time-out over a reply just
// too late for it.
const int QuietLineMs = 150;
// The wait for a quiet line ends after this even if the line never goes quiet.
const int MaxResyncMs = 1000;

// Left-pads with "0" to width / 4 digits; never shortens.
QString padded(const QString& text, int widthBits)
{
    const int digits = widthBits / 4;
    return digits > 0 ? text.rightJustified(digits, QLatin1Char('0')) : text;
}

// Hands the frame to the line within the time-out; false when some of it is
// still waiting. The rest then stays queued ahead of later frames, so the board
// never sees a torn frame (discarding queued output would also drop whole frames
// already handed to the line).
bool sendFrame(QSerialPort* port, const QByteArray& frame, int timeoutMs)
{
    if (!port->isOpen() || port->write(frame) != frame.size())
        return false;
    QElapsedTimer clock;
    clock.start();
    port->flush();
    while (port->bytesToWrite() > 0) {
        const qint64 left = timeoutMs - clock.elapsed();
        if (left <= 0)
            return false;
        if (!port->waitForBytesWritten(int(left)) && port->bytesToWrite() > 0) {
            const QSerialPort::SerialPortError error = port->error();
            if (error != QSerialPort::NoError && error != QSerialPort::TimeoutError)
                return false;
        }
    }
    return true;
}

// The word address of a UART frame: the text after the last ":" (the bar, which
// only PCIe uses, is dropped), padded.
QString uartAddress(const QString& address, int addressWidth)
{
    return padded(address.split(QLatin1Char(':')).last(), addressWidth);
}

const QString notSentText = QStringLiteral("The data couldn't be sent to host");

struct PcieAddress
{
    QString barText;
    unsigned bar = 0;
    QString offsetText; // padded
    quint32 offset = 0;
};

PcieAddress pcieAddress(const Operation& op, const QString& address, int addressWidth)
{
    const QStringList parts = address.split(QLatin1Char(':'));
    if (parts.size() < 2)
        op.post<RuntimeError>(QStringLiteral("The bar index is missing in the given address."));
    PcieAddress result;
    result.barText = parts.at(0);
    bool ok = false;
    result.bar = result.barText.toUInt(&ok, 10);
    if (!ok)
        op.post<RuntimeError>(
            QStringLiteral("The bar index in the given address is not a valid number."));
    const QString offset = HexText::withoutPrefix(parts.at(1));
    result.offsetText = padded(offset, addressWidth);
    if (!HexText::toWord(offset, &result.offset))
        op.post<RuntimeError>(
            QStringLiteral("The offset in the given address is not a valid hexadecimal number."));
    return result;
}

// Waits until the line has been quiet for QuietLineMs, at most MaxResyncMs; what
// arrives meanwhile is dropped as no reply is awaited.
void waitForQuietLine(QSerialPort* port)
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        const qint64 left = MaxResyncMs - clock.elapsed();
        if (left <= 0 || !port->waitForReadyRead(int(std::min<qint64>(QuietLineMs, left))))
            return;
    }
}

// A read error is also what a stale read notification gives (the data already
// taken by a reply wait); only a line that has hung up is given up.
bool hungUp(QSerialPort* line)
{
    pollfd watch{int(line->handle()), POLLIN, 0};
    return ::poll(&watch, 1, 0) == 1 && (watch.revents & (POLLHUP | POLLERR));
}

} // namespace

Host::Host(QScriptEngine* engine, int level, QObject* parent)
    : Base(engine, level, parent)
{}

void Host::openUART(QString PortName, QString BaudRate, QString AddressWidth, QString DataWidth)
{
    runOperation(this, "openUART", &mutex, [&](Operation& op) {
        if (linkedTo(PortName))
            closeLocked();
        auto port = std::make_unique<QSerialPort>();
        port->setPortName(PortName);
        port->setBaudRate(BaudRate.toInt());
        port->setDataBits(QSerialPort::Data8);
        port->setParity(QSerialPort::NoParity);
        port->setStopBits(QSerialPort::OneStop);
        port->setFlowControl(QSerialPort::NoFlowControl);
        if (!port->open(QIODevice::ReadWrite))
            op.post<FatalError>(QStringLiteral(
                "The communication port could not be opened. Make sure the port is valid."));
        // A line that hangs up (the board went away) stays readable with nothing to
        // read: stop watching it. Frames then fail until the port is opened again.
        // The close waits for the event loop, as the error is raised inside the
        // port's own read; only read errors are passed on (reply waits raise a
        // time-out error per frame).
        QSerialPort* const line = port.get();
        QObject::connect(line, &QSerialPort::errorOccurred, line, [line](QSerialPort::SerialPortError error) {
            if (error != QSerialPort::ResourceError && error != QSerialPort::ReadError)
                return;
            QMetaObject::invokeMethod(
                line,
                [line, error] {
                    if (line->isOpen() && (error == QSerialPort::ResourceError || hungUp(line)))
                        line->close();
                },
                Qt::QueuedConnection);
        });
        // Lines nobody asked for (a log on the same UART, a wrong baud rate)
        // would otherwise pile up while the program is idle.
        QObject::connect(line, &QIODevice::readyRead, line, [line] {
            if (!replyAwaited)
                line->skip(line->bytesAvailable());
        });
        closeLocked();
        infoStore = new HostInfo{port.release(), nullptr, AddressWidth.toInt(), DataWidth.toInt()};
        commPort = 1;
    });
}

void Host::openPCIe(QString DeviceName, QString AddressWidth, QString DataWidth)
{
    runOperation(this, "openPCIe", &mutex, [&](Operation& op) {
        if (linkedTo(DeviceName))
            closeLocked();
        std::unique_ptr<zvo_pcie_driver> driver;
        try {
            driver = std::make_unique<zvo_pcie_driver>(DeviceName);
        } catch (const Message& failure) {
            // Queued too, so the console shows it whoever called.
            op.report(failure);
        }
        closeLocked();
        infoStore = new HostInfo{nullptr, driver.release(), AddressWidth.toInt(), DataWidth.toInt()};
        commPort = 2;
    });
}

void Host::close()
{
    closeConnection();
}

void Host::closeConnection()
{
    QMutexLocker lock(&mutex);
    closeLocked();
}

void Host::clear()
{
    close();
}

// Reopening the link's own port or node must release it first: both are held
// exclusively. Any other open leaves the working link alone until it succeeds.
bool Host::linkedTo(const QString& name)
{
    if (!infoStore)
        return false;
    if (infoStore->port)
        return infoStore->port->portName() == QSerialPort(name).portName();
    return infoStore->driver && infoStore->driver->deviceName == name;
}

void Host::closeLocked()
{
    if (infoStore) {
        delete infoStore->port; // closes it unless the line hung up
        if (zvo_pcie_driver* driver = infoStore->driver) {
            try {
                driver->DriverClose();
            } catch (const Message&) {
                // Nothing left to release.
            }
            delete driver;
        }
        delete infoStore;
        infoStore = nullptr;
    }
    commPort = 0;
}

void Host::write(QString address, QString data)
{
    runOperation(this, "write", &mutex, [&](Operation& op) {
        op.post<CommandInfo>(QStringLiteral("Host.write(\"") + address + QStringLiteral("\",\"")
                             + data + QStringLiteral("\");"));
        if (commPort == 1) {
            const QString sentAddress = uartAddress(address, infoStore->addressWidth);
            const QString sentData = padded(data, infoStore->dataWidth);
            const QString frame = QStringLiteral("w ") + sentAddress + QLatin1Char(' ') + sentData
                                  + QStringLiteral("\r\n");
            if (!sendFrame(infoStore->port, frame.toLocal8Bit(), replyTimeout))
                op.post<FatalError>(notSentText);
            op.post<DecodeInfo>(QStringLiteral("Host.write Addr=") + sentAddress
                                + QStringLiteral(" Data=") + sentData);
        } else if (commPort == 2) {
            const PcieAddress at = pcieAddress(op, address, infoStore->addressWidth);
            const QString bareData = HexText::withoutPrefix(data);
            const QString sentData = padded(bareData, infoStore->dataWidth);
            quint32 value = 0;
            if (!HexText::toWord(bareData, &value))
                op.post<RuntimeError>(
                    QStringLiteral("The given data is not a valid hexadecimal number."));
            try {
                infoStore->driver->MemWrite32(at.bar, at.offset, &value, 1);
            } catch (const Message& failure) {
                op.report(failure);
            }
            op.post<DecodeInfo>(QStringLiteral("Host.write Bar=") + at.barText
                                + QStringLiteral(" Addr=") + at.offsetText
                                + QStringLiteral(" Data=") + sentData);
        } else {
            op.post<FatalError>(notFoundText);
        }
    });
}

QString Host::read(QString address)
{
    return runOperation(this, "read", &mutex, [&](Operation& op) -> QString {
        op.post<CommandInfo>(QStringLiteral("Host.read(\"") + address + QStringLiteral("\");"));
        if (commPort == 1) {
            QSerialPort* port = infoStore->port;
            const QString sentAddress = uartAddress(address, infoStore->addressWidth);
            // A late reply to an earlier read must not answer this one.
            if (port->error() != QSerialPort::NoError) // each clear is a signal
                port->clearError();
            if (port->isOpen()) { // else the line hung up and the frame is not sent
                if (resyncNeeded)
                    waitForQuietLine(port);
                resyncNeeded = false;
                port->clear(QSerialPort::Input);
            }
            const QString frame = QStringLiteral("r ") + sentAddress + QStringLiteral("\r\n");

            QByteArray reply;
            {
                // Set before the frame leaves: its reply may arrive while it does.
                replyAwaited = true;
                const auto idle = qScopeGuard([] { replyAwaited = false; });
                if (!sendFrame(port, frame.toLocal8Bit(), replyTimeout)) {
                    resyncNeeded = true; // the frame may still leave, and be answered
                    op.post<FatalError>(notSentText);
                }
                QElapsedTimer clock;
                clock.start();
                for (;;) {
                    // Only what has arrived, and no more than a reply can be: readAll
                    // reserves a large buffer for every call.
                    const qint64 arrived = std::min(port->bytesAvailable(), qint64(MaxReplyBytes - reply.size()));
                    if (arrived > 0)
                        reply += port->read(arrived);
                    if (reply.endsWith("\r\n") || reply.size() >= MaxReplyBytes)
                        break;
                    const qint64 left = replyTimeout - clock.elapsed();
                    if (left <= 0)
                        break;
                    if (!port->waitForReadyRead(int(left))) {
                        const QSerialPort::SerialPortError error = port->error();
                        if (error != QSerialPort::NoError && error != QSerialPort::TimeoutError) {
                            reply += port->read(MaxReplyBytes - reply.size());
                            break; // the line is gone
                        }
                    }
                }
            }

            const QString text = QString::fromUtf8(reply);
            const QString corrupt = QStringLiteral("The data received from host is corrupt");
            // After a late or corrupt reply more of its line may still come.
            const auto outOfStep = [&](const QString& error) {
                resyncNeeded = true;
                op.post<FatalError>(error);
            };
            if (!text.isEmpty() && !text.endsWith(QLatin1String("\r\n")))
                outOfStep(corrupt);
            if (text.isEmpty())
                outOfStep(QStringLiteral("The data couldn't be read from host within the given time"));
            const QString line = text.chopped(2);
            if (text.contains(QLatin1String("ERR"), Qt::CaseInsensitive))
                op.post<FatalError>(
                    QStringLiteral("The data received from host contains following error: ")
                    + line);
            if (!line.isEmpty() && !HexText::isDigits(line))
                outOfStep(corrupt);
            op.post<DecodeInfo>(QStringLiteral("Host.read Addr=") + sentAddress
                                + QStringLiteral(" Data=") + line);
            return line;
        }
        if (commPort == 2) {
            const PcieAddress at = pcieAddress(op, address, infoStore->addressWidth);
            unsigned word = 0;
            try {
                infoStore->driver->MemRead32(at.bar, at.offset, &word, 1);
            } catch (const Message& failure) {
                op.report(failure);
            }
            const QString data =
                padded(QString::number(word, 16), infoStore->dataWidth);
            op.post<DecodeInfo>(QStringLiteral("Host.read Bar=") + at.barText
                                + QStringLiteral(" Addr=") + at.offsetText
                                + QStringLiteral(" Data=") + data);
            return data;
        }
        op.post<FatalError>(notFoundText);
        return QString();
    });
}

} // namespace FpgaLibs
