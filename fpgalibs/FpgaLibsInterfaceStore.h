// What the bus, flash and Ethernet tester objects share: the class-wide table of
// interface records (interface name -> record, owned by the table), its store
// operations and the loading of a table from a feature tree text.
#pragma once

#include "FpgaLibsBase.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>

namespace FpgaLibs {

template <class Info>
using InterfaceTable = QHash<QString, Info*>;

// The bodies of insert, remove and clear, run inside the class's operation
// frame (class mutex held). An error record throws, so nothing changes then.
template <class Info>
void insertInterface(const Operation& op, bool locked, InterfaceTable<Info>& table, const Info& record)
{
    if (locked)
        op.report(InfoStoreLockError(op.context));
    if (table.contains(record.IntfName))
        op.report(InfoStoreKeyExistError(record.IntfName, op.context));
    table.insert(record.IntfName, new Info(record));
}

template <class Info>
void removeInterface(const Operation& op, bool locked, InterfaceTable<Info>& table, const QString& IntfName)
{
    if (locked)
        op.report(InfoStoreLockError(op.context));
    const auto it = table.find(IntfName);
    if (it == table.end())
        op.report(MissingKeyError(IntfName, op.context));
    delete it.value();
    table.erase(it);
}

template <class Info>
void clearInterfaces(const Operation& op, bool locked, InterfaceTable<Info>& table)
{
    if (locked)
        op.report(InfoStoreLockError(op.context));
    qDeleteAll(table);
    table.clear();
}

// populate: calls insertRow with the fields of each row of a feature tree text
// (split at line feeds and commas, nothing trimmed). Blank rows are skipped; a
// row with fewer than minFields fields is a RuntimeError naming the file and
// the row, in the object's "populate" context, and ends the loading there.
void populateInterfaces(Base* object, const QString& treeFile, const QString& text, int minFields,
                        const std::function<void(const QStringList& fields)>& insertRow);

} // namespace FpgaLibs
