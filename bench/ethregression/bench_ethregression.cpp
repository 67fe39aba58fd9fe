// Times the Ethernet regression table for a generated test file of 10,000
// rows (building the table, Load Test, one validated edit) and Read Stats of a
// 100G tester item with every lane selected on the simulated demo board,
// whose board reads must be the operations' minimum.
//
// Prints each figure beside its target and exits 1 when one is missed
// (bench_targets.h; BENCH_IMPOSSIBLE_TARGETS=1 shows the failing status).
#include "../bench_targets.h"
#include "ethernetregressionpageitem.h"
#include "ethernettesterpageitem.h"
#include "ui_ethernettesterpageitem.h"

#include "FpgaLibsCore.h"
#include "FpgaLibsEthernetTester.h"
#include "FpgaLibsHost.h"
#include "FpgaLibsRegister.h"
#include "board_sim_client.h"
#include "demopackage.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>

#include <cstdio>

using namespace FpgaLibs;

namespace {

QString testFile(int rows)
{
    QStringList lines;
    const char* loopbacks[] = {"MAC", "PCS", "PHY"};
    for (int i = 0; i < rows; ++i) {
        const QString loopback = loopbacks[i % 3];
        switch (i % 4) {
        case 0:
            lines << QString("%1,Fixed,%2,%3,%4").arg(loopback).arg(64 + i % 1400).arg(i % 256).arg(1000 + i);
            break;
        case 1:
            lines << QString("%1,Fixed,64:%2,0:4:255,%3").arg(loopback).arg(100 + i % 9000).arg(i);
            break;
        case 2:
            lines << QString("%1,Random,-,%2,%3").arg(loopback).arg(i % 256).arg(i * 7);
            break;
        default:
            lines << QString("%1,Fixed,1518:-2:64,%2:%3,%4").arg(loopback).arg(i % 200).arg(200 + i % 50).arg(i);
        }
    }
    return lines.join('\n') + '\n';
}

double ms(const QElapsedTimer& t)
{
    return t.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QApplication app(argc, argv);
    Core::setUp();
    bench::Targets targets;

    // The regression table.
    const int rows = 10000;
    QHash<QString, QString> files;
    files.insert("ETHERNET_REGRESSION/big.csv", testFile(rows));
    auto* item = new ethernetregressionpageitem;
    item->resize(1200, 800);
    QElapsedTimer t;
    t.start();
    item->createTable("ETHERNET_REGRESSION/big.csv", &files);
    const double build = ms(t);
    QTableWidget* table = item->findChild<QTableWidget*>("mainRegressionTable");
    std::printf("regression file: %d rows, table: %d rows\n", rows, table->rowCount());
    item->show();
    t.restart();
    app.processEvents();
    std::printf("%-52s %10.1f ms\n", "first paint", ms(t));
    targets.atMost("createTable (10,000 rows)", build, 1500, "ms");

    t.restart();
    item->findChild<QPushButton*>("loadTestButton")->click();
    app.processEvents();
    targets.atMost("Load Test (a row inserted at the top)", ms(t), 200, "ms");

    t.restart();
    table->item(rows, 3)->setText("64:3:1500"); // last row: a range with an increment, checked and stored
    app.processEvents();
    targets.atMost("one validated edit (Payload Length, last row)", ms(t), 50, "ms");
    targets.holds("the edit was stored",
                  item->payloadModeList.value(rows) == 2 && item->payloadIncList.value(rows) == 3);

    // Read Stats on the 100G interface of the demo board, every lane selected.
    QHash<QString, QString> demo = testsupport::demoPackageFiles();
    if (demo.isEmpty()) {
        std::printf("no demo package at %s\n", WB_DEMO_PACKAGE);
        return 1;
    }
    BoardSim sim(testsupport::demoSimArgs());
    flCore->create<Host>();
    flCore->create<Register>();
    flCore->create<EthernetTester>();
    flRegister->populate(demo.value("REGFILE/TREE.csv"), &demo);
    flEthernetTester->populate(demo.value("ETHERNET_TESTER/TREE.csv"));
    flHost->openUART(sim.portPath(), "115200");

    EthernetTesterPageItem tester;
    tester.create_intf("ETH_100G", "", "", "", "", "");
    for (QListWidget* list : tester.findChildren<QListWidget*>())
        if (list != tester.ui->listSetLaneOrder && list != tester.ui->listGetLaneOrder)
            list->selectAll();
    sim.clearFrames();
    t.restart();
    tester.ui->buttonReadStats->click();
    const double readStats = ms(t);
    int reads = 0;
    int writes = 0;
    for (const QString& frame : sim.frames()) {
        reads += frame.startsWith("r ");
        writes += frame.startsWith("w ");
    }
    std::printf("%-52s %10.1f ms\n", "Read Stats, 100G, every lane selected", readStats);
    // Per operation: decode 5 (one per MII lane), BIP8 % 5 (groups of 4), BIP8 20, SH 20, AM 10
    // (groups of 2), block unsync 1 and AM unlock 1 (each also one write), block sync 1, AM lock 1,
    // lane order 20, word skew 20, BER 1.
    targets.holds("  board reads = 105, the minimum", reads == 105);
    std::printf("  board reads %d, writes %d\n", reads, writes);
    targets.holds("  board writes = 2, the minimum", writes == 2);
    flHost->close();
    t.restart();
    delete item;
    targets.atMost("item deleted (package reload or exit)", ms(t), 1500, "ms");
    return targets.finish();
}
