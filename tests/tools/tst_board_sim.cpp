// board_sim over its real pseudo-terminal: frames, replies, transcript, fault
// modes, pacing, models, control channel and lifetime.

#include "board_sim_client.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSerialPort>
#include <QTemporaryDir>

#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Taken from a steady clock, so a wall clock that is set during a run cannot bend the time limits
// in the tests.
double msSince(Clock::time_point t)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// The slave side of the pty, opened like a serial port by plain POSIX calls.
class Port
{
public:
    // O_NOCTTY keeps the pty from becoming the test process's controlling terminal, and O_CLOEXEC
    // keeps the descriptor out of programs the process starts later.
    explicit Port(const QString& path) : fd_(::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_CLOEXEC))
    {
        // The destructor does not run for an object whose constructor throws, so close() is not
        // called with -1.
        if (fd_ < 0)
            throw std::runtime_error("cannot open " + path.toStdString());
    }
    ~Port() { ::close(fd_); }

    void send(const std::string& s)
    {
        // write() may take fewer bytes than offered; the loop goes on from `done` so that a long
        // burst still leaves whole.
        size_t done = 0;
        while (done < s.size()) {
            const ssize_t n = ::write(fd_, s.data() + done, s.size() - done);
            if (n <= 0)
                throw std::runtime_error("write failed");
            done += size_t(n);
        }
    }

    // What arrives within timeoutMs; once `want` bytes are there, only what
    // follows within a short quiet time.
    std::string receive(size_t want, int timeoutMs = 2000)
    {
        std::string got;
        const auto start = Clock::now();
        while (true) {
            // Below `want` the wait is what remains of the one overall deadline; from then on it
            // is 30 ms, counted afresh after each chunk. Surplus bytes are therefore returned too,
            // and an overlong reply fails the caller's comparison instead of leaking into the next
            // one.
            const int wait = got.size() >= want ? 30 : int(timeoutMs - msSince(start));
            pollfd p{fd_, POLLIN, 0};
            // A spent deadline has to be caught before the call, because a negative timeout makes
            // poll() wait without limit.
            if (wait <= 0 || ::poll(&p, 1, wait) <= 0)
                return got;
            char buf[256];
            const ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n <= 0)
                return got;
            got.append(buf, size_t(n));
        }
    }

    // Bytes up to and including "\r\n", or what came within timeoutMs.
    std::string line(int timeoutMs = 3000)
    {
        std::string got;
        const auto start = Clock::now();
        // The size test comes first: with fewer than two bytes, size() - 2 would wrap around and
        // compare() would throw. A lone line feed does not end the line.
        while (got.size() < 2 || got.compare(got.size() - 2, 2, "\r\n") != 0) {
            pollfd p{fd_, POLLIN, 0};
            const int wait = int(timeoutMs - msSince(start));
            if (wait <= 0 || ::poll(&p, 1, wait) <= 0)
                break;
            // Taken one byte at a time, so whatever follows the line end stays in the pty for the
            // next call. Tests that expect two lines in a row rely on this.
            char c;
            if (::read(fd_, &c, 1) != 1)
                break;
            got += c;
        }
        return got;
    }

    // One read frame and its reply line; ms: the round trip.
    std::string read(const std::string& addr, double* ms = nullptr)
    {
        // The clock starts before the send, so ms covers both directions. Input is not drained
        // first: bytes left over from an earlier reply would be taken as this one.
        const auto start = Clock::now();
        send("r " + addr + "\r\n");
        const std::string r = line();
        if (ms)
            *ms = msSince(start);
        return r;
    }

private:
    int fd_;
};

QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& text)
{
    const QString path = dir.filePath(name);
    // Closed, and so flushed, when the function returns; a simulator started with the returned
    // path finds the complete text.
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size())
        throw std::runtime_error("cannot write " + path.toStdString());
    return path;
}

} // namespace

TEST(BoardSim, WritesStoreAndReadsAnswerPaddedWords)
{
    QTemporaryDir dir;
    // Addresses and values in the file are hexadecimal and need no padding: "1a0 5" is later read
    // as 00000005.
    const QString mem = writeFile(dir, "mem.txt", "# comment\n10 abcd\n\n1a0 5   # trailing comment\n");
    BoardSim sim({"--memory", mem});
    Port port(sim.portPath());

    EXPECT_EQ(port.read("00000010"), "0000abcd\r\n");
    EXPECT_EQ(port.read("000001a0"), "00000005\r\n");
    EXPECT_EQ(port.read("00000999"), "00000000\r\n");  // never written
    // A write frame gets no reply. If one were sent, the next read() would return it and fail.
    port.send("w 000001a0 00000007\r\n");
    EXPECT_EQ(port.read("000001a0"), "00000007\r\n");
    // Longer texts than the width are taken as they are.
    port.send("w 000000020 123456789\r\n");
    // The nine digits 123456789 come back as 23456789, the low 32 bits, and 000000020 names the
    // same word as 20.
    EXPECT_EQ(port.read("20"), "23456789\r\n");
    // A read frame whose address is not hexadecimal is answered "ERR".
    EXPECT_EQ(port.read("00000x1F"), "ERR\r\n");

    // The client's calls and the serial line work on one store: word() sees the 7 written by a
    // frame, and the line sees what setWord() puts in.
    EXPECT_EQ(sim.word(0x1a0), 7u);
    sim.setWord(0x30, 0xdeadbeef);
    EXPECT_EQ(port.read("00000030"), "deadbeef\r\n");
}

TEST(BoardSim, ReplyWidthAndCase)
{
    // The width is given in bits and sets the least number of digits, four bits to a digit and
    // rounded down: 16 gives 4 digits, 10 gives 2, and 0 still gives one. A larger value such as
    // 12345 keeps all five digits.
    const struct { QStringList args; quint32 value; std::string reply; } cases[] = {
        {{}, 0xabcd, "0000abcd\r\n"},
        {{"--upper"}, 0xabcd, "0000ABCD\r\n"},
        {{"--data-width", "16"}, 5, "0005\r\n"},
        {{"--data-width", "10"}, 5, "05\r\n"},
        {{"--data-width", "16"}, 0x12345, "12345\r\n"},  // never cut
        {{"--data-width", "0"}, 0, "0\r\n"},
    };
    for (const auto& c : cases) {
        // The options are start arguments, so each row needs a simulator of its own.
        BoardSim sim(c.args);
        sim.setWord(0x10, c.value);
        Port port(sim.portPath());
        EXPECT_EQ(port.read("0010"), c.reply) << c.args.join(' ').toStdString();
    }
}

TEST(BoardSim, TranscriptKeepsEveryFrameInOrder)
{
    QTemporaryDir dir;
    const QString transcript = dir.filePath("frames.txt");
    BoardSim sim({"--transcript", transcript});
    Port port(sim.portPath());
    port.send("w 000001a0 00000005\r\n");
    EXPECT_EQ(port.read("000001a0"), "00000005\r\n");
    port.send("x 1\n");           // a bare line feed shows as \n
    port.send("w 1 2\r\r\n");     // a stray carriage return shows as \r
    port.send("\x01\\\r\n");      // other bytes escaped
    // A line feed ends a frame, and one carriage return right before it belongs to the line end.
    // So "w 1 2\r\r\n" keeps one \r in its entry. The backslash is doubled, which keeps a sent
    // backslash apart from an escape.
    const QStringList expected = {"w 000001a0 00000005", "r 000001a0", "x 1\\n", "w 1 2\\r", "\\x01\\\\"};
    EXPECT_EQ(sim.frames(), expected);

    QFile f(transcript);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromLatin1(f.readAll()), expected.join('\n') + '\n');

    // Frames written without any reply are all there once frames() returns.
    sim.clearFrames();
    std::string burst;
    for (int i = 0; i < 50; ++i)
        burst += "w " + std::to_string(100 + i) + " 1\r\n";
    // Sent in one go and without replies, so nothing on the line tells when the 50 frames have
    // been handled; frames() has to do the waiting.
    port.send(burst);
    const QStringList after = sim.frames();
    ASSERT_EQ(after.size(), 50);
    EXPECT_EQ(after.first(), "w 100 1");
    EXPECT_EQ(after.last(), "w 149 1");
    // This count runs from the start of the program: 5 frames before clearFrames() and 50 after it
    // make 55.
    EXPECT_EQ(sim.control("frames"), "55");
}

TEST(BoardSim, FaultRepliesApplyOnceThenTheBoardRecovers)
{
    // The doubled backslashes reach the simulator as text such as \r or \x41, and it decodes them
    // itself. "partial" and "reply" add no line end of their own, while "stray" puts its text
    // before the normal reply.
    const struct { const char* fault; std::string reply; } cases[] = {
        {"err", "ERR\r\n"},
        {"err error 3", "error 3\r\n"},
        {"silent", ""},
        {"empty", "\r\n"},
        {"partial", "0000abcd"},
        {"partial 1234", "1234"},
        {"nonhex", "zzzzzzzz\r\n"},
        {"nonhex 12g4", "12g4\r\n"},
        {"reply ab\\rcd\\r\\n\\x41", "ab\rcd\r\nA"},
        {"stray 0 log line\\r\\n", "log line\r\n0000abcd\r\n"},
    };
    BoardSim sim;
    sim.setWord(0x10, 0xabcd);
    Port port(sim.portPath());
    for (const auto& c : cases) {
        sim.control(QString("fault %1 once").arg(c.fault));
        port.send("r 00000010\r\n");
        // For "silent" the wanted size is 1, not 0: with 0 the quiet time would start at once and
        // only 30 ms would be watched instead of 150.
        EXPECT_EQ(port.receive(c.reply.empty() ? 1 : c.reply.size(), c.reply.empty() ? 150 : 2000), c.reply)
            << c.fault;
        // This read shows both that "once" is used up and that no bytes of the fault are left in
        // the line.
        EXPECT_EQ(port.read("00000010"), "0000abcd\r\n") << "after " << c.fault;
    }
}

TEST(BoardSim, FaultsByAddressAndByCount)
{
    BoardSim sim;
    sim.setWord(0x10, 1);
    sim.setWord(0x20, 2);
    Port port(sim.portPath());

    // "The second word fails": only the 2nd read of 20.
    sim.control("fault err addr=20 nth=2");
    // Reads of 10 do not count towards nth, so the failing read is the fourth frame but the second
    // one of 20.
    EXPECT_EQ(port.read("10"), "00000001\r\n");
    EXPECT_EQ(port.read("20"), "00000002\r\n");
    EXPECT_EQ(port.read("10"), "00000001\r\n");
    EXPECT_EQ(port.read("20"), "ERR\r\n");
    EXPECT_EQ(port.read("20"), "00000002\r\n");

    // times=N, and the address rule before the rule for every address.
    sim.control("fault empty times=2");
    sim.control("fault err addr=10");
    EXPECT_EQ(port.read("10"), "ERR\r\n");
    EXPECT_EQ(port.read("20"), "\r\n");
    EXPECT_EQ(port.read("20"), "\r\n");  // the read of 10 was the address rule's
    EXPECT_EQ(port.read("20"), "00000002\r\n");
    // The rule for 10 has no count, so it is still in force after the general rule has spent its
    // two times.
    EXPECT_EQ(port.read("10"), "ERR\r\n");
    sim.control("fault none addr=10");
    EXPECT_EQ(port.read("10"), "00000001\r\n");

    // Without an address or a count the fault hits reads of both addresses until "fault none"
    // takes it away.
    sim.control("fault err");
    EXPECT_EQ(port.read("10"), "ERR\r\n");
    EXPECT_EQ(port.read("20"), "ERR\r\n");
    sim.control("fault none");
    EXPECT_EQ(port.read("20"), "00000002\r\n");

    // A refused command comes back as an exception: an unknown fault, a "late" without its time,
    // and nth=0, since counting starts at 1.
    EXPECT_THROW(sim.control("fault bogus"), std::runtime_error);
    EXPECT_THROW(sim.control("fault late"), std::runtime_error);
    EXPECT_THROW(sim.control("fault err nth=0"), std::runtime_error);
}

TEST(BoardSim, LateReplyAndStalls)
{
    // The start option takes the same fault text as the control command.
    BoardSim sim({"--fault", "late 200 once"});
    sim.setWord(0x10, 0xabcd);
    Port port(sim.portPath());

    double ms = 0;
    EXPECT_EQ(port.read("10", &ms), "0000abcd\r\n");
    // The limits leave slack around the nominal 200 ms: 190 for timer rounding, and under 150 on
    // the next read to show that the delay is gone.
    EXPECT_GE(ms, 190);
    EXPECT_EQ(port.read("10", &ms), "0000abcd\r\n");
    EXPECT_LT(ms, 150);

    // A late reply goes out before the next frame is handled.
    sim.control("fault late 150 once");
    port.send("r 10\r\nr 10\r\n");
    EXPECT_EQ(port.receive(20, 2000), "0000abcd\r\n0000abcd\r\n");

    // Stall on a read: the line is not read meanwhile, then both are served.
    sim.control("fault stall 200 once");
    const auto start = Clock::now();
    port.send("r 10\r\n");
    // Gives the simulator time to take the first read and begin its stall before more frames
    // arrive. The first reply must still be abcd, because the write of 5 is queued behind it.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    port.send("w 10 5\r\nr 10\r\n");
    EXPECT_EQ(port.receive(20, 2000), "0000abcd\r\n00000005\r\n");
    EXPECT_GE(msSince(start), 190);

    // Stall now, from the control channel.
    sim.control("stall 200");
    EXPECT_EQ(port.read("10", &ms), "00000005\r\n");
    // Looser than the 190 above, as the stall is already running when read() starts its clock.
    EXPECT_GE(ms, 150);

    // A line nobody asked for at once, the reply late.
    sim.control("fault stray 150 x\\r\\n once");
    const auto strayStart = Clock::now();
    port.send("r 10\r\n");
    EXPECT_EQ(port.line(), "x\r\n");
    // The stray line must come well before the 150 ms are over, and the real reply only after
    // about that time, both measured from before the send.
    EXPECT_LT(msSince(strayStart), 100);
    EXPECT_EQ(port.line(), "00000005\r\n");
    EXPECT_GE(msSince(strayStart), 140);

    // sync() waits for a pending late reply.
    sim.control("fault late 200 once");
    port.send("r 10\r\n");
    const auto syncStart = Clock::now();
    sim.sync();
    // The delay begins with the frame, before this clock starts, hence 150 and not 200. After
    // sync() the reply is already out, so a short receive is enough.
    EXPECT_GE(msSince(syncStart), 150);
    EXPECT_EQ(port.receive(10, 100), "00000005\r\n");
}

TEST(BoardSim, StreamsLinesNobodyAskedFor)
{
    BoardSim sim;
    sim.setWord(0x10, 0xabcd);
    Port port(sim.portPath());
    // A size that is not reached, so receive() collects for its whole timeout.
    const size_t all = size_t(-1);

    sim.control("stream 100 log\\r\\n");
    port.send("r 10\r\n");
    const std::string got = port.receive(all, 500);
    // Whole lines, the reply between two of them.
    std::string lines = got;
    const size_t reply = lines.find("0000abcd\r\n");
    ASSERT_NE(reply, std::string::npos) << got;
    // With the ten reply characters cut out, only repeats of the five-character line may remain; a
    // tail cut off in mid-line would not match `expected`.
    lines.erase(reply, 10);
    std::string expected;
    while (expected.size() < lines.size())
        expected += "log\r\n";
    EXPECT_EQ(lines, expected);
    // 100 lines a second over 500 ms make about 50 lines; 25 to 60 leaves room for a loaded
    // machine.
    EXPECT_GE(lines.size() / 5, 25u);
    EXPECT_LE(lines.size() / 5, 60u);

    sim.control("stream 0");
    sim.sync();
    // Discards what was already on its way when the stream stopped; only after that does silence
    // prove anything.
    port.receive(all, 50);
    EXPECT_EQ(port.receive(1, 200), "");

    sim.control("stream full");
    EXPECT_GT(port.receive(all, 200).size(), 100000u);
    sim.control("stream 0");
    // The backlog has to be emptied first, or read() would return a stream line in place of the
    // reply.
    port.receive(all, 100);
    EXPECT_EQ(port.read("10"), "0000abcd\r\n");

    EXPECT_THROW(sim.control("stream -1"), std::runtime_error);
    EXPECT_THROW(sim.control("stream fast"), std::runtime_error);
}

TEST(BoardSim, AnswersFastWithoutPacing)
{
    BoardSim sim;
    Port port(sim.portPath());
    // Averaged over 300 round trips, so one slow wake-up does not decide the result, while a fixed
    // wait of 5 ms or more per frame would.
    const int n = 300;
    const auto start = Clock::now();
    for (int i = 0; i < n; ++i)
        ASSERT_EQ(port.read("10"), "00000000\r\n");
    EXPECT_LT(msSince(start) / n, 5.0) << "ms per round trip";
}

TEST(BoardSim, BaudPacingCostsTenBitsPerByte)
{
    BoardSim sim({"--baud", "9600"});
    Port port(sim.portPath());
    // 12 bytes out ("r 00000010\r\n") and 10 back: 22 bytes at 10/9600 s each.
    const int n = 10;
    // 22 bytes of 10 bits at 9600 baud take about 22.9 ms, so ten round trips take about 229 ms.
    // The factor 10000 is 10 bits times 1000 ms.
    const double expected = n * 22 * 10000.0 / 9600;
    const auto start = Clock::now();
    for (int i = 0; i < n; ++i)
        ASSERT_EQ(port.read("00000010"), "00000000\r\n");
    const double ms = msSince(start);
    EXPECT_GE(ms, expected * 0.9);
    EXPECT_LE(ms, expected * 3);  // loose: a loaded machine adds wake-up delays
}

TEST(BoardSim, CounterAndSineModels)
{
    QTemporaryDir dir;
    const QString mem = writeFile(dir, "mem.txt", "c 1000\n");
    BoardSim sim({"--memory", mem, "--model", "counter:c,1000", "--model", "sine:0x200,800,100,400"});
    Port port(sim.portPath());

    const quint32 a = std::stoul(port.read("c"), nullptr, 16);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const quint32 b = std::stoul(port.read("c"), nullptr, 16);
    EXPECT_GE(a, 1000u);
    // The difference is unsigned, so a counter that ran backwards would wrap to a huge value and
    // break the upper limit. About 100 counts are expected for the 100 ms pause.
    EXPECT_GE(b - a, 50u);
    EXPECT_LE(b - a, 1000u);
    port.send("w c 5\r\n");  // a write sets the counter
    const quint32 c = std::stoul(port.read("c"), nullptr, 16);
    EXPECT_GE(c, 5u);
    EXPECT_LT(c, 500u);

    quint32 lo = 0xffffffff, hi = 0;
    // Thirty reads 15 ms apart span at least 450 ms. All values must lie in 0x800 plus or minus
    // 0x100, and they must differ by more than 0x80, so a constant word fails.
    for (int i = 0; i < 30; ++i) {
        const quint32 v = std::stoul(port.read("200"), nullptr, 16);
        lo = std::min(lo, v);
        hi = std::max(hi, v);
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
    EXPECT_GE(lo, 0x700u);
    EXPECT_LE(hi, 0x900u);
    EXPECT_GT(hi - lo, 0x80u);
    // Three reads and one write of c plus 30 reads of 200 make 34 frames.
    EXPECT_EQ(sim.control("frames").toInt(), 34);

    // Which words a model serves, and model commands routed by address.
    EXPECT_EQ(sim.control("modelled c"), "1");
    EXPECT_EQ(sim.control("modelled 10"), "0");
    EXPECT_THROW(sim.control("model c reset"), std::runtime_error);  // counters take no commands
    EXPECT_THROW(sim.control("model 10 reset"), std::runtime_error); // no model there
}

TEST(BoardSim, WorksWithQSerialPortThroughItsLink)
{
    QTemporaryDir dir;
    const QString link = dir.filePath("ttyBOARD");
    BoardSim sim({"--link", link});
    sim.setWord(0x1a0, 0xabcd);
    EXPECT_EQ(QFileInfo(link).symLinkTarget(), sim.portPath());

    QSerialPort serial(link);
    serial.setBaudRate(9600);
    ASSERT_TRUE(serial.open(QIODevice::ReadWrite)) << serial.errorString().toStdString();
    serial.write("w 00000010 00000005\r\nr 000001a0\r\n");
    // No event loop runs here, so the waitFor calls are what moves the data out and in.
    ASSERT_TRUE(serial.waitForBytesWritten(1000));
    QByteArray reply;
    // The reply may arrive in pieces. The loop ends at the line end, or when 2 s pass without new
    // data.
    while (!reply.endsWith("\r\n") && serial.waitForReadyRead(2000))
        reply += serial.readAll();
    EXPECT_EQ(reply, "0000abcd\r\n");
    EXPECT_EQ(sim.frames(), QStringList({"w 00000010 00000005", "r 000001a0"}));
    serial.close();

    // Reopen after close: the line stays up.
    ASSERT_TRUE(serial.open(QIODevice::ReadWrite));
    serial.write("r 00000010\r\n");
    ASSERT_TRUE(serial.waitForBytesWritten(1000));
    reply.clear();
    while (!reply.endsWith("\r\n") && serial.waitForReadyRead(2000))
        reply += serial.readAll();
    // The 5 written before the port was closed is still there, so the same simulator has gone on
    // running.
    EXPECT_EQ(reply, "00000005\r\n");
}

TEST(BoardSim, StartsCleanlyAndLeavesNothingBehind)
{
    QTemporaryDir dir;
    const QString link = dir.filePath("tty");
    const QString control = dir.filePath("ctl");
    QFile::link("/nonexistent", link);  // stale link of an earlier run: replaced
    {
        BoardSim sim({"--link", link, "--control", control});
        EXPECT_EQ(QFileInfo(link).symLinkTarget(), sim.portPath());
        EXPECT_TRUE(QFileInfo::exists(control));
        sim.stop();
        // Asks for the link itself: exists() follows links and would say false for a dangling one
        // that was left behind.
        EXPECT_FALSE(QFileInfo(link).isSymLink());
        EXPECT_FALSE(QFileInfo::exists(control));
        sim.stop();  // harmless
    }

    // Refusals: the program does not start.
    const QString regular = writeFile(dir, "regular", "keep me");
    const QString badMemory = writeFile(dir, "bad.txt", "10 xyz\n");
    // A regular file in the link's place is refused, unlike the stale link above. The other rows
    // are a bad or absent memory file, incomplete or unknown models, a fault without its time, a
    // baud rate of zero and an argument that is no option.
    const QStringList refused[] = {
        {"--link", regular},
        {"--memory", badMemory},
        {"--memory", dir.filePath("missing.txt")},
        {"--model", "counter"},
        {"--model", "nosuch:10"},
        {"--fault", "late"},
        {"--baud", "0"},
        {"stray"},
    };
    for (const QStringList& args : refused)
        EXPECT_THROW(BoardSim sim(args), std::runtime_error) << args.join(' ').toStdString();
    // The refused --link must leave the file as it was.
    QFile f(regular);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "keep me");
}

TEST(BoardSim, ExitsWithItsParent)
{
    QTemporaryDir dir;
    const QString link = dir.filePath("tty");
    // The shell starts board_sim, waits for its link and ends.
    const QString cmd = QString("sh -c '\"$0\" --exit-with-parent --link \"$1\" >/dev/null & "
                                "i=0; while [ ! -L \"$1\" ] && [ $i -lt 500 ]; do sleep 0.01; i=$((i+1)); done; [ -L \"$1\" ]' '%1' '%2'")
                            .arg(BoardSim::defaultProgram(), link);
    // The inner shell gets the program as $0 and the link as $1. It returns 0 only if the link
    // appeared within its 500 waits of 10 ms; a start that failed is thus not mistaken for a clean
    // exit below. Once system() returns, that shell, the parent, has ended.
    ASSERT_EQ(std::system(cmd.toLocal8Bit().constData()), 0);
    const auto start = Clock::now();
    // The link is removed on a clean exit, so its disappearance stands for the end of the orphaned
    // program; up to 3 s are allowed.
    while (QFileInfo(link).isSymLink() && msSince(start) < 3000)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(QFileInfo(link).isSymLink());
}

int main(int argc, char** argv)
{
    // Made before the tests run, since Qt's process and device classes expect an application
    // object.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
