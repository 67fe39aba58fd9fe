// What the main window builds for each feature folder of a package: the page,
// the extra widget under its tree and the script-callable library object.
// One row per folder in featurefolders.cpp names its classes outright, so a
// missing page or library header fails the build.
#pragma once

#include <QHash>
#include <QString>

#include <functional>

class FeaturePage;
class QWidget;

namespace FpgaLibs {
class Base;
}

using PackageFiles = QHash<QString, QString>;

struct FeatureFolderKit
{
    // Page of the folder; null (in a test's kit) for none.
    std::function<FeaturePage*(PackageFiles* files)> makePage;
    // Widget under the folder's tree (the register filter); null for none.
    std::function<QWidget*(FeaturePage* page)> makeExtra;
    // Core::create of the folder's class, then the Core's first direct child of
    // that class (null when there is none); null for folders without an object.
    std::function<FpgaLibs::Base*()> createObject;
    // Fills the object from the folder's TREE.csv; null when it takes nothing.
    std::function<void(const QString& treeCsv, PackageFiles* files)> populate;
    // Clears, unpublishes and deletes the folder's object and resets its pointer.
    std::function<void()> dropObject;
};

FeatureFolderKit featureFolderKit(const QString& folder);

// Tests put kits of their own in place of a folder's (an empty kit builds nothing).
void overrideFeatureFolderKit(const QString& folder, const FeatureFolderKit& kit);
void clearFeatureFolderKitOverrides();
