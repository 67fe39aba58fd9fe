// Where a write to a path lands, shared by the flash dump and the package builder.
#pragma once

#include <QString>

namespace FpgaLibs {

// The file that a write to path reaches, as the system resolves the path: the
// real path of an existing file; for a path (or a chain of links) that ends in
// a missing file, that name in the real folder it lies in. Empty when there is
// none (an empty path, a missing folder, a link loop), with errno telling why.
QString writeTarget(const QString& path);

} // namespace FpgaLibs
