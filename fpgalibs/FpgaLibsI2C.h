// I2C transactions through the I2C master blocks of the FPGA, one block per
// interface of the class-wide store.
#pragma once

#include "FpgaLibsBus.h"

#include <QMutex>
#include <QString>

namespace FpgaLibs {

class Register;

struct I2CInfo {
    QString IntfName;
    QString I2CPath; // register path of the master block
};

class I2C : public Base
{
    Q_OBJECT
public:
    I2C(QScriptEngine* engine, int level, QObject* parent);

    Register* reg;
    bool infoStoreLocked = false;

    static QMutex mutex;
    static InterfaceTable<I2CInfo> infoStore;

    // Fills the store from the text of "I2C/TREE.csv" (fields 0 and 1 of each row).
    void populate(QString text);
    void lock() { infoStoreLocked = true; }
    void unlock() { infoStoreLocked = false; }

public slots:
    void insert(QString IntfName, QString I2CPath);
    void remove(QString IntfName);
    void clear() override;

    void write(QString intf_name, QString dev_addr, QString reg_addr, QString reg_data);
    QString read(QString intf_name, QString dev_addr, QString reg_addr, QString reg_byte_cnt);
};

} // namespace FpgaLibs
