// The demo package in the program: it publishes the Ethernet tester with the
// demo's interfaces, and on the simulated demo board every tester, PCS and
// RMON field reads the value its model serves.
#include "FpgaLibsCore.h"
#include "FpgaLibsEthernetTester.h"
#include "FpgaLibsHost.h"
#include "FpgaLibsRegister.h"
#include "board_sim_client.h"
#include "demosource.h"
#include "workbenchwindow.h"

#include <QApplication>
#include <QFile>
#include <QScriptEngine>
#include <QTemporaryDir>
#include <QtTest>

using namespace FpgaLibs;

class EthernetDemoTest : public QObject
{
    Q_OBJECT

private slots:
    void demoBoard()
    {
        QTemporaryDir dir;
        QVERIFY(QFile::copy(WB_DEMO_PACKAGE, dir.filePath("demo_board.dat")));
        QDir::setCurrent(dir.path());
        WorkbenchWindow::setProgramDirectory(dir.path());
        WorkbenchWindow window;

        QVERIFY(flEthernetTester);
        QCOMPARE(flCore->engine->globalObject().property("EthernetTester").isQObject(), true);
        QStringList names = EthernetTester::infoStore.keys();
        names.sort();
        QCOMPARE(names, (QStringList{"ETH_100G", "ETH_10G", "ETH_40G"}));

        BoardSim sim(testsupport::demoSimArgs());
        flHost->openUART(sim.portPath(), "115200");

        // Every field of the tester, PCS and RMON blocks reads its model's word.
        int fields = 0;
        for (const RegisterInfo* f : Register::infoStoreByName) {
            if (!f->name.startsWith("Demo:EthTester:") || f->name.contains(":MAC:") || f->name.contains(":XCVR:")
                || f->name.contains(":Client:"))
                continue;
            const quint64 word = f->address.section(':', -1).toULongLong(nullptr, 16);
            QCOMPARE(sim.control("modelled " + QString::number(word, 16)), QString("1"));
            const quint32 value = sim.word(word);
            const quint64 width = f->msb - f->lsb + 1;
            const QString expected = QString::number((quint64(value) >> f->lsb) & ((1ull << width) - 1), 16);
            QCOMPARE(flRegister->read(f->name), expected);
            ++fields;
        }
        QVERIFY(fields > 400);

        // A CRC insertion of 5 raises the counter by 5.
        const QString before = flEthernetTester->cnt_crc_error("ETH_40G");
        flCore->evaluate("EthernetTester.ins_crc_error(\"ETH_40G\", \"5\");", "demo.js");
        const QString after = flEthernetTester->cnt_crc_error("ETH_40G");
        QCOMPARE(after.toUInt(nullptr, 16), before.toUInt(nullptr, 16) + 5);
        QCOMPARE(flEthernetTester->get_blk_sync_status("ETH_100G", "0 19"), QString("1 1"));
        QCOMPARE(flEthernetTester->get_lane_order("ETH_100G", "0 19"), QString("0 19"));
        QCOMPARE(flEthernetTester->get_am_lock_status("ETH_40G"), QString("1"));
    }
};

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    EthernetDemoTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_ethernet_demo.moc"
