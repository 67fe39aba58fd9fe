// The demo package's flash interface: loaded from the package, a program and
// read round trip on the simulated demo board, and a request past the end of
// the demo flash that leaves the flash usable.
#include "demoboard.h"
#include "files.h"
#include "recordlog.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>


using namespace FpgaLibs;
using testsupport::readFile;
using testsupport::Seen;
using testsupport::thrownBy;

class FlashDemoTest : public QObject
{
    Q_OBJECT
    DemoBoard board;
    QTemporaryDir dir;

    // The size of the demo board's flash, from its "flash:BASE,BLOCKS" model.
    quint32 demoFlashBlocks()
    {
        for (const QString& a : testsupport::demoSimArgs())
            if (a.startsWith("flash:") && a.count(',') >= 1)
                return a.section(',', 1, 1).toUInt();
        return 0;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        board.start();
        board.load();
        QCOMPARE(FUP::infoStore.keys(), QStringList{"Flash0"});
    }

    void programReadRoundTrip()
    {
        const QByteArray image = testsupport::imageBytes(3000, 12);
        const QString path = testsupport::writeFile(dir.filePath("image.bin"), image);
        flFUP->erase("Flash0", "G18", "100", "1");
        flFUP->program("Flash0", "G18", path, "105");
        flFUP->read("Flash0", "G18", dir.filePath("dump.bin"), "105", "3000");
        QCOMPARE(readFile(dir.filePath("dump.bin")), image + QByteArray(3072 - 3000, '\xff'));
    }

    void helpNamesTheFlashSize()
    {
        const quint32 blocks = demoFlashBlocks();
        const QString help = QString::fromUtf8(readFile(WB_DEMO_DIR "/help.txt"));
        const QString size = QString("%1 blocks of 1 KiB (block addresses 0 to %2)").arg(blocks).arg(blocks - 1, 0, 16);
        QVERIFY2(help.contains(size), qPrintable(size));
    }

    // One block past the end fails; the flash then works again without a reset.
    void pastTheEndThenGoodRead()
    {
        const quint32 blocks = demoFlashBlocks();
        board.sim->control("model 2000 load " + QString::number(blocks - 1, 16) + " 11223344");
        const QString past = QString::number(blocks, 16);
        const Seen thrown = thrownBy([&] { flFUP->read("Flash0", "G18", dir.filePath("past.bin"), past, "1"); });
        QCOMPARE(thrown, (Seen{"CriticalError", "0:FUP:read", "Failed to recieve acknowledgement for FUP read request"}));

        // Ready again well before a user could type the next command.
        QElapsedTimer clock;
        clock.start();
        while (board.sim->control("model 2000 state") != "idle" && clock.elapsed() < 1000)
            QTest::qWait(20);
        QCOMPARE(board.sim->control("model 2000 state"), QString("idle"));

        const QString dump = dir.filePath("last.bin");
        flFUP->read("Flash0", "G18", dump, QString::number(blocks - 1, 16), "1");
        QCOMPARE(readFile(dump).left(4), QByteArray("\x44\x33\x22\x11", 4));
    }
};

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    FlashDemoTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_flash_demo.moc"
