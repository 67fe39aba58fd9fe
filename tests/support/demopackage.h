// The demo package and the simulated demo board, for tests that link wb_demo
// and wb_packageformat.
#pragma once

#include "demo_board.h"
#include "packageformat.h"

#include <QFile>
#include <QHash>
#include <QStringList>

namespace testsupport {

// The files of the built demo package (empty when it cannot be read).
inline QHash<QString, QString> demoPackageFiles()
{
    QFile package(QStringLiteral(WB_DEMO_PACKAGE));
    if (!package.open(QIODevice::ReadOnly))
        return {};
    return PackageFormat::read(package.readAll(), PackageFormat::packageKey());
}

// board_sim's arguments for the demo board: its memory and models.
inline QStringList demoSimArgs()
{
    QStringList args;
    for (const char* const* a = WB_DEMO_SIM_ARGS; *a; ++a)
        args << QString::fromUtf8(*a);
    return args;
}

} // namespace testsupport
