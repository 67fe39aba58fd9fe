// The built demo package, with demosource.h, for tests that link wb_demo and
// wb_packageformat.
#pragma once

#include "demosource.h"
#include "packageformat.h"

namespace testsupport {

// The files of the built demo package (empty when it cannot be read).
inline QHash<QString, QString> demoPackageFiles()
{
    QFile package(QStringLiteral(WB_DEMO_PACKAGE));
    if (!package.open(QIODevice::ReadOnly))
        return {};
    return PackageFormat::read(package.readAll(), PackageFormat::packageKey());
}

} // namespace testsupport
