// MDIO accesses (clause 22 and 45) through the MDIO master blocks of the FPGA,
// one block per interface of the class-wide store.
#pragma once

#include "FpgaLibsBus.h"

#include <QMutex>
#include <QString>

namespace FpgaLibs {

class Register;

struct MDIOInfo {
    QString IntfName;
    QString MDIOPath; // register path of the master block
};

class MDIO : public Base
{
    Q_OBJECT
public:
    MDIO(QScriptEngine* engine, int level, QObject* parent);

    Register* reg;
    bool infoStoreLocked = false;

    static QMutex mutex;
    static InterfaceTable<MDIOInfo> infoStore;

    // Fills the store from the text of "MDIO/TREE.csv" (fields 0 and 1 of each row).
    void populate(QString text);
    void lock() { infoStoreLocked = true; }
    void unlock() { infoStoreLocked = false; }

public slots:
    void insert(QString IntfName, QString MDIOPath);
    void remove(QString IntfName);
    void clear() override;

    void write(QString intf_name, QString port_addr, QString dev_addr, QString reg_addr, QString reg_data);
    QString read(QString intf_name, QString port_addr, QString dev_addr, QString reg_addr);
};

} // namespace FpgaLibs
