/*
 * Keeps a class-wide map of named bit fields and turns accesses by name into whole-word reads and
 * writes through a Host. Loading joins the tree rows and block files into address texts, and
 * fields with the same text form one word. An access first runs a plan function that checks the
 * full request against the map, so a bad request ends before the board is touched. Words are then
 * handled as strings of binary digits, most significant first, and turned back to hex for the
 * board or the caller. Posting or reporting an error ends the operation, and the code after such a
 * line relies on that.
 */
#include "FpgaLibsRegister.h"
#include "FpgaLibsHexText.h"
#include "FpgaLibsHost.h"

#include <QElapsedTimer>
#include <QSet>
#include <QThread>
#include <QVector>

#include <algorithm>
#include <memory>

namespace FpgaLibs {

// The order is part of the data: insert stores the position of the type text found here, and the
// constants ReadOnly and WriteOnly below must keep matching it. The match is exact, including
// case.
const QStringList RegisterTypeStrings = {QStringLiteral("R/O"), QStringLiteral("W/O"),
                                         QStringLiteral("R/W")};

QHash<QString, RegisterInfo*> Register::infoStoreByName;
// Keyed by the address text exactly as inserted, so "1A" and "1a" would be two different words.
// The addresses that populate builds are in one form, lowercase hex without leading zeros.
QMultiHash<QString, RegisterInfo*> Register::infoStoreByAddress;
// The records are borrowed from infoStoreByName, and a value can be null once remove has deleted
// the field, so a lookup must test for null.
QHash<QString, RegisterInfo*> Register::infoStoreByAlias;
QMutex Register::mutex;
// A separate mutex for poll, because the reads it makes use the other one; sharing a single
// non-recursive mutex would lock poll out of its own reads.
QMutex Register::poll_mutex;

namespace {

// Access is tested only against these two values, so a field of type -1 is handled like "R/W" in
// both directions.
const int ReadOnly = 0;
const int WriteOnly = 1;
// Problems of a package's register map named in its one error record; the rest are counted.
const int maxListedProblems = 20;

// Offset text of the package: hex digits, optional "0x", blanks around ignored; at most 32 bits.
bool parseOffset(const QString& text, quint64* value)
{
    // The limit of 32 bits on each offset is what lets the callers add offsets in 64 bits and test
    // the sum afterwards without it wrapping. On failure *value is left as it was.
    quint32 word = 0;
    if (!HexText::toWord(HexText::withoutPrefix(text.trimmed()), &word))
        return false;
    *value = word;
    return true;
}

// A decimal bar number (blanks around ignored).
bool isBar(const QString& text)
{
    const QString digits = text.trimmed();
    if (digits.isEmpty())
        return false;
    // isDigit alone also accepts the decimal digits of other scripts; the second test leaves just
    // 0 to 9.
    for (QChar c : digits)
        if (!c.isDigit() || c.unicode() > '9')
            return false;
    // Digits alone are not enough: toUInt fails for a number too large for an unsigned int, such
    // as 4294967296.
    bool ok = false;
    digits.toUInt(&ok);
    return ok;
}

// Hex digits to binary digits, four per hex digit, most significant first.
bool hexToBits(const QString& hex, QString* bits)
{
    // Empty text is refused, so that a missing value or reply cannot pass for zero.
    if (hex.isEmpty())
        return false;
    static const char* const nibbles[16] = {"0000", "0001", "0010", "0011", "0100", "0101",
                                            "0110", "0111", "1000", "1001", "1010", "1011",
                                            "1100", "1101", "1110", "1111"};
    // Collected apart from *bits, which therefore never holds half a conversion. Leading zeros are
    // kept: "0f" gives 00001111.
    QString out;
    out.reserve(hex.size() * 4);
    for (QChar c : hex) {
        const int d = HexText::digit(c);
        if (d < 0)
            return false;
        out += QLatin1String(nibbles[d]);
    }
    *bits = out;
    return true;
}

// Binary digits to lowercase hex without leading zeros ("0" for zero).
QString bitsToHex(const QString& bits)
{
    // Zeros needed to fill up the first hex digit; the outer remainder turns 4 into 0 when the
    // length already fits. Five digits 10110 get three zeros, become 00010110 and give "16".
    const int lead = (4 - bits.size() % 4) % 4;
    const QString padded = QString(lead, QLatin1Char('0')) + bits;
    QString hex;
    for (int i = 0; i < padded.size(); i += 4) {
        int d = 0;
        for (int k = 0; k < 4; ++k)
            d = d * 2 + (padded.at(i + k) == QLatin1Char('1'));
        if (hex.isEmpty() && d == 0)
            continue;
        hex += QLatin1Char("0123456789abcdef"[d]);
    }
    return hex.isEmpty() ? QStringLiteral("0") : hex;
}

// Bits msb..lsb of a word of binary digits; bits beyond the word read as 0.
QString fieldBits(const QString& word, int msb, int lsb)
{
    QString out;
    out.reserve(msb - lsb + 1);
    for (int bit = msb; bit >= lsb; --bit) {
        // Bit 0 is the last character, so the index runs backwards and goes negative above the top
        // of a short word. For the word 1010, bits 5..2 give 0010: two filled zeros, then bits 3
        // and 2.
        const int at = word.size() - 1 - bit;
        out += at >= 0 ? word.at(at) : QLatin1Char('0');
    }
    return out;
}

// A field lies inside one 32-bit register word.
bool validRange(const RegisterInfo* field)
{
    // insert stores the bounds unchecked, so this test has to pass before a width or a string
    // position is worked out from them.
    return field->lsb >= 0 && field->msb >= field->lsb && field->msb <= 31;
}

QString badRangeText(const RegisterInfo* field)
{
    return QStringLiteral("The register ") + field->name + QStringLiteral(" has the invalid bit range ")
           + QString::number(field->msb) + QLatin1Char(':') + QString::number(field->lsb);
}

// Binary digits from the first 1 on; 0 when there is none.
int significantBits(const QString& bits)
{
    // Leading zeros do not count towards a width: 00010110 has its first 1 at index 3 of 8, which
    // gives 5.
    const int first = bits.indexOf(QLatin1Char('1'));
    return first < 0 ? 0 : bits.size() - first;
}

// The data width of the serial link, which a reply word never exceeds; 32 when the
// link gives none or more, and over PCIe, whose words are whole 32-bit reads.
int linkDataWidth()
{
    const int width = Host::commPort == 1 && Host::infoStore ? Host::infoStore->dataWidth : 0;
    return width <= 0 || width > 32 ? 32 : width;
}

// Word of binary digits from a board reply; an empty, malformed or too wide reply
// is an error text, and the line may still carry the rest of it.
QString wordBits(const QString& reply, const QString& address, QString* error)
{
    QString bits;
    if (reply.isEmpty())
        *error = QStringLiteral("The board returned no value for the register word at ") + address;
    else if (!hexToBits(reply, &bits))
        *error = QStringLiteral("The board returned \"") + reply
                 + QStringLiteral("\", not a hexadecimal value, for the register word at ") + address;
    else if (significantBits(bits) > linkDataWidth())
        *error = QStringLiteral("The board returned \"%1\", wider than the data width of %2 bits, for the register word at %3")
                     .arg(reply, QString::number(linkDataWidth()), address);
    // *error must be empty on entry, since any text in it counts as a failure of this reply. Width
    // is judged without leading zeros: on an 8-bit link "0ff" passes and "1ff" is refused.
    if (!error->isEmpty())
        Host::resyncNeeded = true;
    return bits;
}

// Block base: the block's own offset plus the enclosing rows' offsets, nearest
// first; the bar of the outermost row that has one becomes the prefix.
bool resolveBlock(const QStringList& ancestorAddresses, const QString& blockOffset,
                  QString* prefix, quint64* base, QString* error)
{
    // Example: block offset "100" under rows "2000" and "1:40000000" gives the base 0x40002100 and
    // the prefix "1:".
    quint64 sum = 0;
    if (!parseOffset(blockOffset, &sum)) {
        *error = QStringLiteral("the block offset \"") + blockOffset
                 + QStringLiteral("\" is not a hexadecimal number of 32 bits");
        return false;
    }
    prefix->clear();
    for (const QString& address : ancestorAddresses) {
        // An enclosing row that has no address, or that was not found among the rows read so far,
        // arrives as empty text and adds nothing.
        if (address.trimmed().isEmpty())
            continue;
        const QStringList parts = address.split(QLatin1Char(':'));
        quint64 offset = 0;
        if (parts.size() > 2 || !parseOffset(parts.last(), &offset)
            || (parts.size() == 2 && !isBar(parts.first()))) {
            *error = QStringLiteral("the address \"") + address
                     + QStringLiteral("\" is not a hexadecimal offset with an optional decimal bar");
            return false;
        }
        sum += offset;
        // Each bar found replaces the one before; as the list runs from the nearest row outwards,
        // the outermost bar is the one left at the end.
        if (parts.size() == 2)
            *prefix = parts.first().trimmed() + QLatin1Char(':');
    }
    if (sum > 0xFFFFFFFFull) {
        *error = QStringLiteral("the block address lies beyond 32 bits");
        return false;
    }
    *base = sum;
    return true;
}

bool addFieldOffset(const QString& prefix, quint64 base, const QString& fieldOffset,
                    QString* address, QString* error)
{
    quint64 offset = 0;
    if (!parseOffset(fieldOffset, &offset)) {
        *error = QStringLiteral("the offset \"") + fieldOffset
                 + QStringLiteral("\" is not a hexadecimal number of 32 bits");
        return false;
    }
    // Tested again here because two values that each fit 32 bits can still add up to more. With
    // the prefix "1:" and base 0x40002100, the offset "1C" gives "1:4000211c".
    if (base + offset > 0xFFFFFFFFull) {
        *error = QStringLiteral("the address of the offset \"") + fieldOffset
                 + QStringLiteral("\" lies beyond 32 bits");
        return false;
    }
    *address = prefix + QString::number(base + offset, 16);
    return true;
}

// What write checks before it touches the board: every name in the map, the
// names distinct fields of one word, a value for each and every value fitting
// its field. An error record ends the call there.
struct WritePlan {
    // In the order of the names given, with valueBits running parallel to it.
    QVector<RegisterInfo*> fields;
    // Exactly as many binary digits as the field is wide; left empty for a read-only field, which
    // write skips.
    QVector<QString> valueBits;
    QString address;
    // True when the word has a writable field that was not named, so its present value must be
    // read and kept.
    bool otherWritable = false;
};

WritePlan planWrite(const Operation& op, const QStringList& names, const QStringList& values)
{
    // names has at least one entry, because QString::split gives one empty string even for empty
    // text; fields.first() below depends on that.
    WritePlan plan;
    plan.fields.reserve(names.size());
    for (const QString& name : names) {
        const auto it = Register::infoStoreByName.constFind(name);
        if (it == Register::infoStoreByName.constEnd())
            op.report(MissingKeyError(name, op.context));
        plan.fields.append(it.value());
    }

    // All names must be distinct fields of one word; note whether the word
    // holds a writable field that the call leaves alone.
    plan.address = plan.fields.first()->address;
    // A set, so a repeated name is counted once: "A A" finds one field for two names and fails the
    // comparison below. A name that belongs to another word is not met in this loop and fails it
    // in the same way.
    const QSet<QString> named(names.begin(), names.end());
    int count = 0;
    const auto wordFields = Register::infoStoreByAddress.equal_range(plan.address);
    for (auto it = wordFields.first; it != wordFields.second; ++it) {
        if (named.contains(it.value()->name))
            ++count;
        else if (it.value()->type != ReadOnly)
            plan.otherWritable = true;
    }
    if (count != names.size())
        op.post<RuntimeError>(QStringLiteral("The register address does not match with other registers"));
    // This has to come before the loop below, which takes values.at(i) for each writable name.
    if (values.size() != names.size()) // a value left over would be dropped unwritten
        op.post<RuntimeError>(QStringLiteral("The register write got ") + QString::number(values.size())
                              + QStringLiteral(" values for ") + QString::number(names.size())
                              + QStringLiteral(" registers"));

    plan.valueBits.resize(plan.fields.size());
    for (int i = 0; i < plan.fields.size(); ++i) {
        const RegisterInfo* field = plan.fields.at(i);
        // A read-only field still uses up a place in the list of values, but what stands there is
        // not checked.
        if (field->type == ReadOnly)
            continue;
        if (!validRange(field))
            op.post<RuntimeError>(badRangeText(field));
        const QString& value = values.at(i);
        QString bits;
        if (!hexToBits(HexText::withoutPrefix(value), &bits))
            op.post<RuntimeError>(QStringLiteral("The value \"") + value
                                  + QStringLiteral("\" for the register ") + field->name
                                  + QStringLiteral(" is not a hexadecimal number"));
        const int width = field->msb - field->lsb + 1;
        if (significantBits(bits) > width)
            op.post<RuntimeError>(QStringLiteral("The value \"") + value
                                  + QStringLiteral("\" does not fit the ") + QString::number(width)
                                  + QStringLiteral(" bits of the register ") + field->name);
        // Cuts or pads to the exact width; the digits cut off are zeros, as the test above has
        // shown. The value "2" is 0010, which becomes 010 for 3 bits and 000010 for 6.
        plan.valueBits[i] = bits.right(std::min(width, int(bits.size()))).rightJustified(width, QLatin1Char('0'));
    }
    return plan;
}

// What read checks before it touches the board: every name in the map, valid
// bit ranges and every readable field in the word of the first.
QVector<RegisterInfo*> planRead(const Operation& op, const QStringList& names)
{
    QVector<RegisterInfo*> fields;
    fields.reserve(names.size());
    QString address;
    bool haveAddress = false;
    for (const QString& name : names) {
        const auto it = Register::infoStoreByName.constFind(name);
        if (it == Register::infoStoreByName.constEnd())
            op.report(MissingKeyError(name, op.context));
        RegisterInfo* field = it.value();
        fields.append(field);
        // A write-only field needs no board read, so neither its range nor its address is checked
        // and it may lie in another word. planWrite differs: there even read-only names must share
        // the word.
        if (field->type == WriteOnly)
            continue;
        if (!validRange(field))
            op.post<RuntimeError>(badRangeText(field));
        if (!haveAddress) {
            address = field->address;
            haveAddress = true;
        } else if (field->address != address) {
            op.post<RuntimeError>(QStringLiteral("The register address does not match with other registers @")
                                  + field->name);
        }
    }
    return fields;
}

} // namespace

// The Host is a child of this object, so Qt deletes it together with the Register, and its
// messages are passed on as if they were sent from here.
Register::Register(QScriptEngine* engine, int level, QObject* parent)
    : Base(engine, level, parent), host(new Host(engine, level + 1, this))
{
    connect(host, &Base::newMessage, this, &Base::newMessage);
}

// Goes through the same two helpers as populate, so equal inputs give exactly the text used as the
// address in the map. The reason is collected locally because error may be null.
QString Register::absoluteAddress(const QStringList& ancestorAddresses, const QString& blockOffset,
                                  const QString& fieldOffset, QString* error)
{
    QString prefix, address, reason;
    quint64 base = 0;
    if (!resolveBlock(ancestorAddresses, blockOffset, &prefix, &base, &reason)
        || !addFieldOffset(prefix, base, fieldOffset, &address, &reason)) {
        if (error)
            *error = reason;
        return QString();
    }
    return address;
}

QStringList Register::ancestorAddresses(const QHash<QString, QString>& rowAddresses, QString path)
{
    QStringList chain;
    for (int cut = path.lastIndexOf(QLatin1Char(':')); cut >= 0; cut = path.lastIndexOf(QLatin1Char(':'))) {
        path.truncate(cut);
        // A row not yet read gives an empty text, so an enclosing row must come before its blocks
        // in the tree file for its offset to count.
        chain.append(rowAddresses.value(path));
    }
    return chain;
}

void Register::populate(QString treeCsv, QHash<QString, QString>* files)
{
    // No mutex is passed, because insert, called below for each field, uses the class mutex itself
    // and that one is not recursive.
    runOperation(this, "populate", nullptr, [&](Operation& op) {
        // Every problem of the folder is gathered so that one load names them all.
        QStringList problems;
        const QString treeName = QStringLiteral("REGFILE/TREE.csv");
        QHash<QString, QString> ancestorAddress; // tree path -> address of its row
        const QStringList rows = treeCsv.split(QLatin1Char('\n'));
        for (int r = 0; r < rows.size(); ++r) {
            const QString& row = rows.at(r);
            if (row.trimmed().isEmpty())
                continue;
            const QString rowName = QStringLiteral("row ") + QString::number(r + 1)
                                    + QStringLiteral(" of ") + treeName;
            const QString where = QLatin1Char('R') + rowName.mid(1);
            const QStringList fields = row.split(QLatin1Char(','));
            // A row is a block when ".csv" occurs anywhere in it; it then needs path, offset and
            // file name, while other rows need only path and address.
            const bool block = row.contains(QLatin1String(".csv"), Qt::CaseInsensitive);
            if (fields.size() < (block ? 3 : 2)) {
                problems << where + QStringLiteral(" has too few fields: \"") + row + QLatin1Char('"');
                continue;
            }
            if (!block) {
                // The address is stored unchecked; bad text in it shows up as a problem of each
                // block row beneath it.
                ancestorAddress.insert(fields.at(0), fields.at(1));
                continue;
            }

            const QString& blockPath = fields.at(0);
            const QStringList chain = ancestorAddresses(ancestorAddress, blockPath);
            QString prefix, reason;
            quint64 base = 0;
            if (!resolveBlock(chain, fields.at(1), &prefix, &base, &reason)) {
                problems << where + QStringLiteral(": ") + reason;
                continue;
            }

            const QString fileName = QStringLiteral("REGFILE/") + fields.at(2);
            // files may be null; the default iterator only fills the gap, as the test below looks
            // at files first.
            const auto file = files ? files->constFind(fileName) : QHash<QString, QString>::const_iterator();
            if (!files || file == files->constEnd()) {
                problems << QStringLiteral("The register block file \"") + fileName
                                + QStringLiteral("\" named in ") + rowName
                                + QStringLiteral(" is not in the package");
                continue;
            }

            const QStringList lines = file.value().split(QLatin1Char('\n'));
            for (int l = 0; l < lines.size(); ++l) {
                const QString& line = lines.at(l);
                if (line.trimmed().isEmpty())
                    continue;
                const QString at = QStringLiteral("Line ") + QString::number(l + 1)
                                   + QStringLiteral(" of ") + fileName;
                const QStringList f = line.split(QLatin1Char(','));
                // Used are field 0 (offset), 1 (name), 2 and 3 (highest and lowest bit) and 5
                // (type); field 4 is not read.
                if (f.size() < 6) {
                    problems << at + QStringLiteral(" has too few fields: \"") + line + QLatin1Char('"');
                    continue;
                }
                QString address;
                if (!addFieldOffset(prefix, base, f.at(0), &address, &reason)) {
                    problems << at + QStringLiteral(": ") + reason;
                    continue;
                }
                const QString name = blockPath + QLatin1Char(':') + f.at(1);
                // Found here, a duplicate joins the list of problems and the loading goes on;
                // insert would report it as an error of its own.
                if (infoStoreByName.contains(name)) {
                    problems << at + QStringLiteral(": ")
                                    + InfoStoreKeyExistError(name, op.context).text;
                    continue;
                }
                // Good lines enter the map at once and stay there even when the load ends with an
                // error record for other lines.
                insert(name, address, f.at(2), f.at(3), f.at(5));
            }
        }
        if (problems.size() == 1)
            op.post<RuntimeError>(problems.first());
        if (!problems.isEmpty()) {
            // With 25 problems the text lists 20 and ends with "and 5 more".
            const int shown = qMin(problems.size(), maxListedProblems);
            QString text = QStringLiteral("The register map has %1 problems:").arg(problems.size());
            for (int i = 0; i < shown; ++i)
                text += QLatin1Char('\n') + problems.at(i);
            if (problems.size() > shown)
                text += QStringLiteral("\nand %1 more").arg(problems.size() - shown);
            op.post<RuntimeError>(text);
        }
    });
}

void Register::insert(QString RegisterName, QString RegisterAddress, QString RegisterMSB,
                      QString RegisterLSB, QString RegisterType)
{
    runOperation(this, "insert", &mutex, [&](Operation& op) {
        if (infoStoreLocked)
            op.report(InfoStoreLockError(op.context));
        if (infoStoreByName.contains(RegisterName))
            op.report(InfoStoreKeyExistError(RegisterName, op.context));
        auto* field = new RegisterInfo;
        field->name = RegisterName;
        field->address = RegisterAddress;
        // toInt gives 0 for text that is not a number, and the range is not checked until a read
        // or write uses the field.
        field->msb = RegisterMSB.toInt();
        field->lsb = RegisterLSB.toInt();
        field->type = RegisterTypeStrings.indexOf(RegisterType);
        infoStoreByName.insert(RegisterName, field);
        infoStoreByAddress.insert(RegisterAddress, field);
    });
}

void Register::remove(QString RegisterName)
{
    runOperation(this, "remove", &mutex, [&](Operation& op) {
        if (infoStoreLocked)
            op.report(InfoStoreLockError(op.context));
        const auto it = infoStoreByName.find(RegisterName);
        if (it == infoStoreByName.end())
            op.report(MissingKeyError(RegisterName, op.context));
        RegisterInfo* field = it.value();
        infoStoreByName.erase(it);
        // Removes just this pair, so the other fields of the same word stay. The record must still
        // exist here, since its address is the key; it is deleted last.
        infoStoreByAddress.remove(field->address, field);
        // Aliases of the field stay, but never point at the freed record.
        for (auto alias = infoStoreByAlias.begin(); alias != infoStoreByAlias.end(); ++alias)
            if (alias.value() == field)
                alias.value() = nullptr;
        delete field;
    });
}

void Register::insertAlias(QString AliasName, QString RegisterName)
{
    runOperation(this, "insertAlias", &mutex, [&](Operation& op) {
        if (infoStoreLocked)
            op.report(InfoStoreLockError(op.context));
        if (infoStoreByAlias.contains(AliasName))
            op.report(InfoStoreKeyExistError(AliasName, op.context));
        const auto it = infoStoreByName.constFind(RegisterName);
        if (it == infoStoreByName.constEnd())
            op.report(MissingKeyError(RegisterName, op.context));
        // The alias is tied to the record, not to the name. After the field is removed and
        // inserted again under the same name, the alias stays null until it is removed and made
        // anew.
        infoStoreByAlias.insert(AliasName, it.value());
    });
}

void Register::removeAlias(QString AliasName)
{
    runOperation(this, "removeAlias", &mutex, [&](Operation& op) {
        if (infoStoreLocked)
            op.report(InfoStoreLockError(op.context));
        if (!infoStoreByAlias.contains(AliasName))
            op.report(MissingKeyError(AliasName, op.context));
        infoStoreByAlias.remove(AliasName);
    });
}

void Register::clear()
{
    runOperation(this, "clear", &mutex, [&](Operation& op) {
        if (infoStoreLocked)
            op.report(InfoStoreLockError(op.context));
        // Deletes through the owning map only; the other two hold the same pointers, and deleting
        // through them as well would free records twice.
        qDeleteAll(infoStoreByName);
        infoStoreByName.clear();
        infoStoreByAddress.clear();
        infoStoreByAlias.clear();
    });
}

void Register::write(QString RegisterName, QString Data)
{
    runOperation(this, "write", &mutex, [&](Operation& op) {
        // Posted before the checks, so the echo of the call comes ahead of any error it leads to.
        op.post<CommandInfo>(QStringLiteral("Register.write(\"") + RegisterName
                             + QStringLiteral("\",\"") + Data + QStringLiteral("\");"));
        // Every name and value is checked before the board is touched.
        const QStringList values = Data.split(QLatin1Char(' '));
        const WritePlan plan = planWrite(op, RegisterName.split(QLatin1Char(' ')), values);
        const QVector<RegisterInfo*>& fields = plan.fields;

        QString word;
        bool started = false;
        for (int i = 0; i < fields.size(); ++i) {
            const RegisterInfo* field = fields.at(i);
            if (field->type == ReadOnly) {
                op.post<Warning>(field->name + QStringLiteral(" register is read only"));
                continue;
            }
            // The starting word is fetched at the first writable field. If all the names are read
            // only, the call gives warnings and the board is neither read nor written.
            if (!started) {
                started = true;
                if (plan.otherWritable) {
                    QString error;
                    word = wordBits(host->read(field->address), field->address, &error);
                    if (!error.isEmpty())
                        op.post<RuntimeError>(error);
                } else {
                    // No other writable field needs keeping, so the board read is saved and the
                    // bits outside the named fields go out as 0.
                    word = QString(32, QLatin1Char('0'));
                }
            }
            // A short reply gives a short word, "0" just four digits, so it is filled up to the
            // field's top bit before it is cut.
            if (word.size() < field->msb + 1)
                word = word.rightJustified(field->msb + 1, QLatin1Char('0'));
            // Replaces bits msb..lsb and keeps both sides. For 11110000, field 5:4 and value 01,
            // this joins 11, 01 and 0000 to 11010000, sent as "d0". Each further field works on
            // the result of the one before.
            word = word.left(word.size() - field->msb - 1) + plan.valueBits.at(i) + word.right(field->lsb);
            op.post<DecodeInfo>(QStringLiteral("Register.write Name=") + field->name
                                + QStringLiteral(" Data=") + values.at(i));
        }
        // One board write carries all the named fields, so they change together.
        if (started)
            host->write(plan.address, bitsToHex(word));
    });
}

void Register::checkWrite(const QString& RegisterName, const QString& Data)
{
    runOperation(this, "write", &mutex, [&](Operation& op) {
        planWrite(op, RegisterName.split(QLatin1Char(' ')), Data.split(QLatin1Char(' ')));
    });
}

QString Register::read(QString RegisterName)
{
    return runOperation(this, "read", &mutex, [&](Operation& op) {
        op.post<CommandInfo>(QStringLiteral("Register.read(\"") + RegisterName + QStringLiteral("\");"));
        // Names, bit ranges and the one word are checked before the board is touched.
        const QVector<RegisterInfo*> fields = planRead(op, RegisterName.split(QLatin1Char(' ')));

        QStringList results;
        QString word;
        bool wordRead = false;
        for (const RegisterInfo* field : fields) {
            if (field->type == WriteOnly) {
                // The marker holds the field's place, so the results still match the names one for
                // one.
                results.append(RegisterWriteOnlyMarker);
                op.post<Warning>(field->name + QStringLiteral(" register is write only"));
                op.post<DecodeInfo>(QStringLiteral("Register.read Name=") + field->name
                                    + QLatin1Char(' ') + RegisterWriteOnlyMarker);
                continue;
            }
            // One board read serves all the fields, so their values belong to the same moment.
            if (!wordRead) {
                wordRead = true;
                QString error;
                word = wordBits(host->read(field->address), field->address, &error);
                if (!error.isEmpty())
                    op.post<RuntimeError>(error);
            }
            // In the word 11010000 the field 5:4 is 01, given as "1": lowercase, with no prefix or
            // leading zeros.
            const QString value = bitsToHex(fieldBits(word, field->msb, field->lsb));
            results.append(value);
            op.post<DecodeInfo>(QStringLiteral("Register.read Name=") + field->name
                                + QStringLiteral(" Data=") + value);
        }
        return results.join(QLatin1Char(' '));
    });
}

void Register::checkRead(const QString& RegisterName)
{
    runOperation(this, "read", &mutex,
                 [&](Operation& op) { planRead(op, RegisterName.split(QLatin1Char(' '))); });
}

void Register::poll(QString RegisterName, QString ExpectedData, QString Timeout_mSSec)
{
    runOperation(this, "poll", &poll_mutex, [&](Operation& op) {
        op.post<CommandInfo>(QStringLiteral("Register.poll(\"") + RegisterName + QStringLiteral("\",\"")
                             + ExpectedData + QStringLiteral("\",\"") + Timeout_mSSec
                             + QStringLiteral("\");"));
        QElapsedTimer clock;
        clock.start();
        bool ok = false;
        const int timeout = Timeout_mSSec.toInt(&ok);
        if (!ok)
            op.post<RuntimeError>(QStringLiteral("The time-out \"") + Timeout_mSSec
                                  + QStringLiteral("\" is not a decimal number of milliseconds"));

        // The reads run one level down and report through this Register.
        std::unique_ptr<Register> reader(new Register(engine, level + 1, this));
        connect(reader.get(), &Base::newMessage, this, &Base::newMessage);
        for (;;) {
            // Compared as text, so ExpectedData must have the form that read returns: "a", not
            // "0x0A", with blanks between the values of several names. The time is checked after a
            // read, so even a time-out of 0 reads the board.
            if (reader->read(RegisterName) == ExpectedData || clock.elapsed() >= timeout)
                break;
            // Waits a hundredth of the time-out between reads, 2 ms for 250; below 100 the
            // division would give 0, and the reads follow each other without a pause.
            if (timeout >= 100)
                QThread::msleep(timeout / 100);
        }
        // This further read decides the outcome however the loop ended, so a value that arrives
        // right at the deadline still counts, and the value reported is the one compared.
        const QString value = reader->read(RegisterName);
        if (value != ExpectedData)
            op.post<TimeoutError>(QStringLiteral("The expected register value couldn't be received"));
        op.post<DecodeInfo>(QStringLiteral("Register.poll Name=") + RegisterName
                            + QStringLiteral(" Data=") + value);
    });
}

} // namespace FpgaLibs
