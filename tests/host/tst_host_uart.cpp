// The board link over the UART: the real QSerialPort on the slave side of a
// pseudo-terminal whose master side is the simulated board.
#include "FpgaLibsCore.h"
#include "FpgaLibsHost.h"
#include "recordlog.h"
#include "board_sim_client.h"

#include <QElapsedTimer>
#include <QScriptEngine>
#include <QSerialPort>
#include <QtTest>

#include <memory>
#include <typeinfo>

#include <unistd.h>

using namespace FpgaLibs;
using testsupport::Seen;

namespace {


// Compared whole against the FatalError text, so a change of wording in the library fails these
// tests.
const QString corrupt = QStringLiteral("The data received from host is corrupt");
const QString timedOut = QStringLiteral("The data couldn't be read from host within the given time");
const QString notFound =
    QStringLiteral("The communication port was not found. Make sure the port has been opened.");
const QString notOpened =
    QStringLiteral("The communication port could not be opened. Make sure the port is valid.");

const qint64 MB = 1024 * 1024;

// Resident memory of this process.
qint64 residentBytes()
{
    // The second field of statm counts resident pages: "5000 1200 ..." with 4096-byte pages gives
    // 1200 * 4096 = 4915200 bytes. A missing field counts as 0; a file that can't be opened gives
    // -1.
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    return statm.readAll().split(' ').value(1).toLongLong() * sysconf(_SC_PAGESIZE);
}

} // namespace

// One simulated board, core and Host serve the whole run. Around every test function and data row,
// init() opens the port and cleanup() closes it. A test sets words or a fault in the simulator,
// makes a Host call, then compares the call's result, the frames the board received and the
// messages in seen. init() doesn't reset the board's words, so a test sets the ones it relies on.
class HostUartTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<BoardSim> sim;
    // Messages in order of arrival, kept as copied class, context and text, so no Message pointer
    // outlives its batch.
    QList<Seen> seen;

    Host* host() { return flHost; }

    // Runs a call; returns the text of the FatalError it threw, or "" when none.
    template <class Call>
    QString fatalOf(Call&& call)
    {
        // Only FatalError is caught; another exception type passes through and ends the test. A
        // result the lambda assigns by reference stays untouched when the call throws, which is
        // why callers can compare it with an empty string.
        try {
            call();
        } catch (const FatalError& e) {
            return e.text;
        }
        return QString();
    }

    // Keeps the order of arrival, so the list can be compared with an expected sequence.
    QStringList texts(const QString& cls)
    {
        QStringList out;
        for (const Seen& s : seen)
            if (s.cls == cls)
                out << s.text;
        return out;
    }

private slots:
    void initTestCase()
    {
        // Must come first: the following lines use flCore.
        Core::setUp();
        QVERIFY(flCore->create<Host>());
        flCore->publish(flHost);
        // portStates() inspects seen straight after the calls with no event loop in between, so
        // the batch has to be delivered before the call returns.
        connect(flCore, &Core::getMessage, this, [this](QList<Message*> batch) {
            for (Message* m : batch)
                seen.append({testsupport::recordClass(*m), m->context, m->text});
        });
        sim = std::make_unique<BoardSim>();
    }

    void init()
    {
        // replyTimeout is static and several tests shorten it, so it is put back here rather than
        // at the end of each test, which a failed check would skip.
        Host::replyTimeout = Host::defaultReplyTimeout;
        // A fault that the previous test armed but didn't use up must not hit this one.
        sim->control(QStringLiteral("fault none"));
        host()->openUART(sim->portPath(), QStringLiteral("115200"));
        // A failed check in init() makes Qt Test skip the test function, so no test runs without a
        // link.
        QCOMPARE(Host::getPort(), 1);
        // Cleared after the open, so a test counts only its own frames and messages.
        sim->clearFrames();
        seen.clear();
    }

    // Qt Test calls this after a failed test too, so the next init() starts from a closed port.
    void cleanup() { host()->close(); }

    void cleanupTestCase()
    {
        flCore->clear();
        sim.reset();
    }

    void writeFrame_data()
    {
        QTest::addColumn<QString>("width");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("data");
        QTest::addColumn<QString>("frame");
        // The part up to the colon isn't sent. 32 bits make 8 hex digits, so 5 goes out as
        // 00000005.
        QTest::newRow("32, bar dropped") << "32" << "1:1a0" << "5" << "w 000001a0 00000005";
        QTest::newRow("16") << "16" << "1a0" << "5" << "w 01a0 0005";
        // 10 bits give 10 / 4 = 2 whole digits: 5 becomes 05, while 1a0 is already longer and
        // stays as it is.
        QTest::newRow("10") << "10" << "1a0" << "5" << "w 1a0 05";
        // The width is a minimum: longer text is sent in full, not cut.
        QTest::newRow("longer than width") << "16" << "123456" << "abcdef12" << "w 123456 abcdef12";
        // Without a usable number there is no padding at all.
        QTest::newRow("width not a number") << "x" << "1a0" << "5" << "w 1a0 5";
    }
    void writeFrame()
    {
        QFETCH(QString, width);
        QFETCH(QString, address);
        QFETCH(QString, data);
        QFETCH(QString, frame);
        // Replaces the link from init(), giving the same width to address and data.
        host()->openUART(sim->portPath(), QStringLiteral("115200"), width, width);
        sim->clearFrames();
        // The reopen may report messages of its own, and the check below expects exactly two.
        seen.clear();
        host()->write(address, data);
        QCOMPARE(sim->frames(), QStringList{frame});
        const QStringList parts = frame.split(QLatin1Char(' '));
        // The words are taken from the expected frame: "w 01a0 0005" means that address 0x1a0 must
        // now hold 5.
        QCOMPARE(sim->word(parts[1].toULongLong(nullptr, 16)), parts[2].toUInt(nullptr, 16));
        QCOMPARE(seen.size(), 2);
        QCOMPARE(seen[0].cls, QStringLiteral("CommandInfo"));
        QCOMPARE(seen[0].context, QStringLiteral("0:Host:write"));
        // CommandInfo quotes the arguments as the caller gave them, for example 1:1a0, while
        // DecodeInfo below shows the padded text that was sent.
        QCOMPARE(seen[0].text, "Host.write(\"" + address + "\",\"" + data + "\");");
        QCOMPARE(seen[1].cls, QStringLiteral("DecodeInfo"));
        QCOMPARE(seen[1].text, "Host.write Addr=" + parts[1] + " Data=" + parts[2]);
    }

    void readReply_data()
    {
        QTest::addColumn<QString>("fault");    // board_sim fault for this read
        QTest::addColumn<QString>("result");   // returned text
        QTest::addColumn<QString>("error");    // or the FatalError text
        QTest::newRow("lower case word") << "" << "0000abcd" << "";
        // The doubled backslashes put the escapes into the command as text, so it is the simulator
        // that turns them into line-end or zero bytes.
        QTest::newRow("upper case kept") << "reply ABCD\\r\\n" << "ABCD" << "";
        // An empty line is a valid reply with empty text, so only the error column tells success
        // from failure.
        QTest::newRow("empty line") << "empty" << "" << "";
        QTest::newRow("ERR anywhere") << "err error 3" << ""
                                      << "The data received from host contains following error: error 3";
        QTest::newRow("Err any case") << "err Err" << ""
                                      << "The data received from host contains following error: Err";
        QTest::newRow("not hexadecimal") << "nonhex" << "" << corrupt;
        QTest::newRow("line feed inside") << "reply 12\\n34\\r\\n" << "" << corrupt;
        QTest::newRow("CR inside") << "reply 1\\r2\\r\\n" << "" << corrupt;
        QTest::newRow("zero byte") << "reply 12\\x0034\\r\\n" << "" << corrupt;
        // Bytes without a line end are reported as corrupt; the time-out text is kept for a board
        // that sends nothing, as in the last row.
        QTest::newRow("partial line") << "partial" << "" << corrupt;
        // With CR and LF this line is 64 bytes. The next row has only hexadecimal digits too, but
        // is refused for its length.
        QTest::newRow("62 characters, the longest reply")
            << "reply " + QString(62, '7') + "\\r\\n" << QString(62, '7') << "";
        QTest::newRow("100 digits") << "reply " + QString(100, '7') + "\\r\\n" << "" << corrupt;
        QTest::newRow("silence") << "silent" << "" << timedOut;
    }
    void readReply()
    {
        QFETCH(QString, fault);
        QFETCH(QString, result);
        QFETCH(QString, error);
        Host::replyTimeout = 300; // the real 5 s wait has a test of its own
        sim->setWord(0x1a0, 0xabcd);
        // An empty fault means a plain read. "once" and the address limit the fault to this one
        // read, so the read at the end gets a normal reply.
        if (!fault.isEmpty())
            sim->control("fault " + fault + " addr=1a0 once");
        // Stays empty if read() throws, which matches the empty result column of the error rows.
        QString got;
        const QString thrown = fatalOf([&] { got = host()->read(QStringLiteral("1a0")); });
        QCOMPARE(thrown, error);
        QCOMPARE(got, result);
        // One request only, whatever came back: a bad reply isn't retried.
        QCOMPARE(sim->frames(), QStringList{QStringLiteral("r 000001a0")});
        QVERIFY(!seen.isEmpty());
        QCOMPARE(seen[0].cls, QStringLiteral("CommandInfo"));
        QCOMPARE(seen[0].text, QStringLiteral("Host.read(\"1a0\");"));
        if (error.isEmpty()) {
            QCOMPARE(texts(QStringLiteral("DecodeInfo")),
                     QStringList{"Host.read Addr=000001a0 Data=" + result});
        } else {
            // The error is the last message, and no DecodeInfo is reported for a read that failed.
            QCOMPARE(seen.last().cls, QStringLiteral("FatalError"));
            QCOMPARE(seen.last().context, QStringLiteral("0:Host:read"));
            QCOMPARE(seen.last().text, error);
            QVERIFY(texts(QStringLiteral("DecodeInfo")).isEmpty());
        }
        // The link is still usable afterwards.
        Host::replyTimeout = Host::defaultReplyTimeout;
        sim->control(QStringLiteral("fault none"));
        // Must return the word set above. Leftovers of the bad reply, such as the 34 after an
        // inner line feed, must not be taken for the answer.
        QCOMPARE(host()->read(QStringLiteral("1a0")), QStringLiteral("0000abcd"));
    }

    void readTimesOutAfterFiveSeconds()
    {
        sim->control(QStringLiteral("fault silent once"));
        QElapsedTimer clock;
        clock.start();
        // init() has restored the default time-out, so this measures the real wait.
        QCOMPARE(fatalOf([&] { host()->read(QStringLiteral("10")); }), timedOut);
        QVERIFY2(clock.elapsed() >= 4990 && clock.elapsed() < 6000,
                 qPrintable(QString::number(clock.elapsed())));
    }

    void staleReplyIsDiscarded()
    {
        Host::replyTimeout = 200;
        sim->setWord(0x10, 0x1111);
        sim->setWord(0x20, 0x2222);
        // The reply comes 400 ms after the request, twice the time-out, so the first read has
        // given up by then.
        sim->control(QStringLiteral("fault late 400 addr=10 once"));
        QCOMPARE(fatalOf([&] { host()->read(QStringLiteral("10")); }), timedOut);
        sim->sync(); // the late "00001111" line now waits on the line
        Host::replyTimeout = Host::defaultReplyTimeout;
        // Uses another address with another value: getting 00001111 here would show that the stale
        // line was taken.
        QCOMPARE(host()->read(QStringLiteral("20")), QStringLiteral("00002222"));
        QCOMPARE(host()->read(QStringLiteral("10")), QStringLiteral("00001111"));
    }

    // Lines nobody asked for (a log on the same UART, a board at another baud
    // rate) while the program is idle: 115200 baud's worth of short lines, then a
    // pty's full speed.
    void unaskedLinesWhileIdleKeepMemoryFlat()
    {
        sim->setWord(0x10, 0x1234);
        QTest::qWait(100);
        // Both growth figures are measured from this one point, so the second includes the first.
        const qint64 before = residentBytes();
        // A line is 8 digits plus CR and LF, 10 bytes. 1152 lines make 11520 bytes per second,
        // which is 115200 baud at 10 bits per byte.
        sim->control(QStringLiteral("stream 1152 deadbeef\\r\\n"));
        // Stops the stream however the function is left, so it can't run on into the next test.
        const auto stopping = qScopeGuard([&] { sim->control(QStringLiteral("stream 0")); });
        // qWait() runs the event loop, so the port goes on receiving although no call is active.
        QTest::qWait(30000);
        const qint64 atLineSpeed = residentBytes() - before;
        sim->control(QStringLiteral("stream full"));
        QTest::qWait(3000);
        const qint64 atFullSpeed = residentBytes() - before;
        // Taken while the stream is still running: this is what the port object holds unread, and
        // it has to stay bounded too.
        const qint64 waiting = Host::infoStore->port->bytesAvailable();
        sim->control(QStringLiteral("stream 0"));
        // Lets the lines already sent drain before the final read.
        QTest::qWait(200);
        sim->sync();
        QVERIFY2(atLineSpeed < 4 * MB, qPrintable(QString::number(atLineSpeed)));
        QVERIFY2(atFullSpeed < 8 * MB, qPrintable(QString::number(atFullSpeed)));
        QVERIFY2(waiting < 64 * 1024, qPrintable(QString::number(waiting)));
        QCOMPARE(host()->read(QStringLiteral("10")), QStringLiteral("00001234"));
    }

    // Replies late as behind a USB serial adapter, and one past the time-out: no
    // read may take the reply of another.
    void lateReplyNeverAnswersALaterRead()
    {
        Host::replyTimeout = 500;
        sim->setWord(0x10, 0x1111);
        sim->setWord(0x20, 0x2222);
        sim->control(QStringLiteral("fault late 20"));
        // Due 100 ms after the 500 ms time-out, so it arrives while the loop below is already
        // reading.
        sim->control(QStringLiteral("fault late 600 addr=10 once"));
        QCOMPARE(fatalOf([&] { host()->read(QStringLiteral("10")); }), timedOut);
        QStringList wrong;
        int errors = 0;
        // Neighbouring reads use different addresses and values, starting with the one that did
        // not time out, so a reply shifted by one read shows as a wrong value.
        for (int i = 0; i < 40; ++i) {
            const QString address = i % 2 ? QStringLiteral("10") : QStringLiteral("20");
            const QString own = i % 2 ? QStringLiteral("00001111") : QStringLiteral("00002222");
            QString got;
            if (!fatalOf([&] { got = host()->read(address); }).isEmpty())
                ++errors;
            else if (got != own)
                wrong << address + "=" + got;
        }
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(' ')));
        QCOMPARE(errors, 0);
    }

    // A line far longer than any reply is corrupt at once: it is neither read
    // whole nor quoted. The wait for a quiet line ends even if the line never does.
    void overlongLine_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("stop");
        QTest::addColumn<QString>("nextRead"); // result of the read right after
        QTest::addColumn<QString>("nextError");
        // The fault is used up by the first read, so the read right after it already succeeds. The
        // ERR inside must not produce the "contains following error" text.
        QTest::newRow("1 MB line with ERR in it")
            << "fault reply ERR " + QString(int(MB), '7') + "\\r\\n addr=10 once" << "fault none"
            << "00001111" << "";
        // The stream goes on through the second read, which therefore fails as well; only the stop
        // command brings the link back.
        QTest::newRow("line without end") << "stream full 0123456789" << "stream 0" << "" << corrupt;
    }
    void overlongLine()
    {
        QFETCH(QString, start);
        QFETCH(QString, stop);
        QFETCH(QString, nextRead);
        QFETCH(QString, nextError);
        // Longer than both limits checked below, so a call that merely ran into this time-out
        // would fail them.
        Host::replyTimeout = 3000;
        sim->setWord(0x10, 0x1111);
        sim->control(start);
        // Also runs when a check fails, so neither the stream nor its remaining bytes reach the
        // next test.
        const auto stopping = qScopeGuard([&] {
            sim->control(stop);
            QTest::qWait(100); // what was sent leaves the line
        });
        const qint64 before = residentBytes();
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(fatalOf([&] { host()->read(QStringLiteral("10")); }), corrupt);
        QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
        // The 1 MB line must not be piled up in memory while it is being refused.
        const qint64 grown = residentBytes() - before;
        QVERIFY2(grown < 16 * MB, qPrintable(QString::number(grown)));

        clock.restart();
        QString got;
        QCOMPARE(fatalOf([&] { got = host()->read(QStringLiteral("10")); }), nextError);
        QCOMPARE(got, nextRead);
        // Below the 3000 ms time-out: the wait for a quiet line has its own end, even while bytes
        // keep coming.
        QVERIFY2(clock.elapsed() < 2500, qPrintable(QString::number(clock.elapsed())));

        sim->control(stop);
        // Read without a pause after the stop, so the link must recover by itself from what is
        // still on the line.
        QCOMPARE(host()->read(QStringLiteral("10")), QStringLiteral("00001111"));
        // Covers both reads: no error text may contain a piece of the long line.
        for (const QString& text : texts(QStringLiteral("FatalError")))
            QCOMPARE(text, corrupt);
    }

    void writeThatCannotLeaveIsAnError()
    {
        Host::replyTimeout = 100;
        // While the board doesn't read, the buffers in between fill up, and only then can a write
        // fail. The first writes therefore succeed.
        sim->control(QStringLiteral("stall 1500"));
        QString error;
        int sent = 0;
        // The limit ends the loop if no write ever fails; the comparison after it then reports the
        // empty error.
        while (sent < 20000 && error.isEmpty()) {
            ++sent;
            error = fatalOf([&] { host()->write(QStringLiteral("10"), QStringLiteral("1")); });
        }
        QCOMPARE(error, QStringLiteral("The data couldn't be sent to host"));
        QCOMPARE(seen.last().cls, QStringLiteral("FatalError"));
        QCOMPARE(seen.last().context, QStringLiteral("0:Host:write"));
        // A DecodeInfo follows only a write that went through, so the last of the sent calls has
        // none.
        QVERIFY(texts(QStringLiteral("DecodeInfo")).size() == sent - 1);
        // Once the board reads again, every frame arrives whole and in order.
        Host::replyTimeout = Host::defaultReplyTimeout;
        sim->setWord(0x30, 0x33);
        QCOMPARE(host()->read(QStringLiteral("30")), QStringLiteral("00000033"));
        QStringList expected;
        // Counts the failed write too: its frame had already been handed to the port and still
        // leaves whole. With 500 calls, 500 w frames precede the r frame.
        for (int i = 0; i < sent; ++i)
            expected << QStringLiteral("w 00000010 00000001");
        expected << QStringLiteral("r 00000030");
        QCOMPARE(sim->frames(), expected);
    }

    void portStates()
    {
        QCOMPARE(Host::getPort(), 1);
        host()->close();
        QCOMPARE(Host::getPort(), 0);
        host()->close(); // twice is harmless
        QCOMPARE(Host::getPort(), 0);
        // close() drops the shared connection record as well as the port.
        QVERIFY(Host::infoStore == nullptr);

        seen.clear();
        QCOMPARE(fatalOf([&] { host()->write(QStringLiteral("10"), QStringLiteral("1")); }), notFound);
        QCOMPARE(fatalOf([&] { host()->read(QStringLiteral("10")); }), notFound);
        // Each refused call reports two messages, the CommandInfo and then the FatalError, so the
        // errors are at 1 and 3.
        QCOMPARE(seen.size(), 4);
        QCOMPARE(seen[0].cls, QStringLiteral("CommandInfo"));
        QCOMPARE(seen[1].context, QStringLiteral("0:Host:write"));
        QCOMPARE(seen[2].cls, QStringLiteral("CommandInfo"));
        QCOMPARE(seen[3].context, QStringLiteral("0:Host:read"));

        QCOMPARE(fatalOf([&] { host()->openUART(QStringLiteral("/dev/no_such_tty"), "9600"); }),
                 notOpened);
        QCOMPARE(seen.last().context, QStringLiteral("0:Host:openUART"));
        QCOMPARE(Host::getPort(), 0);
        QCOMPARE(fatalOf([&] { host()->write(QStringLiteral("10"), QStringLiteral("1")); }), notFound);
        // None of the refused calls reached the board; init() had emptied the list.
        QVERIFY(sim->frames().isEmpty());
    }

    void reopenClosesTheOldPortFirst()
    {
        // The port stays locked while open: reopening it works only if the old one went.
        host()->openUART(sim->portPath(), QStringLiteral("9600"), QStringLiteral("16"),
                         QStringLiteral("16"));
        QCOMPARE(Host::getPort(), 1);
        sim->setWord(0x10, 0x5);
        // The 16-bit widths shape only what is sent; the reply is returned with the board's eight
        // digits.
        QCOMPARE(host()->read(QStringLiteral("10")), QStringLiteral("00000005"));
        host()->write(QStringLiteral("10"), QStringLiteral("6"));
        QCOMPARE(sim->frames().last(), QStringLiteral("w 0010 0006"));
        // clear() closes too.
        host()->openUART(sim->portPath(), QStringLiteral("9600"));
        host()->clear();
        QCOMPARE(Host::getPort(), 0);
    }

    void failedOpenKeepsTheWorkingLink()
    {
        sim->setWord(0x10, 0x5);
        // Kept to show that a failed open leaves the very same record in place rather than
        // building another.
        HostInfo* const record = Host::infoStore;
        QCOMPARE(fatalOf([&] { host()->openPCIe(QStringLiteral("/dev/no_such_zvo_pcie")); }),
                 QStringLiteral("PCIe driver open failure"));
        QCOMPARE(Host::getPort(), 1);
        QCOMPARE(Host::infoStore, record);
        QCOMPARE(host()->read(QStringLiteral("10")), QStringLiteral("00000005"));

        QCOMPARE(fatalOf([&] { host()->openUART(QStringLiteral("/dev/no_such_tty"), "9600"); }),
                 notOpened);
        QCOMPARE(Host::getPort(), 1);
        QCOMPARE(Host::infoStore, record);
        sim->clearFrames();
        QCOMPARE(host()->read(QStringLiteral("10")), QStringLiteral("00000005"));
        // The address still has eight digits, so the widths of the old link survived the failed
        // open as well.
        QCOMPARE(sim->frames(), QStringList{QStringLiteral("r 00000010")});
    }

    void classWideConnection()
    {
        // An inner Host, as a Register owns one, talks over the same port.
        Host inner(flCore->engine, 1, nullptr);
        sim->setWord(0x44, 0x4);
        QCOMPARE(inner.read(QStringLiteral("44")), QStringLiteral("00000004"));
        QCOMPARE(inner.read(QStringLiteral("1:45")), QStringLiteral("00000000"));
        sim->control(QStringLiteral("fault err once"));
        // fatalOf() returns only the text, and here the context matters.
        try {
            inner.read(QStringLiteral("44"));
            QFAIL("no error");
        } catch (const FatalError& e) {
            QCOMPARE(e.context, QStringLiteral("1:Host:read"));
        }
    }

    void fromScript()
    {
        // The script has to open the port itself.
        host()->close();
        sim->setWord(0x10, 0x7);
        flCore->evaluate("Host.openUART(\"" + sim->portPath()
                             + "\", \"115200\"); Host.write(\"20\", \"9\"); var v = Host.read(\"10\");",
                         QStringLiteral("<global>"));
        QCOMPARE(flCore->engine->globalObject().property("v").toString(), QStringLiteral("00000007"));
        // The script's "20" is read as hexadecimal, hence word 0x20.
        QCOMPARE(sim->word(0x20), 9u);
        sim->control(QStringLiteral("fault err ERR 7 once"));
        try {
            flCore->evaluate(QStringLiteral("Host.read(\"10\");"), QStringLiteral("<global>"));
            QFAIL("no script error");
        } catch (const ScriptError& e) {
            // A FatalError inside a script comes out as a ScriptError that puts the script name,
            // line and context in front of the original text.
            QCOMPARE(e.text,
                     QStringLiteral("Error in <global> (line 1). [0:Host:read] The data received "
                                    "from host contains following error: ERR 7"));
        }
        QCOMPARE(seen.last().cls, QStringLiteral("FatalError"));
    }
};

// Provides an event loop, which qWait() and the port need, without requiring a display.
QTEST_GUILESS_MAIN(HostUartTest)
#include "tst_host_uart.moc"
