/*
 * Loads interface rows from a feature tree text, handing the split fields of each usable row to
 * the caller's handler.
 */
#include "FpgaLibsInterfaceStore.h"

namespace FpgaLibs {

void populateInterfaces(Base* object, const QString& treeFile, const QString& text, int minFields,
                        const std::function<void(const QStringList& fields)>& insertRow)
{
    // No mutex is passed, because the handlers call insert, which takes the class mutex itself;
    // QMutex is not recursive by default, so holding it here would deadlock.
    runOperation(object, "populate", nullptr, [&](Operation& op) {
        const QStringList rows = text.split(QLatin1Char('\n'));
        for (int r = 0; r < rows.size(); ++r) {
            const QString& row = rows.at(r);
            if (row.trimmed().isEmpty())
                continue;
            const QStringList fields = row.split(QLatin1Char(','));
            // Blank rows count in the reported number: in "a,b", blank, "c" the error names row 3.
            // Rows before it have already been handed over.
            if (fields.size() < minFields)
                op.post<RuntimeError>(QStringLiteral("Row %1 of %2 has too few fields: \"%3\"")
                                          .arg(r + 1)
                                          .arg(treeFile, row));
            insertRow(fields);
        }
    });
}

} // namespace FpgaLibs
