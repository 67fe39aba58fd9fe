// Where a write to a path lands, and the file written there, shared by the
// flash dump and the package builder.
#pragma once

#include <QFile>
#include <QSaveFile>
#include <QString>

#include <sys/types.h>

namespace FpgaLibs {

// The file that a write to path reaches, as the system resolves the path: the
// real path of an existing file; for a path (or a chain of links) that ends in
// a missing file, that name in the real folder it lies in. Empty when there is
// none (an empty path, a missing folder, a link loop), with errno telling why.
QString writeTarget(const QString& path);

// A file the user names, written whole; a link there stays a link. The path is
// opened as given, and what the open found decides how it is written:
// - a regular file, or a path with nothing there, is replaced once finish() is
//   called, so a write that fails before leaves it alone; the new file goes
//   where writeTarget() resolves the path to.
// - a regular file that cannot be replaced, because its folder takes no new
//   file or the path no longer leads to it (a deleted file behind /dev/fd), is
//   written in place through the descriptor the open gave. It is emptied at
//   the first write, or by finish() when nothing was written, so a write that
//   fails before leaves it alone.
// - anything else (a device node, a FIFO, a pipe such as /dev/stdout) is
//   written in place through the descriptor the open gave. A FIFO with no
//   reader is refused at the open instead of waiting for one.
// Link texts that are not paths (the "pipe:[N]" of /dev/fd) are never followed.
// A write that fails gives the system's reason.
class TargetFile
{
public:
    explicit TargetFile(const QString& path);
    bool open();
    bool write(const QByteArray& bytes);
    bool finish();
    QString errorString() const;
    // Whether the opened file is the one open on descriptor fd.
    bool isOpenOn(int fd) const;

private:
    const QFileDevice& device() const;
    bool fail(int why);

    const QString path;
    bool replaced = false;
    bool found = false; // the open found a file there
    bool emptyFirst = false; // a regular file written in place, not yet emptied
    dev_t openedDevice = 0;
    ino_t openedInode = 0;
    QString error;
    QSaveFile saved;
    QFile inPlace;
};

} // namespace FpgaLibs
