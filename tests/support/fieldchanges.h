// Changes to fields of the loaded register map, each undone when the changes
// go out of scope.
#pragma once

#include "FpgaLibsRegister.h"

#include <QList>

namespace testsupport {

class FieldChanges
{
public:
    FieldChanges() = default;
    FieldChanges(const FieldChanges&) = delete;
    FieldChanges& operator=(const FieldChanges&) = delete;
    ~FieldChanges() { restore(); }

    void setMsb(const QString& name, int msb) { change(name, msb, QString()); }
    void setType(const QString& name, const QString& type) { change(name, -1, type); }

    // Puts the original fields back, the last change first.
    void restore()
    {
        while (!originals.isEmpty()) {
            const FpgaLibs::RegisterInfo f = originals.takeLast();
            put(f, f.msb, FpgaLibs::RegisterTypeStrings.value(f.type));
        }
    }

private:
    QList<FpgaLibs::RegisterInfo> originals;

    // msb -1 and an empty type keep the field's own.
    void change(const QString& name, int msb, const QString& type)
    {
        const FpgaLibs::RegisterInfo f = *FpgaLibs::Register::infoStoreByName.value(name);
        originals.append(f);
        put(f, msb < 0 ? f.msb : msb, type.isEmpty() ? FpgaLibs::RegisterTypeStrings.value(f.type) : type);
    }
    static void put(const FpgaLibs::RegisterInfo& f, int msb, const QString& type)
    {
        FpgaLibs::flRegister->remove(f.name);
        FpgaLibs::flRegister->insert(f.name, f.address, QString::number(msb), QString::number(f.lsb), type);
    }
};

} // namespace testsupport
