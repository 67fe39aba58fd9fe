#include "FpgaLibsFUP.h"
#include "FpgaLibsRegister.h"

namespace FpgaLibs {

bool FUP::infoStoreLocked = false;
QMutex FUP::mutex;
InterfaceTable<FUPInfo> FUP::infoStore;

FUP::FUP(QScriptEngine* engine, int level, QObject* parent)
    : Base(engine, level, parent), reg(new Register(engine, level + 1, this))
{
    connect(reg, &Base::newMessage, this, &Base::newMessage);
    infoStoreLocked = false;
}

void FUP::populate(QString text)
{
    populateInterfaces(this, QStringLiteral("FUP/TREE.csv"), text, 2, [this](const QStringList& fields) {
        insert(fields.at(0), fields.at(1));
    });
}

void FUP::insert(QString IntfName, QString IntPath)
{
    runOperation(this, "insert", &mutex, [&](Operation& op) {
        insertInterface(op, infoStoreLocked, infoStore, FUPInfo{IntfName, IntPath});
    });
}

void FUP::remove(QString IntfName)
{
    runOperation(this, "remove", &mutex,
                 [&](Operation& op) { removeInterface(op, infoStoreLocked, infoStore, IntfName); });
}

void FUP::clear()
{
    runOperation(this, "clear", &mutex,
                 [&](Operation& op) { clearInterfaces(op, infoStoreLocked, infoStore); });
}

void FUP::program(QString, QString, QString, QString) {}

void FUP::read(QString, QString, QString, QString, QString) {}

void FUP::erase(QString, QString, QString, QString) {}

} // namespace FpgaLibs
