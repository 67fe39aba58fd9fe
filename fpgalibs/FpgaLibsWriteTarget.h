// Where a write to a path lands, and the file written there, shared by the
// flash dump and the package builder.
#pragma once

#include <QFile>
#include <QSaveFile>
#include <QString>

namespace FpgaLibs {

// The file that a write to path reaches, as the system resolves the path: the
// real path of an existing file; for a path (or a chain of links) that ends in
// a missing file, that name in the real folder it lies in. Empty when there is
// none (an empty path, a missing folder, a link loop), with errno telling why.
QString writeTarget(const QString& path);

// A file the user names, written where writeTarget() resolves its path to; a
// link there stays a link. What the open found decides how it is written:
// - a regular file, or a path with nothing there, is replaced once finish() is
//   called, so a write that fails before leaves it alone.
// - a device node or a FIFO is written in place through the descriptor the
//   open gave: a rename would put a regular file where it was. A FIFO with no
//   reader is refused at the open instead of waiting for one.
class TargetFile
{
public:
    explicit TargetFile(const QString& path);
    bool open();
    bool write(const QByteArray& bytes);
    bool finish();
    QString errorString() const;

private:
    const QFileDevice& device() const;
    bool fail(int why);

    const QString path;
    bool replaced = false;
    QString openError;
    QSaveFile saved;
    QFile inPlace;
};

} // namespace FpgaLibs
