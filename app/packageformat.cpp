/*
 * Converts between a list of named texts and one enciphered byte block. Reading deciphers, cuts at
 * the first zero byte, decodes UTF-8 and splits at the marker; writing joins the files and runs
 * the same cipher. Neither direction validates its input, so a builder should call check() before
 * write() to learn whether the files survive the round trip.
 */
#include "packageformat.h"

#include <QSet>
#include <QStringList>

const char* const PackageFormat::marker = "EndofFile";
const char* const PackageFormat::keyVariable = "FPGA_WORKBENCH_PACKAGE_KEY";
const char* const PackageFormat::defaultKey = "mopaRUN584";

namespace {

// A name or text as it can be shown in one line of an error message.
QString shown(const QString& s)
{
    QString out;
    for (const QChar c : s) {
        const ushort u = c.unicode();
        if (u == '\n')
            out += QLatin1String("\\n");
        else if (u == '\r')
            out += QLatin1String("\\r");
        else if (u < 0x20 || u == 0x7f)
            out += QStringLiteral("\\x%1").arg(u, 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

// 1-based line of position pos in text.
int lineOf(const QString& text, int pos)
{
    return text.left(pos).count(QLatin1Char('\n')) + 1;
}

} // namespace

QByteArray PackageFormat::packageKey()
{
    // The static keeps the first result, so later changes to the environment variable have no
    // effect in this process.
    static const QByteArray key = [] {
        const QByteArray v = qgetenv(keyVariable);
        return v.isEmpty() ? QByteArray(defaultKey) : v;
    }();
    return key;
}

QByteArray PackageFormat::cipher(const QByteArray& data, const QByteArray& key)
{
    if (key.isEmpty())
        return data;
    QByteArray out(data.size(), Qt::Uninitialized);
    const int k = key.size();
    // XOR with the same key undoes itself, so this one function both enciphers and deciphers. The
    // length stays the same.
    for (int i = 0; i < data.size(); ++i)
        out[i] = char(data.at(i) ^ key.at(i % k));
    return out;
}

QString PackageFormat::plainText(const QByteArray& deciphered)
{
    const int zero = deciphered.indexOf('\0');
    return QString::fromUtf8(zero < 0 ? deciphered : deciphered.left(zero));
}

QHash<QString, QString> PackageFormat::split(const QString& plain)
{
    QHash<QString, QString> table;
    const QStringList pieces = plain.split(QLatin1String(marker), Qt::KeepEmptyParts);
    // Text without a marker, as a wrong key is likely to yield, gives an empty table and no error.
    if (pieces.size() < 2)
        return table;
    // The piece after the last marker is ignored.
    for (int p = 0; p < pieces.size() - 1; ++p) {
        const QStringList lines = pieces.at(p).split(QLatin1Char('\n'), Qt::KeepEmptyParts);
        const int n = lines.size();
        // Piece 0: name, ignored line, text. Later pieces start with the rest
        // of the marker's line. The last line is the marker's own line.
        const int nameLine = p == 0 ? 0 : 1;
        if (nameLine >= n)
            continue;  // two markers without a line break between them: no name
        QStringList text;
        for (int i = nameLine + 2; i <= n - 2; ++i)
            text << lines.at(i);
        table.insert(lines.at(nameLine), text.join(QLatin1Char('\n')));
    }
    return table;
}

QHash<QString, QString> PackageFormat::read(const QByteArray& packageBytes, const QByteArray& key)
{
    return split(plainText(cipher(packageBytes, key)));
}

QString PackageFormat::join(const FileList& files)
{
    QString out;
    for (const File& f : files) {
        out += f.first;
        // split() skips exactly one line after the name, so this blank line must stay or the first
        // line of text would be lost.
        out += QLatin1String("\n\n");  // name line, ignored line
        if (!f.second.isEmpty()) {
            out += f.second;
            out += QLatin1Char('\n');
        }
        out += QLatin1String(marker);
        out += QLatin1Char('\n');
    }
    return out;
}

QByteArray PackageFormat::write(const FileList& files, const QByteArray& key)
{
    return cipher(join(files).toUtf8(), key);
}

QString PackageFormat::check(const QString& name, const QString& text)
{
    // Names are tested before texts, and the first problem found is returned. Offending names go
    // through shown(), which keeps the message on one line.
    if (name.isEmpty())
        return QStringLiteral("empty file name");
    for (const QChar c : name) {
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r'))
            return QStringLiteral("file name \"%1\" holds a line break").arg(shown(name));
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return QStringLiteral("file name \"%1\" holds a control character").arg(shown(name));
    }
    if (name.contains(QLatin1String(marker)))
        return QStringLiteral("file name \"%1\" holds \"%2\"").arg(shown(name), QLatin1String(marker));
    // An unpaired surrogate does not survive the conversion to UTF-8 and back.
    if (QString::fromUtf8(name.toUtf8()) != name)
        return QStringLiteral("file name \"%1\" is not valid Unicode").arg(shown(name));

    // A marker anywhere in the text, even inside a longer word, would end the file there.
    const int m = text.indexOf(QLatin1String(marker));
    if (m >= 0)
        return QStringLiteral("text of \"%1\" holds \"%2\" (line %3)")
            .arg(shown(name), QLatin1String(marker)).arg(lineOf(text, m));
    // plainText() would drop everything from this character on, including later files.
    const int z = text.indexOf(QChar(0));
    if (z >= 0)
        return QStringLiteral("text of \"%1\" holds a zero byte (line %2)").arg(shown(name)).arg(lineOf(text, z));
    if (QString::fromUtf8(text.toUtf8()) != text)
        return QStringLiteral("text of \"%1\" is not valid Unicode").arg(shown(name));
    return QString();
}

QString PackageFormat::check(const FileList& files)
{
    QSet<QString> names;
    QHash<QString, QString> expected;
    for (const File& f : files) {
        const QString err = check(f.first, f.second);
        if (!err.isEmpty())
            return err;
        // The table holds one text per name, so the earlier file would be lost.
        if (names.contains(f.first))
            return QStringLiteral("file name \"%1\" given twice").arg(shown(f.first));
        names.insert(f.first);
        expected.insert(f.first, f.second);
    }
    // Whatever slipped past the checks above shows up here.
    const QHash<QString, QString> back = split(plainText(join(files).toUtf8()));
    if (back != expected) {
        for (const File& f : files) {
            if (!back.contains(f.first) || back.value(f.first) != f.second)
                return QStringLiteral("file \"%1\" would not read back unchanged").arg(shown(f.first));
        }
        // Reached when each given file reads back correctly but the table holds some additional
        // name. An empty list passes, since it reads back as an empty table.
        return QStringLiteral("the package would not read back unchanged");
    }
    return QString();
}
