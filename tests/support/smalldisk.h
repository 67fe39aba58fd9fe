// A small disk for the tests of a write that fills it: a tmpfs mounted on a
// folder of the test's own (mounting needs root), unmounted when it goes.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <sys/mount.h>
#include <sys/statvfs.h>

namespace testsupport {

class SmallDisk
{
public:
    // size bytes on folder, made when missing; the disk's folder is root's, mode 0755.
    SmallDisk(const QString& folder, qint64 size) : path(QFile::encodeName(folder))
    {
        const QByteArray options = "size=" + QByteArray::number(size) + ",mode=0755";
        mounted = QDir().mkpath(folder)
            && ::mount("tmpfs", path.constData(), "tmpfs", 0, options.constData()) == 0;
    }
    ~SmallDisk()
    {
        if (mounted)
            ::umount2(path.constData(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool isMounted() const { return mounted; }

    // Fills the disk with the file "fill" until left bytes are free.
    bool fill(qint64 left) const
    {
        const qint64 n = free() - left;
        QFile f(QFile::decodeName(path) + QStringLiteral("/fill"));
        return mounted && n >= 0 && f.open(QIODevice::WriteOnly) && f.write(QByteArray(int(n), '\0')) == n
            && f.flush() && free() == left;
    }

    qint64 free() const
    {
        struct statvfs fs {};
        return ::statvfs(path.constData(), &fs) == 0 ? qint64(fs.f_bavail) * qint64(fs.f_frsize) : -1;
    }

private:
    const QByteArray path;
    bool mounted = false;
};

} // namespace testsupport
