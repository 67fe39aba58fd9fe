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

#include <vector>

namespace {

using namespace FpgaLibs;

using MakePage = std::function<FeaturePage*(PackageFiles*)>;
using MakeExtra = std::function<QWidget*(FeaturePage*)>;
using Populate = std::function<void(const QString& treeCsv, PackageFiles* files)>;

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
    return new regfilefilter(static_cast<RegfilePage*>(page), page);
}

template <class T>
T* coreChild()
{
    return flCore ? flCore->findChild<T*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

// A folder's library object of class T; both empty for folders without one.
struct LibraryObject
{
    std::function<Base*()> create;
    std::function<void()> drop;
};

template <class T>
LibraryObject object()
{
    return {[]() -> Base* {
                if (!flCore)
                    return nullptr;
                flCore->create<T>();
                return coreChild<T>();
            },
            [] {
                if (flCore)
                    flCore->clearObject(coreChild<T>());
            }};
}

// populate(text) through the class's global pointer.
template <class T>
Populate populate(T** global)
{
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

struct FolderRow
{
    const char* folder;
    MakePage makePage;
    MakeExtra makeExtra;
    LibraryObject object;
    Populate populate;
};

const std::vector<FolderRow>& folderTable()
{
    static const std::vector<FolderRow> rows{
        {"HOSTINTERFACE", page<HostInterfacePage>, {}, object<Host>(), {}},
        {"REGFILE", pageWithFiles<RegfilePage>, regfileFilter, object<Register>(), populateRegister},
        {"I2C", page<I2CPage>, {}, object<I2C>(), populate(&flI2C)},
        {"MDIO", page<MDIOPage>, {}, object<MDIO>(), populate(&flMDIO)},
        {"MONITORING", pageWithFiles<monitoring>, {}, {}, {}},
        {"XCVR_DRP", page<XcvrDRPPage>, {}, object<XcvrDRP>(), populate(&flXcvrDRP)},
        {"ETHERNET_TESTER", page<EthernetTesterPage>, {}, object<EthernetTester>(), populate(&flEthernetTester)},
        {"ETHERNET_REGRESSION", pageWithFiles<ethernetregressionpage>, {}, {}, {}},
        {"FUP", page<FUPPage>, {}, object<FUP>(), populate(&flFUP)},
    };
    return rows;
}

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
    if (overrides().contains(folder))
        return overrides().value(folder);
    for (const FolderRow& row : folderTable())
        if (folder == QLatin1String(row.folder))
            return {row.makePage, row.makeExtra, row.object.create, row.populate, row.object.drop};
    return {};
}
