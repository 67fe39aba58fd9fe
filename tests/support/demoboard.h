// The demo package's register map and bus, flash and Ethernet tester
// interfaces, loaded into a fresh set of library objects, with the simulated
// demo board (and its block models) at the other end of the link.
#pragma once

#include "FpgaLibsCore.h"
#include "FpgaLibsEthernetTester.h"
#include "FpgaLibsFUP.h"
#include "FpgaLibsHost.h"
#include "FpgaLibsI2C.h"
#include "FpgaLibsMdio.h"
#include "FpgaLibsRegister.h"
#include "FpgaLibsXcvrDrp.h"
#include "board_sim_client.h"
#include "demopackage.h"

#include <memory>
#include <typeinfo>

struct DemoBoard
{
    QHash<QString, QString> files;
    std::unique_ptr<BoardSim> sim;

    // Reads the package and starts the board (once per test case).
    void start(const QStringList& extraArgs = {})
    {
        files = testsupport::demoPackageFiles();
        if (files.isEmpty())
            qFatal("no demo package %s", WB_DEMO_PACKAGE);
        sim = std::make_unique<BoardSim>(testsupport::demoSimArgs() + extraArgs);
        FpgaLibs::Core::setUp();
    }

    // Fresh library objects, filled from the package as the main window fills
    // them, with the link open and the transcript emptied.
    void load()
    {
        using namespace FpgaLibs;
        flCore->clear();
        create<Host>();
        create<Register>();
        flRegister->populate(files.value("REGFILE/TREE.csv"), &files);
        create<I2C>();
        flI2C->populate(files.value("I2C/TREE.csv"));
        create<MDIO>();
        flMDIO->populate(files.value("MDIO/TREE.csv"));
        create<XcvrDRP>();
        flXcvrDRP->populate(files.value("XCVR_DRP/TREE.csv"));
        create<FUP>();
        flFUP->populate(files.value("FUP/TREE.csv"));
        if (files.contains("ETHERNET_TESTER/TREE.csv")) {
            create<EthernetTester>();
            flEthernetTester->populate(files.value("ETHERNET_TESTER/TREE.csv"));
        }
        flHost->openUART(sim->portPath(), "115200");
        sim->clearFrames();
    }

    // Frames of a block model's words only (the model at base, span words).
    QStringList framesAt(quint64 base, quint64 span)
    {
        QStringList out;
        for (const QString& f : sim->frames()) {
            const quint64 address = f.section(' ', 1, 1).toULongLong(nullptr, 16);
            if (address >= base && address < base + span)
                out << f;
        }
        return out;
    }

    template <class T> static void create()
    {
        if (!FpgaLibs::flCore->create<T>())
            qFatal("cannot create %s", typeid(T).name());
    }
};
