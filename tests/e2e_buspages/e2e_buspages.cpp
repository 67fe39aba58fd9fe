// The real program under Xvfb on the demo package with the simulated demo
// board and its bus and flash models, driven by real clicks and keys: opens the
// link, runs every example of help.txt in the console, reads an I2C memory,
// writes and reads MDIO registers under both
// clauses, reads a DRP register, programs a 300-block image and reads it back,
// then programs 1 MiB while watching the console and the form. Checks the
// console, its log file and the board's transcript; keeps a screenshot of
// each page.
#include "files.h"
#include "xsession.h"

#include <QRegularExpression>
#include <QtTest>

using namespace e2e;
using testsupport::readFile;

namespace {

QByteArray pattern(int bytes, quint32 seed)
{
    QByteArray data(bytes, '\0');
    quint32 x = seed;
    for (int i = 0; i < bytes; ++i) {
        x = x * 1103515245u + 12345u;
        data[i] = char(x >> 24);
    }
    return data;
}

// Frames written to one address, their data fields.
QStringList writesTo(const QStringList& frames, quint64 address)
{
    QStringList out;
    for (const QString& f : frames) {
        const QStringList p = f.split(' ');
        if (p.size() == 3 && p[0] == "w" && p[1].toULongLong(nullptr, 16) == address)
            out << QString::number(p[2].toULongLong(nullptr, 16), 16);
    }
    return out;
}

} // namespace

class E2EBusPages : public QObject
{
    Q_OBJECT

    DemoSession demo;
    XSession& x = demo.x;
    Snapshot s;

    // The first visible widget of that name (item 0 where a page has several).
    QRect at(const QString& name)
    {
        const Widget* w = s.named(name);
        return w ? w->rect : QRect();
    }
    void clickOn(const QString& name)
    {
        s = x.snapshot();
        const QRect r = at(name);
        QVERIFY2(r.isValid(), qPrintable("no widget " + name));
        E2E_CHECK(x.click(r.center()));
    }
    void type(const QString& name, const QString& text, bool pressReturn = false)
    {
        s = x.snapshot();
        const QRect r = at(name);
        QVERIFY2(r.isValid(), qPrintable("no edit " + name));
        E2E_CHECK(x.typeInto(r, text, pressReturn));
    }
    QString textOf(const QString& name)
    {
        s = x.snapshot();
        const Widget* w = s.named(name);
        return w ? w->text : QString("(none)");
    }
    void shoot(const QString& page)
    {
        QTest::qWait(400);
        E2E_CHECK(x.screenshotWindow(QStringLiteral(SCREENSHOT_DIR "/buspages_%1.png").arg(page), demo.dir.path()));
    }

private slots:
    void initTestCase() { E2E_CHECK(demo.start()); }

    // Every call of help.txt as the console shows it, the port opening too,
    // typed into the command line line by line on the fresh demo: each call
    // succeeds, each bus read gives back what an example wrote to the same
    // target, the flash dump equals the image, and the erase example clears the
    // image programmed at block 0 (its erase block is 256 blocks).
    void helpExamplesWork()
    {
        s = x.snapshot();
        const QRegularExpression callPattern("\\b([A-Za-z][A-Za-z0-9]*)\\.([A-Za-z_]+)\\(([^()]*)\\);");
        const QStringList lines = s.console().split('\n').filter(QRegularExpression("^# ")).filter(callPattern);
        QVERIFY2(lines.size() >= 10, qPrintable(s.console()));
        auto errorCount = [](const Snapshot& s) { return s.console().count("# Error: "); };
        const QSet<QString> buses{"I2C", "MDIO", "XcvrDRP"};
        QHash<QString, QString> written; // bus, interface and address -> data
        QStringList readBack, image, programmedBlocks, erased;
        for (const QString& line : lines) {
            struct Call { QString object, function; QStringList args; };
            QList<Call> calls;
            QStringList typed;
            for (auto it = callPattern.globalMatch(line); it.hasNext();) {
                const QRegularExpressionMatch m = it.next();
                QStringList args;
                for (const QString& arg : m.captured(3).split(','))
                    args << arg.trimmed().remove('"');
                calls << Call{m.captured(1), m.captured(2), args};
                typed << m.captured(0);
            }

            const int linesBefore = s.console().split('\n').size();
            const int errorsBefore = errorCount(s);
            const QString text = typed.join(' ');
            E2E_CHECK(x.xdo({"mousemove", "0", "0"})); // a mousemove --sync to where the pointer is never returns
            type("commandline", text);
            QVERIFY(x.waitFor([&](const Snapshot& s) { return s.named("commandline")->text == text; }, 5000, &s));
            E2E_CHECK(x.xdo({"key", "Return"}));
            // The command line is cleared once the calls have succeeded.
            x.waitFor([&](const Snapshot& s) {
                return s.named("commandline")->text.isEmpty() || errorCount(s) > errorsBefore;
            }, 10000, &s);
            QVERIFY2(s.named("commandline")->text.isEmpty() && errorCount(s) == errorsBefore,
                     qPrintable(line + "\n" + s.console().right(600)));

            const QStringList shown = s.console().split('\n').mid(linesBefore);
            QStringList erasedBlocks; // programmed by an example, then erased
            for (const Call& c : calls) {
                if (buses.contains(c.object) && c.function == "write") {
                    written[c.object + "|" + c.args.mid(0, c.args.size() - 1).join('|')] = c.args.last().toLower();
                } else if (buses.contains(c.object) && c.function == "read") {
                    // an I2C read ends in its byte count
                    const QStringList target = c.object == "I2C" ? QStringList(c.args.mid(0, 3)) : c.args;
                    const QString key = c.object + "|" + target.join('|');
                    QVERIFY2(written.contains(key), qPrintable("no example writes what this reads: " + line));
                    const QStringList decoded =
                        shown.filter(QRegularExpression("^# " + c.object + "\\.read Name=" + target[0] + " "));
                    QVERIFY2(decoded.size() == 1, qPrintable(shown.join('\n')));
                    QCOMPARE(decoded[0].section("Data= ", 1), written[key]);
                    readBack << c.object;
                } else if (c.object == "FUP" && c.function == "program") {
                    image << c.args[2];
                    programmedBlocks << c.args[3];
                    erasedBlocks.removeAll(c.args[3]);
                } else if (c.object == "FUP" && c.function == "erase") {
                    for (const QString& block : qAsConst(programmedBlocks))
                        if ((block.toUInt(nullptr, 16) & ~0xffu) == (c.args[2].toUInt(nullptr, 16) & ~0xffu))
                            erasedBlocks << block;
                } else if (c.object == "FUP" && c.function == "read") {
                    QVERIFY2(!image.isEmpty(), qPrintable("no example programs what this reads: " + line));
                    const QByteArray dumped = readFile(demo.dir.filePath(c.args[2]));
                    QCOMPARE(dumped, readFile(demo.dir.filePath(image.last())));
                    QCOMPARE(dumped.size(), 1024);
                    readBack << c.object;
                }
            }
            for (const QString& block : erasedBlocks)
                QCOMPARE(demo.sim->control("model 2000 block " + block), QString("ffffffff ").repeated(256).trimmed());
            erased += erasedBlocks;
        }
        // the erase example clears the image that the flash example programmed
        QCOMPARE(erased, QStringList{"0"});
        // the demo's image is the one the example programmed
        QCOMPARE(readFile(demo.dir.filePath("image.bin")), readFile(WB_DEMO_DIR "/image.bin"));
        std::sort(readBack.begin(), readBack.end());
        QCOMPARE(readBack, (QStringList{"FUP", "I2C", "I2C", "MDIO", "MDIO", "XcvrDRP"}));
        // The later cases wait for console lines that the examples printed too.
        clickOn("Clear");
        QVERIFY(x.waitFor([](const Snapshot& s) { return s.console().isEmpty(); }, 3000, &s));
    }

    void i2cRead()
    {
        demo.sim->control("model 1000 slave 50 10 ab");
        demo.sim->control("model 1000 slave 50 11 cd");
        E2E_CHECK(x.openTree("I2C"));
        QVERIFY(x.waitFor([](const Snapshot& s) { return s.named("reg_rdata_bcnt_text"); }, 5000, &s));
        QCOMPARE(textOf("dev_addr_text"), QString("0-7F (HEX)"));
        demo.sim->clearFrames();
        type("dev_addr_text", "50");
        type("reg_addr_text", "10");
        type("reg_rdata_bcnt_text", "2");
        clickOn("read_button");
        QVERIFY2(x.waitForConsole("I2C.read Name=I2C0", 5000, &s), qPrintable(s.console().right(800)));
        QVERIFY(x.waitForConsole("I2C.read(\"I2C0\",\"50\",\"10\",\"2\");", 100, &s));
        QCOMPARE(textOf("reg_data_text"), QString("abcd"));
        // one transfer: write address, register byte, read address, count
        QCOMPARE(writesTo(demo.sim->frames(), 0x1004), (QStringList{"a0", "210", "a1", "302"}));
        shoot("i2c");
    }

    void mdioBothClauses()
    {
        E2E_CHECK(x.openTree("MDIO"));
        QVERIFY(x.waitFor([](const Snapshot& s) { return s.named("port_addr_text"); }, 5000, &s));
        type("port_addr_text", "1");
        type("dev_addr_text", "3");
        type("reg_addr_text", "10");
        type("reg_data_text", "beef");
        clickOn("write_button");
        QVERIFY(x.waitForConsole("MDIO.write(\"MDIO0\",\"1\",\"3\",\"10\",\"beef\");", 5000, &s));
        QCOMPARE(demo.sim->control("model 1100 last"), QString("c45 w 1 3 10 beef"));
        type("reg_data_text", "0");
        clickOn("read_button");
        QVERIFY(x.waitForConsole("MDIO.read(\"MDIO0\",\"1\",\"3\",\"10\");", 5000, &s));
        QVERIFY(x.waitFor([](const Snapshot& s) { return s.named("reg_data_text")->text == "beef"; }, 3000, &s));

        clickOn("clause_sel_22");
        QVERIFY(x.waitFor([](const Snapshot& s) { return !s.named("reg_addr_text")->enabled; }, 3000, &s));
        QCOMPARE(textOf("reg_addr_text"), QString());
        type("port_addr_text", "2");
        type("dev_addr_text", "5");
        type("reg_data_text", "1234");
        clickOn("write_button");
        QVERIFY(x.waitForConsole("MDIO.write(\"MDIO0\",\"2\",\"5\",\"\",\"1234\");", 5000, &s));
        QCOMPARE(demo.sim->control("model 1100 last"), QString("c22 w 2 5 1234"));
        type("reg_data_text", "0");
        clickOn("read_button");
        QVERIFY(x.waitForConsole("MDIO.read(\"MDIO0\",\"2\",\"5\",\"\");", 5000, &s));
        QVERIFY(x.waitFor([](const Snapshot& s) { return s.named("reg_data_text")->text == "1234"; }, 3000, &s));
        shoot("mdio");
    }

    void drpRead()
    {
        // interface Quads (lanes 0 4 8): index 1 is lane 4, quad 1 channel 0
        demo.sim->control("model 1200 reg 1 0 7c 5a5a");
        E2E_CHECK(x.openTree("XCVR DRP"));
        QVERIFY(x.waitFor([](const Snapshot& s) { return s.named("quad_no_text"); }, 5000, &s));
        type("quad_no_text", "1");
        type("reg_addr_text", "7c");
        clickOn("read_button");
        QVERIFY2(x.waitForConsole("XcvrDRP.read Name=Quads", 5000, &s), qPrintable(s.console().right(800)));
        QVERIFY(x.waitFor([](const Snapshot& s) { return s.named("reg_data_text")->text == "5a5a"; }, 3000, &s));
        QCOMPARE(demo.sim->control("model 1200 last"), QString("r 1 0 7c 5a5a"));
        shoot("xcvr_drp");
    }

    void flashProgramAndReadBack()
    {
        const QByteArray image = pattern(300 * 1024, 7);
        QFile f(demo.dir.filePath("image300.bin"));
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(image) == image.size());
        f.close();
        E2E_CHECK(x.openTree("FUP"));
        QVERIFY(x.waitFor([](const Snapshot& s) { return s.named("wr_file_path"); }, 5000, &s));
        demo.sim->clearFrames();
        type("wr_file_path", f.fileName());
        type("wr_blk_addr", "0", true); // Return in the block address starts Program
        QVERIFY2(x.waitForConsole("# Program Operation Completed", 30000, &s), qPrintable(s.console().right(800)));
        QVERIFY(x.waitForConsole("# Writing Block#201/300 @0xc8", 100, &s));
        QVERIFY(x.waitFor([](const Snapshot& s) { return s.named("wr_button")->enabled; }, 3000, &s));

        const QString dump = demo.dir.filePath("rd300.bin");
        type("rd_file_path", dump);
        type("rd_blk_addr", "0");
        type("rd_size", QString::number(image.size()));
        clickOn("rd_button");
        QVERIFY2(x.waitForConsole("# Read Operation Completed", 30000, &s), qPrintable(s.console().right(800)));
        QFile d(dump);
        QVERIFY(d.open(QIODevice::ReadOnly));
        QVERIFY(d.readAll() == image);

        // each block address was written once for the program and once for the read
        QStringList blocks;
        for (int b = 0; b < 300; ++b)
            blocks << QString::number(b, 16);
        QCOMPARE(writesTo(demo.sim->frames(), 0x2004), blocks + blocks);
        shoot("fup");
    }

    // 1 MiB through the pseudo-terminal: the console shows progress while the
    // call runs (the window repaints), the form stays disabled to the end.
    void flashOneMebibyte()
    {
        const QByteArray image = pattern(1024 * 1024, 9);
        QFile f(demo.dir.filePath("image1m.bin"));
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(image) == image.size());
        f.close();
        type("wr_file_path", f.fileName());
        type("wr_blk_addr", "400");
        QElapsedTimer clock;
        clock.start();
        clickOn("wr_button");
        QStringList seenWhileRunning;
        bool enabledBeforeEnd = false;
        while (clock.elapsed() < 60000) {
            s = x.snapshot();
            const QString console = s.console();
            if (console.contains("# Program Operation Completed", Qt::CaseSensitive)
                && console.count("Program Operation Completed") >= 2)
                break;
            if (s.named("wr_button") && s.named("wr_button")->enabled && console.count("Writing Block#") > 3)
                enabledBeforeEnd = true;
            const int last = console.lastIndexOf("# Writing Block#");
            if (last >= 0) {
                const QString line = console.mid(last, console.indexOf('\n', last) - last);
                if (!seenWhileRunning.contains(line) && !s.named("wr_button")->enabled) {
                    seenWhileRunning << line;
                    if (seenWhileRunning.size() == 2) // the disabled form, mid-run
                        E2E_CHECK(x.screenshotWindow(SCREENSHOT_DIR "/buspages_fup_running.png", demo.dir.path()));
                }
            }
            QTest::qWait(50);
        }
        const qint64 total = clock.elapsed();
        QVERIFY2(x.waitForConsole("# Program Operation Completed", 100, &s), "1 MiB program did not complete");
        QVERIFY(!enabledBeforeEnd);
        // progress lines came to the screen one after the other while the call ran
        QVERIFY2(seenWhileRunning.size() >= 3, qPrintable(seenWhileRunning.join(" | ")));
        QVERIFY(x.waitFor([](const Snapshot& s) { return s.named("wr_button")->enabled; }, 3000, &s));
        qInfo("1 MiB program under X: %lld ms, about %.2f ms per block; progress seen: %s", total,
              double(total) / 1024, qPrintable(seenWhileRunning.join(" | ")));
    }

    void consoleLogAndErrors()
    {
        // an empty Erase is refused by the page; an I2C check error makes the console log its lines
        clickOn("erase_button");
        QVERIFY(x.waitForConsole("# Specify Valid Block Address", 3000, &s));
        E2E_CHECK(x.openTree("I2C"));
        QVERIFY(x.waitFor([](const Snapshot& s) { return s.named("reg_rdata_bcnt_text"); }, 5000, &s));
        type("dev_addr_text", "80");
        demo.sim->clearFrames();
        clickOn("write_button");
        QVERIFY(x.waitForConsole("# Error: Device Address is not a valid hex number between 0 and 7F", 3000, &s));
        QCOMPARE(demo.sim->frames(), QStringList());
        QFile log(demo.dir.filePath("ConsoleFile.log"));
        QVERIFY(x.waitFor([&](const Snapshot&) { return log.exists(); }, 3000));
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(log.readAll());
        for (const char* line : {"I2C.read(\"I2C0\",\"50\",\"10\",\"2\");", "MDIO.write(\"MDIO0\",\"2\",\"5\",\"\",\"1234\");",
                                 "XcvrDRP.read(\"Quads\",", "# Read Operation Completed",
                                 "# Error: Device Address is not a valid hex number between 0 and 7F"})
            QVERIFY2(text.contains(QString::fromUtf8(line)), line);
    }

    void cleanupTestCase() { demo.stop(); }
};

QTEST_GUILESS_MAIN(E2EBusPages)
#include "e2e_buspages.moc"
