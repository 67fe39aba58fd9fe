// Transceiver DRP accesses through the DRP blocks of the FPGA, one block and
// one lane list per interface of the class-wide store.
#pragma once

#include "FpgaLibsBus.h"

#include <QMutex>
#include <QString>

namespace FpgaLibs {

class Register;

struct XcvrDRPInfo {
    QString IntfName;
    QString XcvrDRPPath; // register path of the DRP block
    QString XcvrLane;    // lane numbers separated by single blanks
};

class XcvrDRP : public Base
{
    Q_OBJECT
public:
    XcvrDRP(QScriptEngine* engine, int level, QObject* parent);

    Register* reg;
    bool infoStoreLocked = false;

    static QMutex mutex;
    static InterfaceTable<XcvrDRPInfo> infoStore;

    // Fills the store from the text of "XCVR_DRP/TREE.csv" (fields 0, 1 and 2 of each row).
    void populate(QString text);
    void lock() { infoStoreLocked = true; }
    void unlock() { infoStoreLocked = false; }

public slots:
    void insert(QString IntfName, QString XcvrDRPPath, QString XcvrLane);
    void remove(QString IntfName);
    void clear() override;

    void write(QString intf_name, QString lane_number, QString reg_addr, QString reg_data);
    // reg_data carries the DRP register address.
    QString read(QString intf_name, QString lane_number, QString reg_data);
    // The entry of the interface's lane list at the index lane_number.
    QString xcvr_lane(QString intf_name, QString lane_number);
};

} // namespace FpgaLibs
