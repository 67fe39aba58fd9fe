#include "FpgaLibsWriteTarget.h"

#include <QFile>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace FpgaLibs {

namespace {

const int MaxLinks = 40; // the system's own limit before ELOOP

QString realPath(const QByteArray& path)
{
    char* real = ::realpath(path.constData(), nullptr);
    if (!real)
        return QString();
    const QString out = QFile::decodeName(real);
    std::free(real);
    return out;
}

// A missing file: its name in the real folder that the rest of path names.
QString missingFile(const QByteArray& path)
{
    const int slash = path.lastIndexOf('/');
    const QByteArray name = path.mid(slash + 1);
    if (name.isEmpty() || name == "." || name == "..") {
        errno = ENOENT;
        return QString();
    }
    const QString folder = realPath(slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : path.left(slash));
    if (folder.isEmpty())
        return QString();
    return folder + (folder.endsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/")) + QFile::decodeName(name);
}

} // namespace

QString writeTarget(const QString& path)
{
    QByteArray at = QFile::encodeName(path);
    for (int links = 0; links <= MaxLinks; ++links) {
        struct stat st {};
        if (::lstat(at.constData(), &st) != 0)
            return errno == ENOENT ? missingFile(at) : QString();
        if (!S_ISLNK(st.st_mode))
            return realPath(at);
        // The link's text is joined to the link's own folder and left for the
        // system to resolve: a ".." after a folder link is not undone here.
        QByteArray text(PATH_MAX, '\0');
        const ssize_t n = ::readlink(at.constData(), text.data(), text.size());
        if (n < 0)
            return QString();
        if (n == text.size()) {
            errno = ENAMETOOLONG;
            return QString();
        }
        text.truncate(int(n));
        at = text.startsWith('/') ? text : at.left(at.lastIndexOf('/') + 1) + text;
    }
    errno = ELOOP;
    return QString();
}

} // namespace FpgaLibs
