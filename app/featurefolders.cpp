#include "featurefolders.h"

#include "featurepage.h"

#include "FpgaLibsCore.h"

// A page joins once both its header and its source are in this folder (every
// source here is built into the program); a library class once its header is.

// Pages of the application shell.
#if __has_include("hostinterfacepage.h") && __has_include("hostinterfacepage.cpp")
#include "hostinterfacepage.h"
#define WB_PAGE_HOSTINTERFACE [](PackageFiles*) { return new HostInterfacePage(nullptr); }
#endif
#if __has_include("regfilepage.h") && __has_include("regfilepage.cpp")
#include "regfilepage.h"
#define WB_PAGE_REGFILE [](PackageFiles* files) { return new RegfilePage(files, nullptr); }
#endif
#if __has_include("regfilefilter.h") && __has_include("regfilefilter.cpp") && defined(WB_PAGE_REGFILE)
#include "regfilefilter.h"
#define WB_EXTRA_REGFILE                                                                           \
    [](FeaturePage* page) { return new regfilefilter(static_cast<RegfilePage*>(page), page); }
#endif
#if __has_include("monitoring.h") && __has_include("monitoring.cpp")
#include "monitoring.h"
#define WB_PAGE_MONITORING [](PackageFiles* files) { return new monitoring(files, nullptr); }
#endif
// Pages of the bus, flash and Ethernet tests.
#if __has_include("i2cpage.h") && __has_include("i2cpage.cpp")
#include "i2cpage.h"
#define WB_PAGE_I2C [](PackageFiles*) { return new I2CPage(nullptr); }
#endif
#if __has_include("mdiopage.h") && __has_include("mdiopage.cpp")
#include "mdiopage.h"
#define WB_PAGE_MDIO [](PackageFiles*) { return new MDIOPage(nullptr); }
#endif
#if __has_include("xcvrdrppage.h") && __has_include("xcvrdrppage.cpp")
#include "xcvrdrppage.h"
#define WB_PAGE_XCVR_DRP [](PackageFiles*) { return new XcvrDRPPage(nullptr); }
#endif
#if __has_include("ethernettesterpage.h") && __has_include("ethernettesterpage.cpp")
#include "ethernettesterpage.h"
#define WB_PAGE_ETHERNET_TESTER [](PackageFiles*) { return new EthernetTesterPage(nullptr); }
#endif
#if __has_include("ethernetregressionpage.h") && __has_include("ethernetregressionpage.cpp")
#include "ethernetregressionpage.h"
#define WB_PAGE_ETHERNET_REGRESSION                                                                \
    [](PackageFiles* files) { return new ethernetregressionpage(files, nullptr); }
#endif
#if __has_include("fuppage.h") && __has_include("fuppage.cpp")
#include "fuppage.h"
#define WB_PAGE_FUP [](PackageFiles*) { return new FUPPage(nullptr); }
#endif

// Library objects.
#if __has_include("FpgaLibsHost.h")
#include "FpgaLibsHost.h"
#define WB_OBJECT_HOST 1
#endif
#if __has_include("FpgaLibsRegister.h")
#include "FpgaLibsRegister.h"
#define WB_OBJECT_REGISTER 1
#endif
#if __has_include("FpgaLibsI2C.h")
#include "FpgaLibsI2C.h"
#define WB_OBJECT_I2C 1
#endif
#if __has_include("FpgaLibsMdio.h")
#include "FpgaLibsMdio.h"
#define WB_OBJECT_MDIO 1
#endif
#if __has_include("FpgaLibsXcvrDrp.h")
#include "FpgaLibsXcvrDrp.h"
#define WB_OBJECT_XCVR_DRP 1
#endif
#if __has_include("FpgaLibsEthernetTester.h")
#include "FpgaLibsEthernetTester.h"
#define WB_OBJECT_ETHERNET_TESTER 1
#endif
#if __has_include("FpgaLibsFUP.h")
#include "FpgaLibsFUP.h"
#define WB_OBJECT_FUP 1
#endif

namespace {

using namespace FpgaLibs;

template <class T>
T* coreChild()
{
    return flCore ? flCore->findChild<T*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

// The object part of a kit for library class T; populate is given separately.
template <class T>
void setObject(FeatureFolderKit& kit)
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
}

// populate(text) through the class's global pointer.
template <class T>
void setPopulate(FeatureFolderKit& kit, T** global)
{
    kit.populate = [global](const QString& treeCsv, PackageFiles*) {
        if (*global)
            (*global)->populate(treeCsv);
    };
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
    FeatureFolderKit kit;
    if (folder == QLatin1String("HOSTINTERFACE")) {
#ifdef WB_PAGE_HOSTINTERFACE
        kit.makePage = WB_PAGE_HOSTINTERFACE;
#endif
#ifdef WB_OBJECT_HOST
        setObject<Host>(kit);
#endif
    } else if (folder == QLatin1String("REGFILE")) {
#ifdef WB_PAGE_REGFILE
        kit.makePage = WB_PAGE_REGFILE;
#endif
#ifdef WB_EXTRA_REGFILE
        kit.makeExtra = WB_EXTRA_REGFILE;
#endif
#ifdef WB_OBJECT_REGISTER
        setObject<Register>(kit);
        kit.populate = [](const QString& treeCsv, PackageFiles* files) {
            if (flRegister)
                flRegister->populate(treeCsv, files);
        };
#endif
    } else if (folder == QLatin1String("I2C")) {
#ifdef WB_PAGE_I2C
        kit.makePage = WB_PAGE_I2C;
#endif
#ifdef WB_OBJECT_I2C
        setObject<I2C>(kit);
        setPopulate(kit, &flI2C);
#endif
    } else if (folder == QLatin1String("MDIO")) {
#ifdef WB_PAGE_MDIO
        kit.makePage = WB_PAGE_MDIO;
#endif
#ifdef WB_OBJECT_MDIO
        setObject<MDIO>(kit);
        setPopulate(kit, &flMDIO);
#endif
    } else if (folder == QLatin1String("MONITORING")) {
#ifdef WB_PAGE_MONITORING
        kit.makePage = WB_PAGE_MONITORING;
#endif
    } else if (folder == QLatin1String("XCVR_DRP")) {
#ifdef WB_PAGE_XCVR_DRP
        kit.makePage = WB_PAGE_XCVR_DRP;
#endif
#ifdef WB_OBJECT_XCVR_DRP
        setObject<XcvrDRP>(kit);
        setPopulate(kit, &flXcvrDRP);
#endif
    } else if (folder == QLatin1String("ETHERNET_TESTER")) {
#ifdef WB_PAGE_ETHERNET_TESTER
        kit.makePage = WB_PAGE_ETHERNET_TESTER;
#endif
#ifdef WB_OBJECT_ETHERNET_TESTER
        setObject<EthernetTester>(kit);
        setPopulate(kit, &flEthernetTester);
#endif
    } else if (folder == QLatin1String("ETHERNET_REGRESSION")) {
#ifdef WB_PAGE_ETHERNET_REGRESSION
        kit.makePage = WB_PAGE_ETHERNET_REGRESSION;
#endif
    } else if (folder == QLatin1String("FUP")) {
#ifdef WB_PAGE_FUP
        kit.makePage = WB_PAGE_FUP;
#endif
#ifdef WB_OBJECT_FUP
        setObject<FUP>(kit);
        setPopulate(kit, &flFUP);
#endif
    }
    return kit;
}
