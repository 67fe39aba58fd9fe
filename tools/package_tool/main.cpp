// package_tool: builds a configuration package (".dat") from a folder of
// files and unpacks one again.
//
//   package_tool build FOLDER OUT.dat    FOLDER/SUB/NAME -> package file "SUB/NAME"
//   package_tool unpack IN.dat FOLDER
//
// The key is the program's package key (see PackageFormat::packageKey).

#include "FpgaLibsWriteTarget.h"
#include "packageformat.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct Failure : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

[[noreturn]] void fail(const QString& text)
{
    throw Failure(text.toLocal8Bit().toStdString());
}

QString native(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

// Regular files under dir (hidden entries and symbolic links to folders left
// out), as paths relative to root with "/" separators.
void collect(const QDir& root, const QString& dir, QStringList& out)
{
    const QDir d(dir);
    const QFileInfoList files = d.entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& fi : files)
        out << root.relativeFilePath(fi.absoluteFilePath());
    const QFileInfoList dirs = d.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name);
    for (const QFileInfo& fi : dirs)
        collect(root, fi.absoluteFilePath(), out);
}

int build(const QString& folder, const QString& outPath)
{
    const QFileInfo fi(folder);
    if (!fi.isDir())
        fail(QStringLiteral("%1: not a folder").arg(native(folder)));
    const QDir root(fi.absoluteFilePath());

    QStringList names;
    collect(root, root.absolutePath(), names);
    std::sort(names.begin(), names.end());
    if (names.isEmpty())
        fail(QStringLiteral("%1: no files to pack").arg(native(folder)));

    PackageFormat::FileList files;
    for (const QString& name : names) {
        QFile f(root.filePath(name));
        if (!f.open(QIODevice::ReadOnly))
            fail(QStringLiteral("%1: %2").arg(native(f.fileName()), f.errorString()));
        const QByteArray bytes = f.readAll();
        const QString text = QString::fromUtf8(bytes.constData(), bytes.size());  // zero bytes kept
        if (text.toUtf8() != bytes)
            fail(QStringLiteral("%1: not UTF-8 text (the package holds UTF-8 text only)").arg(native(f.fileName())));
        files.append({name, text});
    }

    const QString err = PackageFormat::check(files);
    if (!err.isEmpty())
        fail(QStringLiteral("%1: %2").arg(native(folder), err));

    // check() has read the text back; the cipher is its own inverse.
    const QByteArray package = PackageFormat::write(files, PackageFormat::packageKey());

    // Written as the flash dump is: a device node or FIFO in place, a regular
    // file replaced once the package is whole, a link kept.
    FpgaLibs::TargetFile out(outPath);
    if (!out.open() || !out.write(package) || !out.finish())
        fail(QStringLiteral("%1: %2").arg(native(outPath), out.errorString()));
    // The summary stays out of a package written to standard output.
    std::fprintf(out.isOpenOn(STDOUT_FILENO) ? stderr : stdout, "%s: %d files\n", qPrintable(native(outPath)),
                 int(files.size()));
    return 0;
}

// Why a name read from a package cannot be unpacked below a folder, or empty.
QString unsafeName(const QString& name)
{
    if (name.isEmpty())
        return QStringLiteral("empty file name");
    for (const QChar c : name)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return QStringLiteral("file name holds a control character");
    if (name.startsWith(QLatin1Char('/')))
        return QStringLiteral("absolute file name");
    const QStringList parts = name.split(QLatin1Char('/'));
    for (const QString& p : parts) {
        if (p.isEmpty() || p == QLatin1String(".") || p == QLatin1String(".."))
            return QStringLiteral("file name leaves its folder or has an empty part");
    }
    return QString();
}

// Name shown in a message: control characters escaped.
QString shown(const QString& s)
{
    QString out;
    for (const QChar c : s)
        out += (c.unicode() < 0x20 || c.unicode() == 0x7f)
            ? QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0')) : QString(c);
    return out;
}

int unpack(const QString& inPath, const QString& folder)
{
    QFile in(inPath);
    if (!in.open(QIODevice::ReadOnly))
        fail(QStringLiteral("%1: %2").arg(native(inPath), in.errorString()));
    const QHash<QString, QString> table = PackageFormat::read(in.readAll(), PackageFormat::packageKey());
    if (table.isEmpty())
        fail(QStringLiteral("%1: holds no files (not a package, or made with another key)").arg(native(inPath)));

    QStringList names = table.keys();
    std::sort(names.begin(), names.end());
    QSet<QString> dirs;
    for (const QString& name : names) {
        const QString why = unsafeName(name);
        if (!why.isEmpty())
            fail(QStringLiteral("%1: \"%2\": %3").arg(native(inPath), shown(name), why));
        const QStringList parts = name.split(QLatin1Char('/'));
        for (int i = 1; i < parts.size(); ++i)
            dirs.insert(parts.mid(0, i).join(QLatin1Char('/')));
    }
    for (const QString& name : names)
        if (dirs.contains(name))
            fail(QStringLiteral("%1: \"%2\" is both a file and a folder").arg(native(inPath), shown(name)));

    const QFileInfo target(folder);
    if (target.exists() && !target.isDir())
        fail(QStringLiteral("%1: exists and is not a folder").arg(native(folder)));
    if (target.isDir() && !QDir(folder).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
        fail(QStringLiteral("%1: folder is not empty").arg(native(folder)));

    // Unpack into a fresh folder beside the target, then move it into place,
    // so a failure leaves nothing behind.
    const QString abs = target.absoluteFilePath();
    const QFileInfo parentInfo(target.absolutePath());
    if (!parentInfo.isDir())
        fail(QStringLiteral("%1: no such folder").arg(native(target.absolutePath())));
    QByteArray tmpl = (abs + QStringLiteral(".unpack-XXXXXX")).toLocal8Bit();
    if (!mkdtemp(tmpl.data()))
        fail(QStringLiteral("%1: cannot create a folder beside it").arg(native(folder)));
    const QString tmp = QString::fromLocal8Bit(tmpl);
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::chmod(tmpl.constData(), 0777 & ~mask);
    try {
        const QDir tmpDir(tmp);
        for (const QString& name : names) {
            const QString path = tmpDir.filePath(name);
            if (!QDir().mkpath(QFileInfo(path).absolutePath()))
                fail(QStringLiteral("%1: cannot create its folder").arg(native(path)));
            QFile f(path);
            const QByteArray bytes = table.value(name).toUtf8();
            if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly) || f.write(bytes) != bytes.size() || !f.flush())
                fail(QStringLiteral("%1: %2").arg(native(path), f.errorString()));
        }
        if (::rename(QFile::encodeName(tmp).constData(), QFile::encodeName(abs).constData()) != 0)
            fail(QStringLiteral("%1: cannot move the unpacked files into place").arg(native(folder)));
    } catch (...) {
        QDir(tmp).removeRecursively();
        throw;
    }
    std::printf("%s: %d files\n", qPrintable(native(folder)), int(names.size()));
    return 0;
}

void usage(FILE* to)
{
    std::fputs("usage: package_tool build FOLDER OUT.dat\n"
               "       package_tool unpack IN.dat FOLDER\n"
               "The package key is taken from FPGA_WORKBENCH_PACKAGE_KEY when it is set,\n"
               "else the workbench's default key.\n",
               to);
}

} // namespace

int main(int argc, char** argv)
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    if (args.size() == 1 && (args[0] == QLatin1String("-h") || args[0] == QLatin1String("--help"))) {
        usage(stdout);
        return 0;
    }
    if (args.size() != 3 || (args[0] != QLatin1String("build") && args[0] != QLatin1String("unpack"))) {
        usage(stderr);
        return 2;
    }
    try {
        return args[0] == QLatin1String("build") ? build(args[1], args[2]) : unpack(args[1], args[2]);
    } catch (const Failure& e) {
        std::fprintf(stderr, "package_tool: %s\n", e.what());
        return 1;
    }
}
