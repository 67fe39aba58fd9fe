// Flash update: programs, reads back and erases flash block by block through
// the named fields of a flash-update block of the FPGA.
#pragma once

#include "FpgaLibsBase.h"
#include "FpgaLibsInterfaceStore.h"

#include <QMutex>
#include <QString>

namespace FpgaLibs {

class Register;

struct FUPInfo {
    QString IntfName;
    QString IntPath; // register path of the interface's flash-update block
};

class FUP : public Base
{
    Q_OBJECT
public:
    FUP(QScriptEngine* engine, int level, QObject* parent);

    Register* reg;

    // The store lock is shared by every FUP and cleared by every constructor.
    static bool infoStoreLocked;
    static QMutex mutex;
    static InterfaceTable<FUPInfo> infoStore;

    // Fills the store from the text of "FUP/TREE.csv" (fields 0 and 1 of each row).
    void populate(QString text);

    void lock() { infoStoreLocked = true; }
    void unlock() { infoStoreLocked = false; }

public slots:
    void insert(QString IntfName, QString IntPath);
    void remove(QString IntfName);
    void clear() override;

    void program(QString intf_name, QString dev_type, QString file_path, QString blk_addr);
    void read(QString intf_name, QString dev_type, QString file_path, QString blk_addr, QString rd_size);
    void erase(QString intf_name, QString dev_type, QString blk_addr, QString block_count);
};

} // namespace FpgaLibs
