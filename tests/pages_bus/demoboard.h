// The demo package's register map and bus and flash interfaces, loaded into a
// fresh set of library objects, with the simulated demo board (and its block
// models) at the other end of the link.
#pragma once

#include "FpgaLibsCore.h"
#include "FpgaLibsFUP.h"
#include "FpgaLibsHost.h"
#include "FpgaLibsI2C.h"
#include "FpgaLibsMdio.h"
#include "FpgaLibsRegister.h"
#include "FpgaLibsXcvrDrp.h"
#include "board_sim_client.h"
#include "demopackage.h"

#include <QFocusEvent>
#include <QLineEdit>
#include <QPalette>
#include <QtTest>

#include <memory>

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
        flCore->create<Host>();
        flCore->create<Register>();
        flRegister->populate(files.value("REGFILE/TREE.csv"), &files);
        flCore->create<I2C>();
        flI2C->populate(files.value("I2C/TREE.csv"));
        flCore->create<MDIO>();
        flMDIO->populate(files.value("MDIO/TREE.csv"));
        flCore->create<XcvrDRP>();
        flXcvrDRP->populate(files.value("XCVR_DRP/TREE.csv"));
        flCore->create<FUP>();
        flFUP->populate(files.value("FUP/TREE.csv"));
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
};

// What the user does to a line edit: clicks into it, types, leaves it.
inline void typeInto(QLineEdit* edit, const QString& text)
{
    QFocusEvent in(QEvent::FocusIn);
    QCoreApplication::sendEvent(edit, &in);
    edit->setText(text);
    QFocusEvent out(QEvent::FocusOut);
    QCoreApplication::sendEvent(edit, &out);
}

inline QColor textColour(const QLineEdit* edit)
{
    return edit->palette().brush(edit->palette().currentColorGroup(), QPalette::Text).color();
}
