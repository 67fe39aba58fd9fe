/*
 * Maps a folder name to the functions that build, fill and drop what belongs to it.
 * featureFolderKit looks in the overrides first and then in the fixed table, whose rows are put
 * together by kit() and, for folders with a library object, withObject(). A kit holds functions
 * only, so nothing is built until a caller runs one, and flCore and the other global pointers are
 * read at that moment.
 */
#include "featurefolders.h"

#include "ethernetregressionpage.h"
#include "ethernettesterpage.h"
#include "featurepage.h"
#include "fuppage.h"
#include "hostinterfacepage.h"
#include "i2cpage.h"
#include "mdiopage.h"
#include "monitoring.h"
#include "regfilefilter.h"
#include "regfilepage.h"
#include "xcvrdrppage.h"

#include "FpgaLibsCore.h"
#include "FpgaLibsEthernetTester.h"
#include "FpgaLibsFUP.h"
#include "FpgaLibsHost.h"
#include "FpgaLibsI2C.h"
#include "FpgaLibsMdio.h"
#include "FpgaLibsRegister.h"
#include "FpgaLibsXcvrDrp.h"

namespace {

using namespace FpgaLibs;

// The files are ignored; the parameter is there so that the function fits makePage.
template <class P>
FeaturePage* page(PackageFiles*)
{
    return new P(nullptr);
}

// Pages that read further files of the package.
template <class P>
FeaturePage* pageWithFiles(PackageFiles* files)
{
    return new P(files, nullptr);
}

QWidget* regfileFilter(FeaturePage* page)
{
    // The cast holds because the REGFILE row, the only one that names this function, also makes a
    // RegfilePage.
    return new regfilefilter(static_cast<RegfilePage*>(page), page);
}

template <class T>
T* coreChild()
{
    return flCore ? flCore->findChild<T*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

// populate(text) through the class's global pointer.
template <class T>
auto populate(T** global)
{
    // Captures the address of the global pointer, not its value: the table is built once, while
    // the pointer may be set or reset later.
    return [global](const QString& treeCsv, PackageFiles*) {
        if (*global)
            (*global)->populate(treeCsv);
    };
}

void populateRegister(const QString& treeCsv, PackageFiles* files)
{
    if (flRegister)
        flRegister->populate(treeCsv, files);
}

FeatureFolderKit kit(decltype(FeatureFolderKit::makePage) makePage,
                     decltype(FeatureFolderKit::populate) populate = {},
                     decltype(FeatureFolderKit::makeExtra) makeExtra = {})
{
    // Parts left out stay null functions, so a caller has to test them before the call.
    FeatureFolderKit kit;
    kit.makePage = std::move(makePage);
    kit.populate = std::move(populate);
    kit.makeExtra = std::move(makeExtra);
    return kit;
}

// The kit of a folder with the library object of class T.
template <class T>
FeatureFolderKit withObject(FeatureFolderKit kit)
{
    kit.createObject = []() -> Base* {
        if (!flCore)
            return nullptr;
        flCore->create<T>();
        return coreChild<T>();
    };
    kit.dropObject = [] {
        if (flCore)
            flCore->clearObject(coreChild<T>());
    };
    return kit;
}

// One row per folder: page, populate, widget under the tree, library object.
const QHash<QString, FeatureFolderKit>& folderKits()
{
    static const QHash<QString, FeatureFolderKit> kits{
        {"HOSTINTERFACE", withObject<Host>(kit(page<HostInterfacePage>))},
        {"REGFILE", withObject<Register>(kit(pageWithFiles<RegfilePage>, populateRegister, regfileFilter))},
        {"I2C", withObject<I2C>(kit(page<I2CPage>, populate(&flI2C)))},
        {"MDIO", withObject<MDIO>(kit(page<MDIOPage>, populate(&flMDIO)))},
        {"MONITORING", kit(pageWithFiles<monitoring>)},
        {"XCVR_DRP", withObject<XcvrDRP>(kit(page<XcvrDRPPage>, populate(&flXcvrDRP)))},
        {"ETHERNET_TESTER", withObject<EthernetTester>(kit(page<EthernetTesterPage>, populate(&flEthernetTester)))},
        {"ETHERNET_REGRESSION", kit(pageWithFiles<ethernetregressionpage>)},
        {"FUP", withObject<FUP>(kit(page<FUPPage>, populate(&flFUP)))},
    };
    return kits;
}

// Kept apart from the fixed table, so clearing the overrides brings the built-in kits back.
QHash<QString, FeatureFolderKit>& overrides()
{
    static QHash<QString, FeatureFolderKit> kits;
    return kits;
}

} // namespace

void overrideFeatureFolderKit(const QString& folder, const FeatureFolderKit& kit)
{
    overrides().insert(folder, kit);
}

void clearFeatureFolderKitOverrides()
{
    overrides().clear();
}

FeatureFolderKit featureFolderKit(const QString& folder)
{
    // An override replaces the whole kit; its null parts are not filled from the table. A folder
    // found in neither place gets a kit whose functions are all null.
    return overrides().value(folder, folderKits().value(folder));
}
