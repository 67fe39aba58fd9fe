// The register map: named bit fields of the board's register words, loaded from
// the package, and field access by name (read-modify-write, read, poll).
#pragma once

#include "FpgaLibsBase.h"

#include <QHash>
#include <QMultiHash>
#include <QMutex>
#include <QString>
#include <QStringList>

namespace FpgaLibs {

class Host;

// Access types by index: 0 "R/O", 1 "W/O", 2 "R/W".
extern const QStringList RegisterTypeStrings;

// What read gives in place of the value of a write-only field.
inline const QString RegisterWriteOnlyMarker = QStringLiteral("REGISTER_WRITE_ONLY_WARN");

// One bit field of one register word.
struct RegisterInfo {
    QString name;    // block path, ":" and field name
    QString address; // word address text: hex digits, optionally "bar:" before them
    int msb = 0;
    int lsb = 0;
    int type = -1;   // index in RegisterTypeStrings, -1 for any other text
};

class Register : public Base
{
    Q_OBJECT
public:
    Register(QScriptEngine* engine, int level, QObject* parent);

    Host* host;
    bool infoStoreLocked = false;

    // The map, shared by every Register. infoStoreByName owns the records.
    static QHash<QString, RegisterInfo*> infoStoreByName;
    static QMultiHash<QString, RegisterInfo*> infoStoreByAddress;
    static QHash<QString, RegisterInfo*> infoStoreByAlias;
    static QMutex mutex;
    static QMutex poll_mutex;

    // Fills the map from the text of "REGFILE/TREE.csv" and the package's
    // register block files ("REGFILE/" + name in files).
    void populate(QString treeCsv, QHash<QString, QString>* files);

    void lock() { infoStoreLocked = true; }
    void unlock() { infoStoreLocked = false; }

    // Address text of a register word, the one rule for the map and the register
    // table: the offsets of the enclosing tree rows (ancestorAddresses, nearest
    // first; each hex, optionally "bar:" before it; an empty text adds nothing),
    // plus blockOffset and fieldOffset (plain hex). The bar of the outermost row
    // that has one becomes the prefix; the result is "bar:" (or nothing) and the
    // sum in lowercase hex. For a tree row that is not a register block, pass its
    // own address first in ancestorAddresses and "0" for both offsets.
    // Bad text or a sum beyond 32 bits: empty result, reason in *error.
    static QString absoluteAddress(const QStringList& ancestorAddresses, const QString& blockOffset,
                                   const QString& fieldOffset, QString* error = nullptr);
    // The addresses of the rows enclosing a tree path ("A:B:C" gives those of
    // "A:B" then "A"), nearest first, from the rows read so far (path -> address).
    static QStringList ancestorAddresses(const QHash<QString, QString>& rowAddresses, QString path);

    // What write and read check before they touch the board, without an echo or
    // board access: the same error record, in the write or read context.
    void checkWrite(const QString& RegisterName, const QString& Data);
    void checkRead(const QString& RegisterName);

public slots:
    void insert(QString RegisterName, QString RegisterAddress, QString RegisterMSB,
                QString RegisterLSB, QString RegisterType);
    void remove(QString RegisterName);
    void insertAlias(QString AliasName, QString RegisterName);
    void removeAlias(QString AliasName);
    void clear() override;

    void write(QString RegisterName, QString Data);
    QString read(QString RegisterName);
    void poll(QString RegisterName, QString ExpectedData, QString Timeout_mSSec);
};

} // namespace FpgaLibs
