#include "FpgaLibsWriteTarget.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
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

// Whether the file opened (st) can be replaced by a new file at target: target
// is that file, and the user may make a file in its folder.
bool replaceable(const QString& target, const struct stat& st)
{
    struct stat at {};
    if (target.isEmpty() || ::stat(QFile::encodeName(target).constData(), &at) != 0 || at.st_dev != st.st_dev
        || at.st_ino != st.st_ino)
        return false;
    const int slash = target.lastIndexOf(QLatin1Char('/'));
    const QByteArray folder = QFile::encodeName(slash <= 0 ? QStringLiteral("/") : target.left(slash));
    return ::faccessat(AT_FDCWD, folder.constData(), W_OK | X_OK, AT_EACCESS) == 0;
}

// Writes all of bytes; false with errno telling why when the system takes no more.
bool writeAll(int fd, const QByteArray& bytes)
{
    const char* at = bytes.constData();
    size_t left = size_t(bytes.size());
    while (left > 0) {
        const ssize_t n = ::write(fd, at, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        at += n;
        left -= size_t(n);
    }
    return true;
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

TargetFile::TargetFile(const QString& path) : path(path) {}

bool TargetFile::open()
{
    // Opened as given, so a path that the system opens without a file name
    // behind it (a pipe under /dev/fd) is opened, not looked up by its link text.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && errno != ENOENT)
        return fail(errno);
    struct stat st {};
    if (fd >= 0) {
        if (::fstat(fd, &st) != 0) {
            const int why = errno;
            ::close(fd);
            return fail(why);
        }
        found = true;
        openedDevice = st.st_dev;
        openedInode = st.st_ino;
    }
    if (fd < 0 || S_ISREG(st.st_mode)) {
        const QString target = writeTarget(path);
        if (fd < 0 && target.isEmpty())
            return fail(errno);
        replaced = fd < 0 || replaceable(target, st);
        if (replaced) {
            if (fd >= 0)
                ::close(fd);
            saved.setFileName(target);
            return saved.open(QIODevice::WriteOnly);
        }
        emptyFirst = true;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // Held for its descriptor, which write() writes through.
    return inPlace.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle);
}

bool TargetFile::write(const QByteArray& bytes)
{
    // Written past QIODevice's buffer, so that nothing is left for commit() to
    // lose and a short write gives the system's reason.
    if (replaced) {
        if (writeAll(saved.handle(), bytes))
            return true;
        const int why = errno;
        saved.cancelWriting();
        return fail(why);
    }
    if (emptyFirst) {
        if (::ftruncate(inPlace.handle(), 0) != 0)
            return fail(errno);
        emptyFirst = false;
    }
    // A FIFO whose reader has gone fails the write with EPIPE rather than
    // ending the program: SIGPIPE is held back for the write and dropped.
    sigset_t pipeSignal, before, pending;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &before);
    sigpending(&pending);
    const bool alreadyPending = sigismember(&pending, SIGPIPE);
    const bool written = writeAll(inPlace.handle(), bytes);
    const int why = errno;
    sigpending(&pending);
    if (!alreadyPending && sigismember(&pending, SIGPIPE)) {
        const timespec now{};
        sigtimedwait(&pipeSignal, nullptr, &now);
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return written || fail(why);
}

bool TargetFile::finish()
{
    if (replaced)
        return saved.commit();
    if (emptyFirst && ::ftruncate(inPlace.handle(), 0) != 0)
        return fail(errno);
    inPlace.close();
    return inPlace.error() == QFileDevice::NoError;
}

QString TargetFile::errorString() const
{
    return error.isEmpty() ? device().errorString() : error;
}

bool TargetFile::isOpenOn(int fd) const
{
    struct stat st {};
    return found && ::fstat(fd, &st) == 0 && st.st_dev == openedDevice && st.st_ino == openedInode;
}

const QFileDevice& TargetFile::device() const
{
    return replaced ? static_cast<const QFileDevice&>(saved) : inPlace;
}

bool TargetFile::fail(int why)
{
    error = QString::fromLocal8Bit(std::strerror(why));
    return false;
}

} // namespace FpgaLibs
