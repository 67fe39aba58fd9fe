// The demo package's flash interface: loaded from the package, a program and
// read round trip on the simulated demo board.
#include "FpgaLibsCore.h"
#include "FpgaLibsFUP.h"
#include "FpgaLibsHost.h"
#include "FpgaLibsRegister.h"
#include "board_sim_client.h"
#include "demo_board.h"
#include "packageformat.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <random>

using namespace FpgaLibs;

class FlashDemoTest : public QObject
{
    Q_OBJECT

private slots:
    void programReadRoundTrip()
    {
        QFile package(QStringLiteral(WB_DEMO_PACKAGE));
        QVERIFY2(package.open(QIODevice::ReadOnly), WB_DEMO_PACKAGE);
        QHash<QString, QString> files = PackageFormat::read(package.readAll(), PackageFormat::packageKey());
        QStringList simArgs;
        for (const char* const* a = WB_DEMO_SIM_ARGS; *a; ++a)
            simArgs << QString::fromUtf8(*a);
        BoardSim sim(simArgs);

        Core* core = Core::setUp();
        QVERIFY(core->create<Host>());
        QVERIFY(core->create<Register>());
        QVERIFY(core->create<FUP>());
        flRegister->populate(files.value("REGFILE/TREE.csv"), &files);
        flFUP->populate(files.value("FUP/TREE.csv"));
        QCOMPARE(FUP::infoStore.keys(), QStringList{"Flash0"});
        flHost->openUART(sim.portPath(), "115200");

        QTemporaryDir dir;
        std::mt19937 gen(12);
        QByteArray image(3000, '\0');
        for (char& c : image)
            c = char(gen() & 0xff);
        QFile f(dir.filePath("image.bin"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(image);
        f.close();

        flFUP->erase("Flash0", "G18", "100", "1");
        flFUP->program("Flash0", "G18", f.fileName(), "105");
        flFUP->read("Flash0", "G18", dir.filePath("dump.bin"), "105", "3000");
        QFile dump(dir.filePath("dump.bin"));
        QVERIFY(dump.open(QIODevice::ReadOnly));
        QCOMPARE(dump.readAll(), image + QByteArray(3072 - 3000, '\xff'));
    }
};

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    FlashDemoTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_flash_demo.moc"
