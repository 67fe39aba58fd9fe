// Flash program, read and erase over a real pseudo-terminal against the
// simulated board's flash model (the demo's flash-update block at 2000).
#include "FpgaLibsCore.h"
#include "FpgaLibsFUP.h"
#include "FpgaLibsHost.h"
#include "FpgaLibsRegister.h"
#include "board_sim_client.h"
#include "demosource.h"
#include "fieldchanges.h"
#include "files.h"
#include "recordlog.h"
#include "smalldisk.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QScriptEngine>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>


using namespace FpgaLibs;
using testsupport::imageBytes;
using testsupport::readFile;
using testsupport::Seen;
using testsupport::thrownBy;
// Seen has to be a known metatype before data columns can hold it and QFETCH can fetch it, alone
// or in a QList. The macro must stand at global scope, outside the unnamed namespace below.
Q_DECLARE_METATYPE(testsupport::Seen)

namespace {

// Byte address of the flash-update block. The same 2000 is written out again in model(), in the
// simulator's start option, in the register tree of initTestCase() and in the fault addresses such
// as 2814, so a move has to change them together.
const quint32 Base = 0x2000;
const QString Path = QStringLiteral("Demo:Flash:Update");
using Words = QVector<quint32>;

// Text of one register read as the simulator logs it: the full address in eight lower-case hex
// digits. r(Address) is "r 00002004".
QString r(quint32 offset) { return QStringLiteral("r %1").arg(Base + offset, 8, 16, QLatin1Char('0')); }
// Text of one register write, address first and then the value, both padded to eight digits.
// w(Program, 1) is "w 00002008 00000001".
QString w(quint32 offset, quint32 value)
{
    return QStringLiteral("w %1 %2").arg(Base + offset, 8, 16, QLatin1Char('0')).arg(value, 8, 16, QLatin1Char('0'));
}
// Byte offsets from Base. The last two are windows of 256 words of 4 bytes, so word j of the read
// window is at RData + 4 * j: word 5 at 0x2814, word 250 at 0x2be8.
const quint32 Ready = 0x0, Address = 0x4, Program = 0x8, Read = 0xc, Erase = 0x10, WData = 0x400, RData = 0x800;

// The words of block b of an image as they reach the flash: a short last word
// and the rest of a last partial block are ff.
Words imageBlock(const QByteArray& image, int b)
{
    // Bytes go in from the highest offset down, so the first byte of the file ends up in the
    // lowest bits: 01 02 03 04 becomes 0x04030201. With 1502 bytes, word 119 of block 1 covers
    // bytes 1500 to 1503; the first two come from the image and the upper half is ffff.
    Words words(256);
    for (int j = 0; j < 256; ++j) {
        quint32 v = 0;
        for (int k = 3; k >= 0; --k) {
            const int at = b * 1024 + j * 4 + k;
            v = (v << 8) | (at < image.size() ? quint8(image.at(at)) : 0xffu);
        }
        words[j] = v;
    }
    return words;
}

// Rounds up to whole blocks: 1500 bytes give 2, 1024 give 1 and 0 give 0, which is why an empty
// image leads to no block at all.
int blockCount(qint64 bytes) { return int((bytes + 1023) / 1024); }

// The fewest frames: one ready read, then per block 258 writes and a poll of two reads.
QStringList programFrames(quint32 start, const QByteArray& image)
{
    // The tests compare this list as a whole, so it also pins the order: block address, the 256
    // data words, then the request that uses them. A block adds 260 frames, so a run of two blocks
    // is 1 + 2 * 260 = 521. Any extra poll read makes the comparison fail.
    QStringList f{r(Ready)};
    for (int b = 0; b < blockCount(image.size()); ++b) {
        f << w(Address, start + b);
        const Words words = imageBlock(image, b);
        for (int j = 0; j < 256; ++j)
            f << w(WData + 4 * j, words[j]);
        f << w(Program, 1) << r(Ready) << r(Ready);
    }
    return f;
}

QStringList readFrames(quint32 start, int blocks)
{
    // The window is read after the request has been polled as done, since before that it need not
    // hold the block asked for. With 0 blocks just the first ready read remains.
    QStringList f{r(Ready)};
    for (int b = 0; b < blocks; ++b) {
        f << w(Address, start + b) << w(Read, 1) << r(Ready) << r(Ready);
        for (int j = 0; j < 256; ++j)
            f << r(RData + 4 * j);
    }
    return f;
}

QStringList eraseFrames(quint32 start, int count)
{
    // One erase request covers 0x100 blocks, so the address moves in steps of 0x100: three from
    // 0x200 are sent as 200, 300 and 400. No data words are involved.
    QStringList f{r(Ready)};
    for (int i = 0; i < count; ++i)
        f << w(Address, start + 0x100 * i) << w(Erase, 1) << r(Ready) << r(Ready);
    return f;
}

// Progress and completion records carry no depth, class or method. shown() keeps them through its
// "-:" test.
Seen appInfo(const QString& text) { return {"AppInfo", "-:-:-", text}; }

// Serves as both the user id and the group id in AsUser and in the chown calls.
const uid_t Nobody = 65534;

// The effective user and group switched to id while it lives; as root the saved
// user lets the switch back.
struct AsUser
{
    // The group goes first: once the effective user is no longer root, the process may not switch
    // to a group of its choice. If either call fails, switched is false, and the destructor still
    // puts both back.
    explicit AsUser(uid_t id) : switched(::setegid(id) == 0 && ::seteuid(id) == 0) {}
    ~AsUser()
    {
        // Here the order is reversed, as root has to be regained before the group can be set.
        // Going on under the wrong user would spoil the tests that follow, so a failure ends the
        // program.
        if (::seteuid(0) != 0 || ::setegid(0) != 0)
            qFatal("cannot switch back to root");
    }
    // The constructor cannot report a failure by itself, so whoever makes an AsUser has to check
    // this before relying on the switch.
    const bool switched;
};

// The text of a link; empty for anything else.
QString linkText(const QString& path)
{
    // readlink() adds no terminating zero, so the text is taken by the returned length. A negative
    // result, as for a path that is no link, gives the empty string.
    char text[4096];
    const ssize_t n = ::readlink(QFile::encodeName(path).constData(), text, sizeof text);
    return n < 0 ? QString() : QFile::decodeName(QByteArray(text, int(n)));
}

} // namespace

// One Core, one simulated board and one open port serve the whole run, because setting them up is
// done once in initTestCase(). init() then brings the flash model, the FUP store, the record log
// and the frame log back to a known state before each test row. A typical test loads blocks
// through the simulator's control channel, calls flFUP, and compares three things: the records
// shown, the frames on the wire, and the flash or dump contents. The control channel stays out of
// the frame comparisons.
class FlashTest : public QObject
{
    Q_OBJECT
    Core* core = nullptr;
    // Control commands and the frame log go through this object; the code under test reaches the
    // same board through the port at portPath().
    std::unique_ptr<BoardSim> sim;
    // Its onRecord hook runs while an operation is still under way, which lets a test change a
    // file or close a pipe between the start record and the first data.
    std::unique_ptr<testsupport::RecordLog> log;
    // Shared by the tests of the run, so files left by one test are still there in the next. Tests
    // that care about earlier contents write them first.
    QTemporaryDir tmp;

    QString file(const QString& name) const { return tmp.filePath(name); }
    // Returns the full path, ready to hand to flFUP. The default name is overwritten by each call
    // that uses it. Tests also use this to plant old contents where a dump will go.
    QString writeImage(const QByteArray& bytes, const QString& name = "image.bin")
    {
        return testsupport::writeFile(file(name), bytes);
    }
    // Sends a command to the flash model at address 2000 and returns its answer as text.
    QString model(const QString& command) { return sim->control("model 2000 " + command); }
    Words flashBlock(quint32 block)
    {
        Words words;
        // The command takes the block number in hex, and the answer is a list of hex words parted
        // by spaces. Empty parts are skipped, so spaces at the ends add no stray zero words.
        for (const QString& t : model(QString("block %1").arg(block, 0, 16)).split(' ', Qt::SkipEmptyParts))
            words.append(t.toUInt(nullptr, 16));
        return words;
    }
    void loadBlock(quint32 block, const Words& words)
    {
        // Block number and words are sent in hex. A caller may give fewer than 256 words: erase()
        // gives one, enough to make the block count as written.
        QStringList t;
        for (quint32 v : words)
            t << QString::number(v, 16);
        model(QString("load %1 ").arg(block, 0, 16) + t.join(' '));
    }
    QStringList frames()
    {
        // Taking the frames also empties the simulator's list, so a second call reports what came
        // after the first. Tests use that to drop the traffic of an earlier run.
        const QStringList f = sim->frames();
        sim->clearFrames();
        return f;
    }
    // What the console shows: the top-level records, the progress records and every error.
    QList<Seen> shown() const
    {
        // A context reads depth:class:method. "0:FUP:read" and "-:-:-" pass by their start, while
        // a deeper one such as "1:Register:poll" passes only if its class ends in "Error". The
        // nested register calls of a normal run are thus left out of the comparisons.
        QList<Seen> out;
        for (const Seen& s : log->all())
            if (s.context.startsWith("0:") || s.context.startsWith("-:") || s.cls.endsWith("Error"))
                out.append(s);
        return out;
    }
    void call(const QStringList& a)
    {
        // The first entry picks the operation and the rest are its arguments in order: four for
        // program and erase, five for read. Any other first word ends up as erase, so a typing
        // error in a data row is not reported as such.
        if (a[0] == "program")
            flFUP->program(a[1], a[2], a[3], a[4]);
        else if (a[0] == "read")
            flFUP->read(a[1], a[2], a[3], a[4], a[5]);
        else
            flFUP->erase(a[1], a[2], a[3], a[4]);
    }

    // The call is refused with error before any board access; the dump file
    // stays as it was.
    void expectRefused(QStringList args, Seen error)
    {
        const QString big = file("big.bin");
        // Data rows are built without knowing the temporary folder, so they hold marks in angle
        // brackets that are turned into real paths here. The two-block image is 2048 zero bytes
        // and is written on each call, even when the row does not use it.
        QHash<QString, QString> paths{{"<2 blocks>", writeImage(QByteArray(2048, 0))}, {"<dump>", file("refused.bin")}, {"<4 GiB>", big}};
        if (args.contains("<4 GiB>")) {
            QFile f(big);
            QVERIFY(f.open(QIODevice::WriteOnly) && f.resize(qint64(1) << 32)); // sparse
        }
        // An argument that is no mark is its own default in the lookup and passes through
        // unchanged. The expected text gets the same replacement just below, as the message names
        // the file.
        for (QString& a : args)
            a = paths.value(a, a);
        error.text.replace("<4 GiB>", big);
        writeImage("old", "refused.bin");

        QCOMPARE(thrownBy([&] { call(args); }), error);
        // Exactly two records: the echo of the command and the error. A progress record here would
        // mean that the run had started before the arguments were checked.
        QCOMPARE(shown().size(), 2);
        QCOMPARE(shown().last(), error);
        QCOMPARE(frames(), QStringList());
        QCOMPARE(readFile(file("refused.bin")), QByteArray("old"));
        QFile::remove(big);
    }

private slots:
    // The order matters. The log is attached before the modules are created, and the simulator has
    // to run before openUART(), which needs its port path. A failed check here makes Qt Test skip
    // the test functions.
    void initTestCase()
    {
        QVERIFY(tmp.isValid());
        core = Core::setUp();
        log.reset(new testsupport::RecordLog(core));
        QVERIFY(core->create<Host>());
        QVERIFY(core->create<Register>());
        QVERIFY(core->create<FUP>());
        core->publish(flFUP);
        // The model has 4096 blocks, numbers 0 to fff. Block 1000 is therefore the first one past
        // the end, on which beyondCapacity() and the "second block" row depend.
        sim.reset(new BoardSim({"--model", "flash:2000,4096"}));
        flHost->openUART(sim->portPath(), "115200");

        // The first row of the tree places Demo:Flash at 0:2000 and the second hangs the
        // flash-update block below it at offset 0. The register names used under Path come from
        // the csv file in this set.
        QHash<QString, QString> files = testsupport::demoSourceFiles();
        flRegister->populate("Demo:Flash,0:2000\n" + Path + ",0,flash_update.csv", &files);
    }

    // Qt Test calls this before each test function and each data row. The hook goes first, since
    // it may hold references to locals of a test that has ended. unlock() comes before clear(),
    // which throws on a locked store, and clear() before insert(), which throws on an existing
    // key. The logs are emptied last, so nothing done here counts. Some tests leave a fault mode
    // set and rely on the model's reset.
    void init()
    {
        log->onRecord = nullptr;
        model("reset");
        flFUP->unlock();
        flFUP->clear();
        flFUP->insert("F", Path);
        log->clear();
        sim->clearFrames();
    }

    // ---- the flash model through board_sim (its own cases: tests/tools/tst_bus_models.cpp) ----

    // Words of the span outside the registers and windows are the board's memory.
    void flashModelSpanIsMemory()
    {
        // Offset 0x20 is past the last register at 0x10 and well before the write window at 0x400.
        sim->control("set 2020 9");
        QCOMPARE(sim->control("get 2020"), QString("00000009"));
    }

    // ---- store ---------------------------------------------------------

    void store()
    {
        // Blank rows and rows of spaces are skipped and fields after the second are ignored. A
        // carriage return is not trimmed: it stays part of the path, as the value "Q\r" below
        // shows.
        flFUP->clear();
        flFUP->populate("a,P,x,y\n\n  \nb,Q\r");
        QCOMPARE(FUP::infoStore.size(), 2);
        QCOMPARE(FUP::infoStore.value("a")->IntPath, QString("P"));
        QCOMPARE(FUP::infoStore.value("b")->IntPath, QString("Q\r"));

        // The second insert is refused and leaves the first value alone, which the next check
        // confirms with "P".
        QCOMPARE(thrownBy([] { flFUP->insert("a", "Z"); }),
                 (Seen{"InfoStoreKeyExistError", "0:FUP:insert",
                       "Input Key \"a\" already exists and cannot be entered again."}));
        QCOMPARE(FUP::infoStore.value("a")->IntPath, QString("P"));
        QCOMPARE(thrownBy([] { flFUP->remove("zz"); }),
                 (Seen{"MissingKeyError", "0:FUP:remove", "Input Key \"zz\" could not be found. Valid key should be entered."}));
        flFUP->remove("a");
        flFUP->clear();
        QVERIFY(FUP::infoStore.isEmpty());

        // A short row stops the loading there, naming the row.
        QCOMPARE(thrownBy([] { flFUP->populate("a,P\nb\nc,R"); }),
                 (Seen{"RuntimeError", "0:FUP:populate", "Row 2 of FUP/TREE.csv has too few fields: \"b\""}));
        // Loading is not undone on an error. Row 1 stays, row 2 fails, and "c" in row 3 is never
        // reached.
        QCOMPARE(FUP::infoStore.keys(), QStringList{"a"});
        // A duplicate key stops the loading in the same way: "c" came before it and is kept, "d"
        // came after and is missing.
        QCOMPARE(thrownBy([] { flFUP->populate("c,R\na,Q\nd,S"); }).cls, QString("InfoStoreKeyExistError"));
        QVERIFY(FUP::infoStore.contains("c") && !FUP::infoStore.contains("d"));
    }

    void lockIsClassWide()
    {
        // Must be made before lock(), because the constructor of a FUP clears the shared flag and
        // would undo the lock.
        FUP second(core->engine, 0, nullptr);
        flFUP->lock();
        const Seen locked{"InfoStoreLockError", "0:FUP:insert", "FUP database is locked. "};
        // The lock was set through flFUP, yet it stops another object, and clear() and remove() as
        // well as insert().
        QCOMPARE(thrownBy([&] { second.insert("x", "P"); }), locked);
        QCOMPARE(thrownBy([] { flFUP->clear(); }).cls, QString("InfoStoreLockError"));
        QCOMPARE(thrownBy([&] { second.remove("F"); }).cls, QString("InfoStoreLockError"));
        QVERIFY(FUP::infoStore.contains("F"));
        // Any new FUP clears the one flag.
        { FUP third(core->engine, 0, nullptr); }
        // flFUP was never unlocked by hand. Making and dropping the third object was enough for
        // this insert to pass.
        second.insert("x", "P");
        QVERIFY(FUP::infoStore.contains("x"));
    }

    // ---- program -------------------------------------------------------

    void program_data()
    {
        // The block address is hex text, with or without 0x: "10" means block 16. A progress
        // record comes at the first block and then every 100 blocks, so two-block rows expect one
        // record, while 250 blocks give three, for #1, #101 and #201. Block #101 from address 0 is
        // at 100, that is 0x64.
        QTest::addColumn<QByteArray>("image");
        QTest::addColumn<QString>("blk");
        QTest::addColumn<QStringList>("progress");

        QTest::newRow("2048 bytes at 10") << imageBytes(2048, 1) << "10" << QStringList{"Writing Block#1/2 @0x10"};
        QTest::newRow("1500 bytes: rest of the last block erased")
            << imageBytes(1500, 2) << "0" << QStringList{"Writing Block#1/2 @0x0"};
        QTest::newRow("1502 bytes: last word ff-padded")
            << imageBytes(1502, 3) << "7" << QStringList{"Writing Block#1/2 @0x7"};
        QTest::newRow("first word little-endian") << QByteArray("\x01\x02\x03\x04", 4) << "0x3"
                                                  << QStringList{"Writing Block#1/1 @0x3"};
        // An image without bytes is not an error: the expected run is the ready read and the
        // completion record, with no block written and no progress shown.
        QTest::newRow("empty image") << QByteArray() << "0" << QStringList{};
        QTest::newRow("250 blocks")
            << imageBytes(250 * 1024, 4) << "0"
            << QStringList{"Writing Block#1/250 @0x0", "Writing Block#101/250 @0x64", "Writing Block#201/250 @0xc8"};
    }

    void program()
    {
        QFETCH(QByteArray, image);
        QFETCH(QString, blk);
        QFETCH(QStringList, progress);
        const QString path = writeImage(image);
        flFUP->program("F", "G18", path, blk);

        // The echo repeats the arguments as they were passed, so "0x3" stays "0x3" here although
        // the progress record shows the parsed number.
        QList<Seen> expected{{"CommandInfo", "0:FUP:program", QString("FUP.program(\"F\", \"G18\", \"%1\", \"%2\");").arg(path, blk)}};
        for (const QString& p : progress)
            expected << appInfo(p);
        expected << appInfo("Program Operation Completed");
        QCOMPARE(shown(), expected);

        const quint32 start = blk.toUInt(nullptr, 16);
        // An exact match also means that the poll for each block ended at its second read.
        QCOMPARE(frames(), programFrames(start, image));
        for (int b = 0; b < blockCount(image.size()); ++b)
            QCOMPARE(flashBlock(start + b), imageBlock(image, b));
        // A literal value, worked out without imageBlock(), so a wrong byte order shared by that
        // helper and the code under test would still be caught.
        if (image.size() == 4)
            QCOMPARE(flashBlock(3).at(0), 0x04030201u);
    }

    void programAndsIntoTheBlock()
    {
        // Programming can clear bits but not set them, and program() does not erase first. Here
        // 0x0ff00ff0 is met by 3c bytes: 0f & 3c is 0c and f0 & 3c is 30, so the words must read
        // 0c300c30.
        loadBlock(5, Words(256, 0x0ff00ff0));
        flFUP->program("F", "G18", writeImage(QByteArray(1024, '\x3c')), "5");
        QCOMPARE(flashBlock(5), Words(256, 0x0ff00ff0 & 0x3c3c3c3c));
    }

    // ---- read ----------------------------------------------------------

    void read_data()
    {
        // The size is a decimal number of bytes, but the flash is read in whole blocks: 1500 bytes
        // and 1 byte are rounded up to 2 blocks and 1.
        QTest::addColumn<QString>("size");
        QTest::addColumn<int>("blocks");
        QTest::newRow("1500 bytes: two whole blocks") << "1500" << 2;
        QTest::newRow("1 byte: one block") << "1" << 1;
        QTest::newRow("0 bytes: empty dump") << "0" << 0;
    }

    void read()
    {
        QFETCH(QString, size);
        QFETCH(int, blocks);
        const QByteArray image = imageBytes(1500, 5);
        loadBlock(0x20, imageBlock(image, 0));
        loadBlock(0x21, imageBlock(image, 1));
        const QString dump = file("dump.bin");
        // Old contents show that the dump replaces the file, and for size 0 that a read without
        // blocks still leaves an empty file behind.
        writeImage("old contents", "dump.bin");
        flFUP->read("F", "G18", dump, "20", size);

        QList<Seen> expected{{"CommandInfo", "0:FUP:read", QString("FUP.read(\"F\", \"G18\", \"%1\", \"20\", \"%2\");").arg(dump, size)}};
        if (blocks)
            expected << appInfo(QString("Reading Block#1/%1 @0x20").arg(blocks));
        expected << appInfo("Read Operation Completed");
        QCOMPARE(shown(), expected);
        QCOMPARE(frames(), readFrames(0x20, blocks));

        // The dump is not cut to the size asked for. For 1500 bytes it has 2048: the image and
        // then 548 bytes of ff from the erased rest of the second block. left() reduces this to
        // 1024 or 0 bytes for the other rows.
        QByteArray want = image + QByteArray(2048 - 1500, '\xff');
        QCOMPARE(readFile(dump), want.left(blocks * 1024));
        // No second file with "dump" in its name may remain beside the finished one.
        QCOMPARE(QDir(tmp.path()).entryList(QDir::Files).filter("dump"), QStringList{"dump.bin"});
    }

    void readLittleEndian()
    {
        // The small value 0xab checks that zero bytes are written out too: it must give ab 00 00
        // 00, not a shorter entry.
        loadBlock(0, Words{0xab, 0x12345678});
        const QString dump = file("le.bin");
        flFUP->read("F", "G18", dump, "0", "8");
        QCOMPARE(readFile(dump).left(8), QByteArray("\xab\x00\x00\x00\x78\x56\x34\x12", 8));
    }

    // ---- erase ---------------------------------------------------------

    void erase_data()
    {
        QTest::addColumn<QString>("count");
        QTest::addColumn<QStringList>("progress");
        QTest::newRow("3 erase blocks from 200")
            << "3" << QStringList{"Erasing Block#1/3 @0x200", "Erasing Block#2/3 @0x300", "Erasing Block#3/3 @0x400"};
        QTest::newRow("none") << "0" << QStringList{};
    }

    void erase()
    {
        QFETCH(QString, count);
        QFETCH(QStringList, progress);
        // One word is enough to mark a block as written. 1ff and 500 lie just outside the erased
        // range 200 to 4ff; the others lie inside it, with 200 and 4ff on its two ends.
        for (quint32 b : {0x1ffu, 0x200u, 0x2ffu, 0x345u, 0x4ffu, 0x500u})
            loadBlock(b, Words{0});
        flFUP->erase("F", "G18", "200", count);

        QList<Seen> expected{{"CommandInfo", "0:FUP:erase", QString("FUP.erase(\"F\", \"G18\", \"200\", \"%1\");").arg(count)}};
        for (const QString& p : progress)
            expected << appInfo(p);
        expected << appInfo("Erase Operation Completed");
        QCOMPARE(shown(), expected);
        QCOMPARE(frames(), eraseFrames(0x200, count.toInt()));
        // The model lists the blocks that are not erased. After three erase requests the two
        // outside neighbours are left; after none, all six.
        QCOMPARE(model("blocks").trimmed(), count == "0" ? QString("1ff 200 2ff 345 4ff 500") : QString("1ff 500"));
    }

    // ---- the flash-update block failing --------------------------------

    void faults_data()
    {
        // A poll that runs out gives two records, first the timeout from Register one level down,
        // then the error of FUP itself. The second is the one the caller catches, so the list has
        // to be in that order.
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("op");
        QTest::addColumn<QList<Seen>>("errors"); // after the echo and the progress record
        QTest::addColumn<bool>("completes");

        const Seen pollTimeout{"TimeoutError", "1:Register:poll", "The expected register value couldn't be received"};
        QTest::newRow("not ready: program") << "fault not-ready" << "program"
                                            << QList<Seen>{{"CriticalError", "0:FUP:program", "Flash is not ready!!"}} << false;
        QTest::newRow("not ready: erase") << "fault not-ready" << "erase"
                                          << QList<Seen>{{"CriticalError", "0:FUP:erase", "Flash is not ready!!"}} << false;
        QTest::newRow("never done: program")
            << "fault never-done" << "program"
            << QList<Seen>{pollTimeout, {"CriticalError", "0:FUP:program", "Failed to recieve acknowledgement for FUP PROG request"}}
            << false;
        QTest::newRow("never done: read")
            << "fault never-done" << "read"
            << QList<Seen>{pollTimeout, {"CriticalError", "0:FUP:read", "Failed to recieve acknowledgement for FUP read request"}}
            << false;
        QTest::newRow("never done: erase") << "fault never-done" << "erase"
                                           << QList<Seen>{pollTimeout, {"CriticalError", "0:FUP:erase", "Flash timed out!!"}} << false;
        // Together with the 300 ms row below this brackets the time limit of the poll: 1500 ms
        // must be too long and 300 ms must still be waited out.
        QTest::newRow("ready back after 1500 ms")
            << "busy 1500" << "erase"
            << QList<Seen>{pollTimeout, {"CriticalError", "0:FUP:erase", "Flash timed out!!"}} << false;
        QTest::newRow("ready back after 300 ms") << "busy 300" << "program" << QList<Seen>{} << true;
        // A request the block never takes cannot be told from a done one.
        QTest::newRow("request not taken") << "fault not-taken" << "program" << QList<Seen>{} << true;
    }

    void faults()
    {
        // The row's operation is run on one block, then its records are peeled off from both ends
        // until just the errors are left to compare.
        QFETCH(QString, setup);
        QFETCH(QString, op);
        QFETCH(QList<Seen>, errors);
        QFETCH(bool, completes);
        model(setup);
        const QByteArray image = imageBytes(1024, 6);
        QStringList args{op, "F", "G18"};
        if (op == "program")
            args << writeImage(image) << "0";
        else if (op == "read")
            args << file("fault.bin") << "0" << "1024";
        else
            args << "0" << "1";
        const Seen thrown = thrownBy([&] { call(args); });

        // mid(1) drops the echo of the command.
        QList<Seen> got = shown().mid(1);
        // A block that is not ready is noticed before the run starts, so that fault alone has no
        // progress record to take off.
        const bool started = setup != "fault not-ready";
        if (started)
            QCOMPARE(got.takeFirst().cls, QString("AppInfo"));
        // An empty Seen stands for a call that threw nothing. The completion record is taken off
        // the end, so that got must then equal the empty error list.
        if (completes) {
            QCOMPARE(thrown, Seen());
            QCOMPARE(got.takeLast().cls, QString("AppInfo"));
        } else {
            QCOMPARE(thrown, errors.last());
        }
        QCOMPARE(got, errors);

        const QStringList f = frames();
        // The one ready read was enough to refuse: no address, data or request may have gone out.
        if (!started) {
            QCOMPARE(f, QStringList{r(Ready)});
            return;
        }
        // Nothing but ready reads after the request; many of them while it is busy.
        const int request = int(std::find_if(f.begin(), f.end(), [](const QString& s) {
                                    return s == w(Program, 1) || s == w(Read, 1) || s == w(Erase, 1);
                                }) - f.begin());
        QVERIFY(request < f.size());
        // What follows the request is counted as ready reads against the total. For a failed run
        // the two must agree, which shows that no data read and no further block was tried.
        const QStringList after = f.mid(request + 1);
        const int polls = after.count(r(Ready));
        // A busy block has to be asked again and again while it works. A run that looked twice and
        // gave up would pass the record checks of the 1500 ms row, but not this one.
        if (setup.startsWith("busy"))
            QVERIFY2(polls > 10, qPrintable(QString::number(polls)));
        if (!completes)
            QCOMPARE(polls, after.size());
        if (setup == "busy 300")
            QCOMPARE(flashBlock(0), imageBlock(image, 0));
        // The run reports completion and yet the block is still fully erased. This records a limit
        // of the ready flag and is no proof of a good write.
        if (setup == "fault not-taken")
            QCOMPARE(flashBlock(0), Words(256, 0xffffffff));
        model("fault none");
    }

    void beyondCapacity()
    {
        // Refused: never acknowledged, nothing programmed, ready again after the refusal.
        const QString image = writeImage(QByteArray(4, 0));
        // Block 1000 fits the address register, so FUP cannot tell that the flash ends before it.
        // The refusal is seen only as a request that is never acknowledged.
        QCOMPARE(thrownBy([&] { flFUP->program("F", "G18", image, "1000"); }).text,
                 QString("Failed to recieve acknowledgement for FUP PROG request"));
        QCOMPARE(model("state"), QString("refused"));
        QCOMPARE(model("blocks"), QString());

        // The fault mode of a block that hangs there: not ready until reset.
        model("reset");
        // In this mode the failure outlasts the call: the erase of block 0, a valid address, is
        // stopped at its first ready read.
        model("fault stuck-past-end");
        QCOMPARE(thrownBy([&] { flFUP->program("F", "G18", image, "1000"); }).text,
                 QString("Failed to recieve acknowledgement for FUP PROG request"));
        QCOMPARE(model("state"), QString("hung"));
        QCOMPARE(thrownBy([&] { flFUP->erase("F", "G18", "0", "1"); }).text, QString("Flash is not ready!!"));
    }

    // ---- refused before any board access --------------------------------

    void refused_data()
    {
        // Each row ends in expectRefused(), so it claims both an error text and that the board saw
        // no frame. Addresses are checked as hex and sizes or counts as decimal, each with its own
        // list of legal values.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<Seen>("error");
        const QString hex = "a hexadecimal number from 0 to FFFFFFFF";
        const QString dec = "a decimal number from 0 to 4294967295";
        auto illegal = [](const QString& v, const QString& legal, const QString& ctx) {
            return Seen{"IllegalArgumentError", ctx,
                        QString("Input argument \"%1\" has illegal value. Legal values are \"%2\".").arg(v, legal)};
        };
        const QString img2 = "<2 blocks>";
        // An empty text, one that is no number, and a negative number, put in turn into each
        // numeric argument of the three operations.
        for (const QString v : {"", "x", "-1"}) {
            QTest::addRow("program blk_addr \"%s\"", qPrintable(v))
                << QStringList{"program", "F", "G18", img2, v} << illegal(v, hex, "0:FUP:program");
            QTest::addRow("read blk_addr \"%s\"", qPrintable(v))
                << QStringList{"read", "F", "G18", "<dump>", v, "1"} << illegal(v, hex, "0:FUP:read");
            QTest::addRow("read rd_size \"%s\"", qPrintable(v))
                << QStringList{"read", "F", "G18", "<dump>", "0", v} << illegal(v, dec, "0:FUP:read");
            QTest::addRow("erase blk_addr \"%s\"", qPrintable(v))
                << QStringList{"erase", "F", "G18", v, "1"} << illegal(v, hex, "0:FUP:erase");
            QTest::addRow("erase block_count \"%s\"", qPrintable(v))
                << QStringList{"erase", "F", "G18", "0", v} << illegal(v, dec, "0:FUP:erase");
        }
        // The device type is compared with its case, so "g18" fails. This error carries no depth,
        // class or method, unlike the number errors above.
        QTest::newRow("device type g18") << QStringList{"erase", "F", "g18", "0", "1"} << illegal("g18", "G18", "-:-:-");
        QTest::newRow("program past ffffffff")
            << QStringList{"program", "F", "G18", img2, "FFFFFFFF"}
            << Seen{"RuntimeError", "0:FUP:program", "The run of 2 blocks from block address ffffffff goes beyond block address ffffffff"};
        // 3073 bytes are 3 * 1024 + 1, hence 4 blocks. From fffffffe the last would be at
        // 100000001, past 32 bits, where a plain sum would wrap round to block 1.
        QTest::newRow("read past ffffffff")
            << QStringList{"read", "F", "G18", "<dump>", "fffffffe", "3073"}
            << Seen{"RuntimeError", "0:FUP:read", "The run of 4 blocks from block address fffffffe goes beyond block address ffffffff"};
        // The count is in erase blocks of 0x100, so the second starts at ffffff01 + 100 =
        // 100000001. The start alone is legal.
        QTest::newRow("erase past ffffffff")
            << QStringList{"erase", "F", "G18", "ffffff01", "2"}
            << Seen{"RuntimeError", "0:FUP:erase", "The run of 2 blocks from block address ffffff01 goes beyond block address ffffffff"};
        // The marks are replaced by a real path in the arguments and in the expected text. The
        // limit is exact: the file has just 4294967296 bytes.
        QTest::newRow("image of 4 GiB")
            << QStringList{"program", "F", "G18", "<4 GiB>", "0"}
            << Seen{"RuntimeError", "0:FUP:program", "The image file <4 GiB> is 4 GiB or larger"};
        QTest::newRow("unknown interface")
            << QStringList{"read", "nope", "G18", "<dump>", "0", "1"}
            << Seen{"MissingKeyError", "0:FUP:read", "Input Key \"nope\" could not be found. Valid key should be entered."};
        QTest::newRow("read into an empty path")
            << QStringList{"read", "F", "G18", "", "0", "1024"}
            << Seen{"CriticalError", "0:FUP:read", "Unable to read from file  !!"};
    }

    void refused()
    {
        QFETCH(QStringList, args);
        QFETCH(Seen, error);
        expectRefused(args, error);
    }

    // Every block address of a run fits FLASH_BASE_ADDR, here of 16 bits.
    void blockAddressFitsItsField_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<Seen>("error");
        // For a start address that does not fit by itself. The legal range named in the text
        // follows the width of the register field instead of a fixed 32 bits.
        auto beyond = [](const char* fn, const QString& v) {
            return Seen{"IllegalArgumentError", QString("0:FUP:") + fn,
                        QString("Input argument \"%1\" has illegal value. Legal values are \"a hexadecimal number "
                                "from 0 to FFFF\".").arg(v)};
        };
        // For a start that fits while a later block of the run does not: fffe with 4 blocks ends
        // at 10001, and ff01 plus one erase step of 0x100 is 10001 as well.
        auto run = [](const char* fn, int blocks, const QString& start) {
            return Seen{"RuntimeError", QString("0:FUP:") + fn,
                        QString("The run of %1 blocks from block address %2 goes beyond block address ffff")
                            .arg(blocks).arg(start)};
        };
        QTest::newRow("program at 10000") << QStringList{"program", "F", "G18", "<2 blocks>", "10000"}
                                          << beyond("program", "10000");
        QTest::newRow("read at 10000") << QStringList{"read", "F", "G18", "<dump>", "10000", "1"}
                                       << beyond("read", "10000");
        QTest::newRow("erase at 10000") << QStringList{"erase", "F", "G18", "10000", "1"} << beyond("erase", "10000");
        QTest::newRow("program past ffff") << QStringList{"program", "F", "G18", "<2 blocks>", "ffff"}
                                           << run("program", 2, "ffff");
        QTest::newRow("read past ffff") << QStringList{"read", "F", "G18", "<dump>", "fffe", "3073"}
                                        << run("read", 4, "fffe");
        QTest::newRow("erase past ffff") << QStringList{"erase", "F", "G18", "ff01", "2"} << run("erase", 2, "ff01");
    }

    void blockAddressFitsItsField()
    {
        QFETCH(QStringList, args);
        QFETCH(Seen, error);
        testsupport::FieldChanges map;
        // Bit 15 as the top bit makes ffff the highest address. The change has to be in place
        // before the call, because FUP takes the limit from the register map.
        map.setMsb(Path + ":FLASH_BASE_ADDR", 15);
        expectRefused(args, error);
    }

    // ---- files ---------------------------------------------------------

    void shortImageReadIsAnError()
    {
        // A "%2" in the name stays as it is in the text.
        const QString path = writeImage(imageBytes(2048, 7), "short%2.bin");
        // The image shrinks once the run has started.
        log->onRecord = [&](const Seen& s) {
            // By the time of this record the size has been taken as 2048 bytes and two blocks are
            // planned. Cutting the file to 100 bytes then makes the very first block come up
            // short.
            if (s.text.startsWith("Writing Block#1"))
                QFile::resize(path, 100);
        };
        const Seen thrown = thrownBy([&] { flFUP->program("F", "G18", path, "0"); });
        QCOMPARE(thrown, (Seen{"CriticalError", "0:FUP:program", "Unable to read the image file " + path + " at byte 100 !!"}));
        // The block is read from the file before its address is sent, so a short image leaves the
        // flash as it was.
        QCOMPARE(frames(), QStringList{r(Ready)});
        QCOMPARE(model("blocks"), QString());
    }

    void unreadableImage()
    {
        // No file of this name is created, so the open fails, and it does so before the ready
        // read.
        const QString path = file("none.bin");
        QCOMPARE(thrownBy([&] { flFUP->program("F", "G18", path, "0"); }),
                 (Seen{"CriticalError", "0:FUP:program", "Unable to write to file " + path + " !!"}));
        QCOMPARE(frames(), QStringList());
    }

    void nonHexValueIsAnError()
    {
        // A write-only data field reads as a marker, not a number.
        const QString field = Path + ":FLASH_RDATA_3";
        testsupport::FieldChanges map;
        map.setType(field, "W/O");
        const QString dump = file("nonhex.bin");
        writeImage("old", "nonhex.bin");
        const Seen thrown = thrownBy([&] { flFUP->read("F", "G18", dump, "0", "1024"); });
        // Put back before the checks, because a failed QCOMPARE leaves the function at once.
        map.restore();
        QCOMPARE(thrown, (Seen{"RuntimeError", "0:FUP:read",
                               "The value \"REGISTER_WRITE_ONLY_WARN\" read from " + field + " is not a hexadecimal number"}));
        const QStringList f = frames();
        // One ready read, then address, request and two polls, then words 0, 1 and 2. The read
        // stops at word 3 without asking the board for it. The old file is still whole, although
        // three words had already arrived.
        QCOMPARE(f, readFrames(0, 1).mid(0, 1 + 4 + 3)); // ready, request and poll, data 0 to 2
        QCOMPARE(readFile(dump), QByteArray("old"));
        QVERIFY(!shown().contains(appInfo("Read Operation Completed")));
    }

    // A word wider than the data width ends the read: it is not cut to its last digits.
    void tooWideWordFailsTheRead()
    {
        loadBlock(1, imageBlock(imageBytes(1024, 9), 0));
        // 2814 is 2000 + 800 + 4 * 5. The reply has nine hex digits; keeping the last eight would
        // give ffffffff, a plausible value for erased flash, and the fault would go unnoticed.
        sim->control("fault reply 1ffffffff\\r\\n addr=2814 once"); // read window word 5
        const QString dump = file("wide.bin");
        const Seen thrown = thrownBy([&] { flFUP->read("F", "G18", dump, "1", "1024"); });
        // Should the read complete after all, the message shows bytes 20 to 23 of the dump, which
        // are word 5.
        QVERIFY2(!shown().contains(appInfo("Read Operation Completed")), readFile(dump).mid(20, 4).toHex().constData());
        QCOMPARE(thrown, (Seen{"RuntimeError", "1:Register:read",
                               "The board returned \"1ffffffff\", wider than the data width of 32 bits, for the register word at 0:2814"}));
    }

    // One line nobody asked for (a board's counter, wider than a word) while the
    // read of window word 250 of the last of 4 blocks waits, behind a USB serial
    // adapter that answers 1 ms late: the read fails rather than complete with
    // shifted words, and the link is in step afterwards.
    void strayLineDuringARead()
    {
        const QByteArray image = imageBytes(4096, 10);
        for (int b = 0; b < 4; ++b)
            loadBlock(0x30 + b, imageBlock(image, b));
        sim->control("fault late 1");
        // 2be8 is 2000 + 800 + 4 * 250. That address is read once per block, so the fourth read
        // belongs to the last of the four blocks.
        sim->control("fault stray 1 123456789\\r\\n addr=2be8 nth=4");
        // The checks below can leave the function early, and the line faults must not reach the
        // next test.
        const auto restore = qScopeGuard([&] { sim->control("fault none"); });
        const QString dump = file("stray.bin");
        const Seen thrown = thrownBy([&] { flFUP->read("F", "G18", dump, "30", "4096"); });
        // A stray line taken as an answer would shift the replies after it by one. If the read
        // claims success, the differing words are listed by index to show where the shift began.
        if (shown().contains(appInfo("Read Operation Completed"))) {
            const QByteArray got = readFile(dump);
            QStringList wrong;
            for (int at = 0; at < image.size(); at += 4)
                if (got.mid(at, 4) != image.mid(at, 4))
                    wrong << QString::number(at / 4);
            QFAIL(qPrintable("completed with wrong words " + wrong.join(' ')));
        }
        // The line alone is too wide; taken with the reply behind it, corrupt.
        const QStringList errors{
            "The board returned \"123456789\", wider than the data width of 32 bits, for the register word at 0:2be8",
            "The data received from host is corrupt"};
        QVERIFY2(errors.contains(thrown.text), qPrintable(thrown.text));
        sim->control("fault none");
        sim->control("set 2020 9");
        // A reply still waiting in the link would be returned here in place of the 9 just stored.
        QCOMPARE(flHost->read("2020"), QString("00000009"));
    }

    void failedDumpIsAnError()
    {
        // The dump cannot take the place of file_path once the run is done.
        const QString dump = file("taken");
        // A folder appears under the dump's name after the read has started, so the name was free
        // at the first checks and is taken at the end.
        log->onRecord = [&](const Seen& s) {
            if (s.text.startsWith("Reading Block#1"))
                QDir(tmp.path()).mkdir("taken");
        };
        const Seen thrown = thrownBy([&] { flFUP->read("F", "G18", dump, "0", "1024"); });
        QCOMPARE(thrown.cls, QString("CriticalError"));
        // Only the start of the text is compared; what follows is the system's reason.
        QVERIFY2(thrown.text.startsWith("Unable to write the dump file " + dump), qPrintable(thrown.text));
        QVERIFY(!shown().contains(appInfo("Read Operation Completed")));
        QVERIFY(QFileInfo(dump).isDir());
        QDir(tmp.path()).rmdir("taken");

        // A folder that does not exist is found out at the start and has a different text from a
        // dump that fails at the end.
        QCOMPARE(thrownBy([&] { flFUP->read("F", "G18", tmp.path() + "/no/such/dir/d.bin", "0", "1"); }).text,
                 "Unable to read from file " + tmp.path() + "/no/such/dir/d.bin !!");
    }

    // A device node is written in place, never replaced; a failed write is the read's error.
    void dumpIntoDeviceNode_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("throughLink");
        QTest::addColumn<QString>("error"); // "%1": the dump path
        QTest::newRow("null") << "null" << false << "";
        QTest::newRow("link to null") << "null" << true << "";
        QTest::newRow("full: no space") << "full" << false << "Unable to write the dump file %1: No space left on device !!";
    }

    void dumpIntoDeviceNode()
    {
        if (geteuid() != 0)
            QSKIP("making device nodes needs root");
        QFETCH(QString, name);
        QFETCH(bool, throughLink);
        QFETCH(QString, error);
        QTemporaryDir dir;
        const QString node = dir.filePath(name);
        // On Linux, 1:7 is the device that reports a full disk on every write and 1:3 the one that
        // swallows what it is given. The nodes are made in the test's own folder, so a dump that
        // replaced its target would not touch those under /dev.
        const dev_t device = name == "full" ? makedev(1, 7) : makedev(1, 3);
        QVERIFY(::mknod(QFile::encodeName(node).constData(), S_IFCHR | 0600, device) == 0);
        const QString dump = throughLink ? dir.filePath("link") : node;
        if (throughLink)
            QVERIFY(QFile::link(node, dump));

        const Seen thrown = thrownBy([&] { flFUP->read("F", "G18", dump, "0", "1024"); });
        const Seen expected = error.isEmpty() ? Seen{} : Seen{"CriticalError", "0:FUP:read", error.arg(dump)};
        QCOMPARE(thrown, expected);
        QCOMPARE(shown().contains(appInfo("Read Operation Completed")), error.isEmpty());
        // Holds for the full device as well: the block was read completely, and the error came
        // from writing it out.
        QCOMPARE(frames(), readFrames(0, 1));
        struct stat st {};
        // The node must still be a character device with the same number, and a link to it still a
        // link. Counting the entries finds a temporary file left beside them.
        QVERIFY(::stat(QFile::encodeName(node).constData(), &st) == 0);
        QVERIFY(S_ISCHR(st.st_mode));
        QCOMPARE(st.st_rdev, device);
        QCOMPARE(QFileInfo(dump).isSymLink(), throughLink);
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size(),
                 throughLink ? 2 : 1);
    }

    // A link that cannot be resolved is the read's error and stays as it was; a
    // link to a missing file gets its file where it points.
    void dumpOntoLink_data()
    {
        QTest::addColumn<QString>("target"); // of the link "dump"; "loop" links back to "dump"
        QTest::addColumn<bool>("completes");
        QTest::newRow("link loop") << "loop" << false;
        QTest::newRow("link through a regular file") << "plain/dump.bin" << false;
        QTest::newRow("link to a missing file") << "missing.bin" << true;
    }

    void dumpOntoLink()
    {
        QFETCH(QString, target);
        QFETCH(bool, completes);
        QTemporaryDir dir;
        const QString dump = dir.filePath("dump");
        // Link targets are relative, so they are resolved from the folder that holds the link.
        // "loop" is made for each row, but matters only where "dump" points to it and the two lead
        // to each other.
        QVERIFY(QFile::link(target, dump));
        QVERIFY(QFile::link("dump", dir.filePath("loop")));
        testsupport::writeFile(dir.filePath("plain"), "plain");

        const Seen thrown = thrownBy([&] { flFUP->read("F", "G18", dump, "0", "1024"); });
        if (completes) {
            QCOMPARE(thrown, Seen{});
            QCOMPARE(readFile(dir.filePath(target)).size(), 1024);
            QCOMPARE(frames(), readFrames(0, 1));
        } else {
            // A target that cannot be resolved is refused before the first frame, so no flash is
            // read for a dump that has nowhere to go.
            QCOMPARE(thrown, (Seen{"CriticalError", "0:FUP:read", "Unable to read from file " + dump + " !!"}));
            QCOMPARE(frames(), QStringList());
        }
        QCOMPARE(shown().contains(appInfo("Read Operation Completed")), completes);
        // In both cases the link itself must survive. A dump that replaced the link by a file
        // would have no link target here.
        QCOMPARE(QFileInfo(dump).symLinkTarget(), QFileInfo(dir.filePath(target)).absoluteFilePath());
        QCOMPARE(readFile(dir.filePath("plain")), QByteArray("plain"));
    }

    // The dump goes where the system resolves the link, here through the folder
    // link s and "..": d/a/x.bin, never the unrelated d/x.bin; the links stay.
    void dumpThroughFolderLink_data()
    {
        QTest::addColumn<QString>("target"); // of the link "dump"
        QTest::addColumn<bool>("exists");    // a/x.bin before the read
        QTest::newRow("new file") << "s/../x.bin" << false;
        QTest::newRow("existing file") << "s/../x.bin" << true;
        QTest::newRow("link to a link to a new file") << "s/../hop" << false;
    }

    void dumpThroughFolderLink()
    {
        QFETCH(QString, target);
        QFETCH(bool, exists);
        const QByteArray image = imageBytes(1024, 12);
        loadBlock(0, imageBlock(image, 0));
        QTemporaryDir d;
        QVERIFY(QDir(d.path()).mkpath("a/b"));
        // s leads to a/b, so the system takes "s/.." as a. Shortening "s/../x.bin" as text would
        // give x.bin in the top folder, the unrelated file planted below.
        QVERIFY(QFile::link("a/b", d.filePath("s")));
        QVERIFY(QFile::link("../s/../x.bin", d.filePath("a/hop"))); // d/a/../s/.. is d/a
        QVERIFY(QFile::link(target, d.filePath("dump")));
        testsupport::writeFile(d.filePath("x.bin"), "unrelated");
        if (exists)
            testsupport::writeFile(d.filePath("a/x.bin"), "old");

        QCOMPARE(thrownBy([&] { flFUP->read("F", "G18", d.filePath("dump"), "0", "1024"); }), Seen{});
        QCOMPARE(readFile(d.filePath("x.bin")), QByteArray("unrelated"));
        QCOMPARE(readFile(d.filePath("a/x.bin")), image);
        // The raw link texts are compared, since a link rewritten to its resolved target would
        // still lead to the right file.
        QCOMPARE(linkText(d.filePath("dump")), target);
        QCOMPARE(linkText(d.filePath("a/hop")), QString("../s/../x.bin"));
        const auto entries = [&](const QString& sub) {
            return QDir(d.filePath(sub)).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
        };
        // The full listings rule out a stray temporary file in either folder, hidden ones
        // included.
        QCOMPARE(entries("."), (QStringList{"a", "dump", "s", "x.bin"}));
        QCOMPARE(entries("a"), (QStringList{"b", "hop", "x.bin"}));
    }

    // A FIFO is written in place: its reader gets the dump.
    void dumpIntoFifo()
    {
        const QByteArray image = imageBytes(2048, 11);
        loadBlock(3, imageBlock(image, 0));
        loadBlock(4, imageBlock(image, 1));
        QTemporaryDir dir;
        const QByteArray fifo = QFile::encodeName(dir.filePath("fifo"));
        QVERIFY(::mkfifo(fifo.constData(), 0600) == 0);
        // Opened first, so the writer finds a reader; the pipe holds the two blocks.
        const int reader = ::open(fifo.constData(), O_RDONLY | O_NONBLOCK);
        // Opening without blocking returns at once although no writer exists yet; a plain open
        // would wait for one in this same thread.
        QVERIFY(reader >= 0);
        flFUP->read("F", "G18", dir.filePath("fifo"), "3", "2048");
        // Larger than the 2048 bytes expected, so surplus data would show. A failed read returns
        // -1, which the check turns into an empty result that cannot match.
        QByteArray got(4096, '\0');
        const ssize_t n = ::read(reader, got.data(), got.size());
        ::close(reader);
        QCOMPARE(got.left(int(std::max<ssize_t>(n, 0))), image);
        QVERIFY(shown().contains(appInfo("Read Operation Completed")));
        struct stat st {};
        QVERIFY(::stat(fifo.constData(), &st) == 0);
        QVERIFY(S_ISFIFO(st.st_mode));

        // A reader that leaves mid-run: the write fails, the program goes on.
        log->clear();
        // This reader is closed from the hook at the first progress record, so the dump was opened
        // with a reader present and finds it gone when it writes. exchange() leaves -1 behind, so
        // the descriptor is not closed twice.
        int leaving = ::open(fifo.constData(), O_RDONLY | O_NONBLOCK);
        QVERIFY(leaving >= 0);
        log->onRecord = [&](const Seen& s) {
            if (s.text.startsWith("Reading Block#1"))
                ::close(std::exchange(leaving, -1));
        };
        const Seen thrown = thrownBy([&] { flFUP->read("F", "G18", dir.filePath("fifo"), "3", "2048"); });
        // A write to a pipe without a reader normally raises a signal that ends the process.
        // Getting this text at all shows that the failure came back as an error.
        QCOMPARE(thrown.text, QString("Unable to write the dump file %1: Broken pipe !!").arg(dir.filePath("fifo")));
        QVERIFY(!shown().contains(appInfo("Read Operation Completed")));

        // No reader at all: refused at the open, without waiting for one and before any frame.
        log->clear();
        // Drops the frames of the two runs above, so that the check at the end sees just the last
        // call.
        frames();
        QElapsedTimer clock;
        clock.start();
        const Seen noReader = thrownBy([&] { flFUP->read("F", "G18", dir.filePath("fifo"), "3", "2048"); });
        QCOMPARE(noReader.text, QString("Unable to read from file %1 !!").arg(dir.filePath("fifo")));
        // An ordinary open for writing would hang until a reader came; less than a second shows
        // that it did not wait.
        QVERIFY(clock.elapsed() < 1000);
        QCOMPARE(frames(), QStringList());
    }

    // A pipe under /dev/fd or /proc/self/fd is written in place: its link text
    // ("pipe:[N]") is no path to a file.
    void dumpIntoPipe_data()
    {
        QTest::addColumn<QString>("path"); // "%1": the pipe's write end
        QTest::newRow("/dev/fd") << "/dev/fd/%1";
        QTest::newRow("/proc/self/fd") << "/proc/self/fd/%1";
    }

    void dumpIntoPipe()
    {
        QFETCH(QString, path);
        const QByteArray image = imageBytes(2048, 13);
        loadBlock(3, imageBlock(image, 0));
        loadBlock(4, imageBlock(image, 1));
        int ends[2];
        QVERIFY(::pipe(ends) == 0);
        // The descriptor number is put into the path, so the dump is opened through this process's
        // own table of open files.
        const QString dump = path.arg(ends[1]);
        // Nobody reads while the dump is written. That works because the 2048 bytes fit into the
        // pipe's buffer; a much larger dump would block here.
        const Seen thrown = thrownBy([&] { flFUP->read("F", "G18", dump, "3", "2048"); });
        ::close(ends[1]);
        QByteArray got(4096, '\0');
        const ssize_t n = ::read(ends[0], got.data(), got.size());
        ::close(ends[0]);
        QCOMPARE(thrown.text, QString());
        QCOMPARE(got.left(int(std::max<ssize_t>(n, 0))), image);
        QVERIFY(shown().contains(appInfo("Read Operation Completed")));
    }

    // A file deleted while open, named by its descriptor: the dump goes to the
    // open file, not to a new file named by its link text ("dump.bin (deleted)").
    void dumpIntoDeletedFile_data() { dumpIntoPipe_data(); }

    void dumpIntoDeletedFile()
    {
        QFETCH(QString, path);
        const QByteArray image = imageBytes(2048, 16);
        loadBlock(3, imageBlock(image, 0));
        loadBlock(4, imageBlock(image, 1));
        QTemporaryDir dir;
        const QByteArray name =
            QFile::encodeName(testsupport::writeFile(dir.filePath("dump.bin"), QByteArray(3000, 'o')));
        // The two descriptors are opened separately, so the reader keeps its own position at the
        // start however far the file is written. Both are needed before unlink(), after which the
        // name is gone.
        const int writer = ::open(name.constData(), O_WRONLY);
        const int reader = ::open(name.constData(), O_RDONLY);
        QVERIFY(writer >= 0 && reader >= 0 && ::unlink(name.constData()) == 0);
        const Seen thrown = thrownBy([&] { flFUP->read("F", "G18", path.arg(writer), "3", "2048"); });
        ::close(writer);
        // The old contents were 3000 bytes and the dump has 2048. The larger buffer shows whether
        // the file was cut: otherwise 952 old bytes would follow.
        QByteArray got(8192, '\0');
        const ssize_t n = ::read(reader, got.data(), got.size());
        ::close(reader);
        QCOMPARE(thrown.text, QString());
        QCOMPARE(got.left(int(std::max<ssize_t>(n, 0))), image);
        QVERIFY(shown().contains(appInfo("Read Operation Completed")));
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList());
    }

    // A disk that fills during the read, in the last part of the dump or
    // before: the read fails with the system's reason, the earlier file stays
    // and no temporary file is left.
    void dumpOntoAFullDisk_data()
    {
        // 8192 and 32768 bytes are 8 and 32 blocks. The same error is expected whether the space
        // runs out at the end of the dump or well before it.
        QTest::addColumn<QString>("size");
        QTest::newRow("8 blocks: full in the last part") << "8192";
        QTest::newRow("32 blocks: full before") << "32768";
    }

    void dumpOntoAFullDisk()
    {
        if (geteuid() != 0)
            QSKIP("mounting a disk needs root");
        QFETCH(QString, size);
        QTemporaryDir dir;
        // Declared after dir, so it is destroyed first, before dir removes the folder that holds
        // the mount.
        const testsupport::SmallDisk disk(dir.filePath("disk"), 64 * 1024);
        QVERIFY(disk.isMounted());
        // Written before the disk is filled, so the earlier dump itself has its room.
        const QString dump = testsupport::writeFile(dir.filePath("disk/dump.bin"), "earlier dump");
        QVERIFY(disk.fill(4096));
        const Seen thrown = thrownBy([&] { flFUP->read("F", "G18", dump, "0", size); });
        QCOMPARE(thrown.text, "Unable to write the dump file " + dump + ": No space left on device !!");
        QCOMPARE(thrown.cls, QString("CriticalError"));
        QVERIFY(!shown().contains(appInfo("Read Operation Completed")));
        QCOMPARE(readFile(dump), QByteArray("earlier dump"));
        // Besides the dump there may be only the file that took up the space.
        QCOMPARE(QDir(dir.filePath("disk")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 (QStringList{"dump.bin", "fill"}));
    }

    void failedReadLeavesTheFile()
    {
        const QString dump = file("kept.bin");
        writeImage("kept", "kept.bin");
        // Not cleared here; the reset in init() has to undo it before the next row.
        model("fault not-ready");
        QCOMPARE(thrownBy([&] { flFUP->read("F", "G18", dump, "0", "1"); }).text, QString("Flash is not ready!!"));
        QCOMPARE(readFile(dump), QByteArray("kept"));
        QCOMPARE(QDir(tmp.path()).entryList(QDir::Files).filter("kept"), QStringList{"kept.bin"});
    }

    // A user who owns the dump file but not its folder: the folder takes no new
    // file, so the file is written in place. In the user's own folder it is
    // still replaced, and a failed read leaves it alone. In place, a read that
    // fails before its first block leaves the file alone too, one that fails
    // later leaves the blocks read before, and one of 0 bytes empties it.
    void dumpAsUserWithoutTheFolder_data()
    {
        // Two things vary: who owns the folder, which decides between replacing and writing in
        // place, and how the read goes. The expected contents and the inode check further down
        // follow from the two.
        QTest::addColumn<bool>("ownsFolder");
        QTest::addColumn<QString>("run"); // how the read goes; "": one block read whole
        QTest::newRow("folder of root") << false << "";
        QTest::newRow("own folder") << true << "";
        QTest::newRow("own folder, failed read") << true << "not ready";
        QTest::newRow("folder of root, 0 bytes") << false << "0 bytes";
        QTest::newRow("folder of root, not ready") << false << "not ready";
        QTest::newRow("folder of root, no such interface") << false << "no such interface";
        QTest::newRow("folder of root, no port open") << false << "no port";
        QTest::newRow("folder of root, fails at the second block") << false << "second block";
    }

    void dumpAsUserWithoutTheFolder()
    {
        if (geteuid() != 0)
            QSKIP("switching user needs root");
        QFETCH(bool, ownsFolder);
        QFETCH(QString, run);
        const QByteArray image = imageBytes(1024, 14);
        loadBlock(0, imageBlock(image, 0));
        // For the "second block" row: a read of 2 blocks from fff gets this one and then asks for
        // 1000, past the end of the flash.
        loadBlock(0xfff, imageBlock(image, 0)); // the flash's last block
        // At 3000 bytes it is longer than any dump here, so a file written in place but not cut
        // would keep old bytes at its end.
        const QByteArray old(3000, 'o');       // longer than the blocks read
        QString intf = "F", blk = "0", size = "1024";
        Seen expected;
        QByteArray content = image; // the file after the read
        if (run == "0 bytes") {
            size = "0";
            content = QByteArray();
        } else if (run == "not ready") {
            model("fault not-ready");
            expected = {"CriticalError", "0:FUP:read", "Flash is not ready!!"};
        } else if (run == "no such interface") {
            intf = "NoSuchFlash";
            expected = {"MissingKeyError", "0:FUP:read",
                        "Input Key \"NoSuchFlash\" could not be found. Valid key should be entered."};
        } else if (run == "no port") {
            // Depth 2, because FUP goes through Register to Host before the missing port is
            // noticed. By then the dump has been prepared, but no block has arrived.
            flHost->close();
            expected = {"FatalError", "2:Host:read",
                        "The communication port was not found. Make sure the port has been opened."};
        } else if (run == "second block") {
            blk = "fff";
            size = "2048";
            expected = {"CriticalError", "0:FUP:read", "Failed to recieve acknowledgement for FUP read request"};
        }
        const bool failed = !(expected == Seen{});
        // A failed read leaves the old bytes, except in one case: written in place with the first
        // block already stored. There content stays the 1024 bytes of image set above, with
        // nothing of the old file after them.
        if (failed && (ownsFolder || run != "second block"))
            content = old;
        // Later tests need the port, so it is opened again on each way out, failed checks
        // included.
        const auto reopen = qScopeGuard([&] {
            if (run == "no port")
                flHost->openUART(sim->portPath(), "115200");
        });
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir("folder"));
        const QByteArray folder = QFile::encodeName(dir.filePath("folder"));
        const QString dump = testsupport::writeFile(dir.filePath("folder/dump.bin"), old);
        const QByteArray dumpName = QFile::encodeName(dump);
        // A QTemporaryDir is open to its owner alone. Without the wider mode the other user could
        // not even reach the folder inside it.
        QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), 0755) == 0);
        QVERIFY(::chmod(folder.constData(), 0755) == 0 && ::chmod(dumpName.constData(), 0644) == 0);
        // Ownership of the file is given away in each row, that of the folder only in some. With
        // mode 0755 the user can then list root's folder but not create or rename anything in it.
        QVERIFY(::chown(dumpName.constData(), Nobody, Nobody) == 0);
        if (ownsFolder)
            QVERIFY(::chown(folder.constData(), Nobody, Nobody) == 0);
        struct stat before {};
        QVERIFY(::stat(dumpName.constData(), &before) == 0);

        Seen thrown;
        {
            // The inner braces end the switch before the checks below, which run as root again,
            // and also if the QVERIFY returns early.
            const AsUser nobody(Nobody);
            QVERIFY(nobody.switched);
            thrown = thrownBy([&] { flFUP->read(intf, "G18", dump, blk, size); });
        }
        QCOMPARE(thrown.text, expected.text);
        QCOMPARE(thrown, expected);
        QCOMPARE(readFile(dump), content);
        struct stat after {};
        QVERIFY(::stat(dumpName.constData(), &after) == 0);
        // The same inode means the file was written in place or left alone. A new one is expected
        // for a single case: a completed read in the user's own folder.
        QCOMPARE(after.st_ino == before.st_ino, !ownsFolder || failed); // written in place, or replaced
        QCOMPARE(QDir(dir.filePath("folder")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"dump.bin"});
    }

    // ---- scripts -------------------------------------------------------

    void script()
    {
        // Exactly one block, so the dump can equal the image without any ff padding in between.
        const QString image = writeImage(imageBytes(1024, 8));
        // Both paths are given to one arg() call, which fills the places in a single pass; a
        // percent sign in the first path cannot then be taken for the second place.
        core->evaluate(QString("FUP.program('F', 'G18', '%1', '40');\nFUP.read('F', 'G18', '%2', '40', '1024');")
                           .arg(image, file("script.bin")),
                       "<global>");
        QCOMPARE(readFile(file("script.bin")), readFile(image));
        QVERIFY(shown().contains(appInfo("Program Operation Completed")));

        log->clear();
        const Seen failed = thrownBy([&] {
            core->evaluate("var n = 1;\nFUP.erase('nope', 'G18', '0', '1');\nn = 2;", "<global>");
        });
        QCOMPARE(failed.cls, QString("ScriptError"));
        // An error thrown by FUP reaches the caller as a ScriptError that names the script, the
        // line of the call, and the context and text of the original error.
        QCOMPARE(failed.text, QString("Error in <global> (line 2). [0:FUP:erase] "
                                      "Input Key \"nope\" could not be found. Valid key should be entered."));
        QCOMPARE(core->engine->globalObject().property("n").toInt32(), 1);
    }
};

// The application object has to exist before the test object and outlive it, which the order of
// the two locals ensures. The result of qExec() becomes the exit status, so a failed test makes
// the program fail.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    FlashTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_flash.moc"
