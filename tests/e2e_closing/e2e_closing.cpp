// The real program under Xvfb on the demo package and the simulated demo board:
// a whole-flash read (16 MiB, minutes through the pseudo-terminal) into a file
// that already holds an earlier dump, then the window closed as a user closes
// it, or SIGTERM sent. The program must end within seconds, as after an idle
// close, and the earlier dump must stay as it was.
#include "files.h"
#include "xsession.h"

#include <QtTest>

using namespace e2e;
using testsupport::readFile;

namespace {
const quint64 flashBlockAddress = 0x2004; // FLASH_BASE_ADDR of the demo's flash-update block
}

class E2EClosing : public QObject
{
    Q_OBJECT

private slots:
    void closedDuringFlashRead_data()
    {
        QTest::addColumn<bool>("fromPage");    // else typed into the console
        QTest::addColumn<bool>("bySignal");    // else the window's close
        QTest::newRow("console read, window closed") << false << false;
        QTest::newRow("page read, SIGTERM") << true << true;
    }

    void closedDuringFlashRead()
    {
        QFETCH(bool, fromPage);
        QFETCH(bool, bySignal);
        DemoSession demo;
        struct Stop {
            DemoSession& demo;
            ~Stop() { demo.stop(); }
        } stop{demo};
        E2E_CHECK(demo.start());
        XSession& x = demo.x;

        const QString dump = demo.dir.filePath("dump.bin");
        const QByteArray earlier = testsupport::imageBytes(3000, 5);
        testsupport::writeFile(dump, earlier);

        Snapshot s = x.snapshot();
        if (fromPage) {
            E2E_CHECK(x.openTree("FUP"));
            QVERIFY(x.waitFor([](const Snapshot& s) { return s.named("rd_size"); }, 5000, &s));
            E2E_CHECK(x.typeInto(s.named("rd_file_path")->rect, "dump.bin"));
            E2E_CHECK(x.typeInto(s.named("rd_blk_addr")->rect, "0"));
            // Return in the size starts Read.
            E2E_CHECK(x.typeInto(s.named("rd_size")->rect, "16777216", true));
        } else {
            E2E_CHECK(x.xdo({"mousemove", "0", "0"}));
            E2E_CHECK(x.typeInto(s.named("commandline")->rect,
                                 "FUP.read(\"Flash0\", \"G18\", \"dump.bin\", \"0\", \"16777216\");", true));
        }
        // The program handles its pending events at each progress record, before
        // every hundredth block: close a few blocks ahead of one, as the board's
        // block address tells.
        QElapsedTimer clock;
        clock.start();
        quint32 block = 0;
        while ((block % 100 < 90 || block % 100 > 96) && clock.elapsed() < 30000) {
            QTest::qWait(5);
            block = demo.sim->word(flashBlockAddress);
        }
        QVERIFY2(block % 100 >= 90 && block % 100 <= 96, qPrintable(x.snapshot().console().right(600)));

        clock.start();
        if (bySignal)
            QCOMPARE(::kill(pid_t(x.program.processId()), SIGTERM), 0);
        else
            E2E_CHECK(x.closeWindows());
        QVERIFY2(x.program.waitForFinished(5000),
                 qPrintable(QStringLiteral("the program still runs 5 s after the close, at block %1")
                                .arg(demo.sim->word(flashBlockAddress), 0, 16)));
        qInfo("ended %lld ms after the close", clock.elapsed());
        QCOMPARE(x.program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(x.program.exitCode(), 0);

        QVERIFY(readFile(dump) == earlier);
        QCOMPARE(demo.dir.entryList({"dump.bin*"}, QDir::Files | QDir::Hidden), QStringList{"dump.bin"});
        // The read ended on the closed link, with the error it gives any caller.
        const QString log = QString::fromUtf8(readFile(demo.dir.filePath("ConsoleFile.log")));
        QVERIFY2(log.contains("# Error: The communication port was not found. Make sure the port has been opened."),
                 qPrintable(log.right(600)));
    }
};

QTEST_GUILESS_MAIN(E2EClosing)
#include "e2e_closing.moc"
