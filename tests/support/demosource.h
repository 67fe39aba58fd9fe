// The demo board's source folder and board_sim's arguments for it, for tests
// that link wb_demo.
#pragma once

#include "demo_board.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QStringList>

namespace testsupport {

// board_sim's arguments for the demo board: its memory and models.
inline QStringList demoSimArgs()
{
    QStringList args;
    for (const char* const* a = WB_DEMO_SIM_ARGS; *a; ++a)
        args << QString::fromUtf8(*a);
    return args;
}

// The files of the demo package's source folder as the package keys them
// ("REGFILE/TREE.csv"); an unreadable one ends the test.
inline QHash<QString, QString> demoSourceFiles()
{
    const QDir root(QStringLiteral(WB_DEMO_SOURCE_DIR));
    QHash<QString, QString> files;
    QDirIterator it(root.path(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (!f.open(QIODevice::ReadOnly))
            qFatal("cannot read %s", qPrintable(f.fileName()));
        files.insert(root.relativeFilePath(f.fileName()), QString::fromUtf8(f.readAll()));
    }
    return files;
}

} // namespace testsupport
