// The board link over PCIe against the user-space model of the device node
// (linked into this test; ZVO_MODEL_NODE names the node it serves, BARs of 64 KiB,
// no DMA engine).
#include "FpgaLibsCore.h"
#include "FpgaLibsHost.h"
#include "FpgaLibsRegister.h"
#include "recordlog.h"
#include "zvo_pcie_driver.h"
#include "zvo_pcie_model.h"

#include <QDir>
#include <QScriptEngine>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace FpgaLibs;
using testsupport::Seen;

namespace {


// The path comes from the environment, so it is an empty string when the variable is unset;
// initTestCase stops the run in that case before a test uses it.
QString node()
{
    return QString::fromLocal8Bit(qgetenv("ZVO_MODEL_NODE"));
}

// Counts the entries of this process's descriptor directory on Linux. The System filter is needed
// because links to sockets, pipes and devices are not regular files and would otherwise be left
// out. Only the difference between two calls means something, which is how the tests detect a
// leaked descriptor.
int openDescriptors()
{
    return QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size();
}

// A running total kept by the model. Two equal readings around a call show that the call was
// turned down before it got as far as the device.
uint64_t ioctlCount()
{
    zvo_model_stats st{};
    zvo_model_get_stats(&st);
    return st.ioctls;
}

// Expected text for an open that fails; notACharacterDevice expects the same text with the path
// and reason appended.
const QString openFailure = QStringLiteral("PCIe driver open failure");

} // namespace

class HostPcieTest : public QObject
{
    Q_OBJECT

    QList<Seen> seen;
    // Looks up the global on each call, so it is usable only once initTestCase has created the
    // Host.
    Host* host() { return flHost; }

    // Runs a call; the class and text of the record it threw, or two empty texts.
    template <class Call>
    QPair<QString, QString> thrownBy(Call&& call)
    {
        // Catching the base class by reference keeps the dynamic type, which recordClass turns
        // into the first word of the result, as in "RuntimeError 0:Host:read". An exception that
        // is not a Message passes through to the test.
        try {
            call();
        } catch (const Message& e) {
            return {testsupport::recordClass(e) + QLatin1Char(' ') + e.context, e.text};
        }
        return {};
    }

private slots:
    // Sets up the shared core once for all tests. The Host is published so that the programs in
    // scriptSeesLinkFailures can use it by name. The lambda copies the text out of each record
    // instead of keeping the pointers, and the tests look at seen straight after a call, without
    // running an event loop in between.
    void initTestCase()
    {
        QVERIFY2(!node().isEmpty(), "ZVO_MODEL_NODE is not set");
        Core::setUp();
        QVERIFY(flCore->create<Host>());
        flCore->publish(flHost);
        connect(flCore, &Core::getMessage, this, [this](QList<Message*> batch) {
            for (Message* m : batch)
                seen.append({testsupport::recordClass(*m), m->context, m->text});
        });
    }

    // Gives each test, and each data row, a closed link, a fresh model and an empty record list.
    // The link is closed before the model is reset, and seen is cleared last so that nothing
    // logged by the close is counted.
    void init()
    {
        host()->close();
        QCOMPARE(zvo_model_reset(), 0);
        seen.clear();
    }

    void cleanup() { host()->close(); }

    void cleanupTestCase() { flCore->clear(); }

    // A PCIe read is a whole 32-bit word, whatever data width the link was opened
    // with: a field above that width is read, not refused as a too wide reply.
    void registerFieldAboveTheDataWidth()
    {
        // The field covers bits 31 to 16 of the word at offset 0x10 in BAR 0. With 0x12345678
        // stored there, the expected value is the upper half, 1234, although the link is opened
        // with a data width of 16.
        Register reg(flCore->engine, 0, nullptr);
        reg.insert("T:HIGH", "0:10", "31", "16", "R/W");
        host()->openPCIe(node(), "32", "16");
        QCOMPARE(zvo_model_poke(0, 0x10, 0x12345678), 0);
        QCOMPARE(reg.read("T:HIGH"), QString("1234"));
        reg.clear();
    }

    void openFailureReachesTheConsole()
    {
        // Taken while the link is closed, so both failed opens below must bring the count back to
        // exactly this number.
        const int before = openDescriptors();
        const auto thrown = thrownBy([&] { host()->openPCIe(QStringLiteral("/dev/no_such_zvo_node")); });
        QCOMPARE(thrown.first, QStringLiteral("FatalError -:-:-"));
        QCOMPARE(thrown.second, openFailure);
        // One record only: a failed open reaches the console as the error itself, with no command
        // echo before it.
        QCOMPARE(seen.size(), 1);
        QCOMPARE(seen[0].cls, QStringLiteral("FatalError"));
        QCOMPARE(seen[0].context, QStringLiteral("-:-:-"));
        QCOMPARE(seen[0].text, openFailure);
        QCOMPARE(Host::getPort(), 0);
        QCOMPARE(openDescriptors(), before);
        // No board bound behind the node.
        qputenv("ZVO_MODEL_NODEV", "1");
        // The node exists this time, but the variable set above makes the model refuse it.
        // thrownBy catches the error, so the variable is removed again before the checks and
        // cannot affect later tests.
        const auto nodev = thrownBy([&] { host()->openPCIe(node()); });
        qunsetenv("ZVO_MODEL_NODEV");
        QCOMPARE(nodev.second, openFailure);
        QCOMPARE(Host::getPort(), 0);
        QCOMPARE(openDescriptors(), before);
    }

    void busyNodeAndReopen()
    {
        const QByteArray path = node().toLocal8Bit();
        // Takes the node outside the Host, so that the Host's own open finds it busy.
        const int other = ::open(path.constData(), O_RDWR);
        QVERIFY(other >= 0);
        QCOMPARE(thrownBy([&] { host()->openPCIe(node()); }).second, openFailure);
        QCOMPARE(Host::getPort(), 0);
        ::close(other);

        host()->openPCIe(node());
        QCOMPARE(Host::getPort(), 2);
        // Cleared so that the EBUSY check below cannot be met by a value left over from an earlier
        // call.
        errno = 0;
        QCOMPARE(::open(path.constData(), O_RDWR), -1);
        QCOMPARE(errno, EBUSY);
        // Reopening the single-opener node works only when the old link is closed first.
        host()->openPCIe(node(), QStringLiteral("32"), QStringLiteral("16"));
        QCOMPARE(Host::getPort(), 2);
        zvo_model_poke(0, 0x8, 5);
        // Four digits instead of eight show that the reopened link uses the new data width of 16.
        QCOMPARE(host()->read(QStringLiteral("0:8")), QStringLiteral("0005"));
        // A failed open of another node leaves the working link as it was.
        HostInfo* const record = Host::infoStore;
        // The record is compared by pointer: the same object must survive the failed open, not an
        // equal copy. The read that follows also shows that the widths were kept, since it still
        // gives four digits.
        QCOMPARE(thrownBy([&] { host()->openPCIe(QStringLiteral("/dev/no_such_zvo_node")); }).second,
                 openFailure);
        QCOMPARE(Host::getPort(), 2);
        QCOMPARE(Host::infoStore, record);
        QCOMPARE(host()->read(QStringLiteral("0:8")), QStringLiteral("0005"));
        host()->close();
        const int again = ::open(path.constData(), O_RDWR);
        QVERIFY(again >= 0);
        ::close(again);

        host()->openPCIe(node());
        host()->close();
        // Closing a closed link is allowed; init and cleanup depend on this.
        host()->close();
        QCOMPARE(Host::getPort(), 0);
        QCOMPARE(thrownBy([&] { host()->read(QStringLiteral("0:8")); }).second,
                 QStringLiteral("The communication port was not found. Make sure the port has been opened."));
    }

    // A path that is not a character device is refused at open; the link in use stays.
    void notACharacterDevice_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("regular file") << "file";
        QTest::newRow("fifo") << "fifo";
    }

    // The refusal must leave the open link in place, so the link is set up first and its port,
    // record and data are checked afterwards.
    void notACharacterDevice()
    {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("zvo_pcie"));
        if (kind == QLatin1String("file")) {
            QFile file(path);
            // Opening for writing creates the file. The QFile closes at the end of this block,
            // before descriptors are counted.
            QVERIFY(file.open(QIODevice::WriteOnly));
        } else {
            QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
        }
        host()->openPCIe(node());
        zvo_model_poke(0, 0x8, 5);
        HostInfo* const record = Host::infoStore;
        // This count includes the descriptor of the working link. An equal count later means that
        // the refused path was closed again and the link was not.
        const int before = openDescriptors();
        seen.clear();

        const QString refusal = openFailure + QStringLiteral(": \"%1\" is not a character device").arg(path);
        const auto thrown = thrownBy([&] { host()->openPCIe(path); });
        QCOMPARE(thrown.first, QStringLiteral("FatalError -:-:-"));
        QCOMPARE(thrown.second, refusal);
        QCOMPARE(seen.size(), 1);
        QCOMPARE(seen[0].text, refusal);
        QCOMPARE(openDescriptors(), before);
        QCOMPARE(Host::getPort(), 2);
        QCOMPARE(Host::infoStore, record);
        QCOMPARE(host()->read(QStringLiteral("0:8")), QStringLiteral("00000005"));
    }

    void writeAndRead_data()
    {
        QTest::addColumn<QString>("width");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("data");    // written; empty: a read
        QTest::addColumn<int>("bar");
        QTest::addColumn<uint>("offset");
        QTest::addColumn<uint>("word");      // in the BAR afterwards (poked first for a read)
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("decode");
        QTest::newRow("write") << "32" << "1:1a0" << "5" << 1 << 0x1a0u << 5u << ""
                               << "Host.write Bar=1 Addr=000001a0 Data=00000005";
        QTest::newRow("write 0x prefix") << "32" << "1:0x1a0" << "0x1F" << 1 << 0x1a0u << 0x1fu << ""
                                         << "Host.write Bar=1 Addr=000001a0 Data=0000001F";
        // Only the first two parts of the address count here: BAR 1, offset 4. The whole word is
        // written, whatever the third part says.
        QTest::newRow("write offset of 1:4:3") << "32" << "1:4:3" << "ffffffff" << 1 << 0x4u
                                               << 0xffffffffu << ""
                                               << "Host.write Bar=1 Addr=00000004 Data=ffffffff";
        // The BAR is 0x10000 bytes long, so a four-byte word at 0xfffc ends exactly at its end. A
        // width of 16 also shortens the decoded address and data to four digits.
        QTest::newRow("write last word") << "16" << "0:fffc" << "5" << 0 << 0xfffcu << 5u << ""
                                         << "Host.write Bar=0 Addr=fffc Data=0005";
        QTest::newRow("read") << "32" << "0:10" << "" << 0 << 0x10u << 0xdeadbeefu << "deadbeef"
                              << "Host.read Bar=0 Addr=00000010 Data=deadbeef";
        QTest::newRow("read width 16") << "16" << "1:20" << "" << 1 << 0x20u << 5u << "0005"
                                       << "Host.read Bar=1 Addr=0020 Data=0005";
        // The BAR text is read as the number 1 for the access, but the decode record repeats it as
        // typed.
        QTest::newRow("read upper bar text kept") << "32" << "01:0x20" << "" << 1 << 0x20u << 0xabcu
                                                  << "00000abc"
                                                  << "Host.read Bar=01 Addr=00000020 Data=00000abc";
    }
    // Poke and peek reach the BAR without going through the Host, so each direction is checked
    // against an independent view of the memory. Each access must log two records in order: the
    // command as typed, then the decoded form padded to the link's widths.
    void writeAndRead()
    {
        QFETCH(QString, width);
        QFETCH(QString, address);
        QFETCH(QString, data);
        QFETCH(int, bar);
        QFETCH(uint, offset);
        QFETCH(uint, word);
        QFETCH(QString, result);
        QFETCH(QString, decode);
        host()->openPCIe(node(), width, width);
        seen.clear();
        if (data.isEmpty()) {
            QCOMPARE(zvo_model_poke(bar, offset, word), 0);
            QCOMPARE(host()->read(address), result);
            QCOMPARE(seen[0].text, "Host.read(\"" + address + "\");");
            QCOMPARE(seen[0].context, QStringLiteral("0:Host:read"));
        } else {
            host()->write(address, data);
            QCOMPARE(zvo_model_peek(bar, offset), word);
            QCOMPARE(seen[0].text, "Host.write(\"" + address + "\",\"" + data + "\");");
        }
        QCOMPARE(seen.size(), 2);
        QCOMPARE(seen[0].cls, QStringLiteral("CommandInfo"));
        QCOMPARE(seen[1].cls, QStringLiteral("DecodeInfo"));
        QCOMPARE(seen[1].text, decode);
    }

    void refusedBeforeAnyIoctl_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("data"); // empty: a read
        QTest::addColumn<QString>("error");
        const QString noBar = QStringLiteral("The bar index is missing in the given address.");
        const QString badBar = QStringLiteral("The bar index in the given address is not a valid number.");
        const QString badOffset =
            QStringLiteral("The offset in the given address is not a valid hexadecimal number.");
        const QString badData = QStringLiteral("The given data is not a valid hexadecimal number.");
        QTest::newRow("write without bar") << "1a0" << "5" << noBar;
        QTest::newRow("read without bar") << "1a0" << "" << noBar;
        QTest::newRow("bar not a number") << "x:10" << "5" << badBar;
        QTest::newRow("empty bar") << ":10" << "" << badBar;
        // A sign is not accepted, so this gives the same error as text that is no number.
        QTest::newRow("negative bar") << "-1:10" << "" << badBar;
        QTest::newRow("offset not hex") << "1:zz" << "5" << badOffset;
        QTest::newRow("empty offset") << "1:" << "" << badOffset;
        // Hexadecimal 100000000 is 2^32, one more than the largest 32-bit offset.
        QTest::newRow("offset over 32 bits") << "1:100000000" << "" << badOffset;
        QTest::newRow("data not hex") << "1:10" << "5g" << badData;
        QTest::newRow("data over 32 bits") << "1:10" << "123456789" << badData;
        // Nothing is left once the prefix is taken off, and that is an error, not zero.
        QTest::newRow("bare 0x data") << "1:10" << "0x" << badData;
    }
    void refusedBeforeAnyIoctl()
    {
        QFETCH(QString, address);
        QFETCH(QString, data);
        QFETCH(QString, error);
        host()->openPCIe(node());
        seen.clear();
        // Read after the open, so that any ioctl made while opening is not charged to the refused
        // call.
        const uint64_t ioctls = ioctlCount();
        const QString fn = data.isEmpty() ? QStringLiteral("read") : QStringLiteral("write");
        const auto thrown = thrownBy([&] {
            if (data.isEmpty())
                host()->read(address);
            else
                host()->write(address, data);
        });
        QCOMPARE(thrown.first, "RuntimeError 0:Host:" + fn);
        QCOMPARE(thrown.second, error);
        QCOMPARE(ioctlCount(), ioctls);
        // The command is echoed before its arguments are checked, so the error is the second
        // record.
        QCOMPARE(seen.size(), 2);
        QCOMPARE(seen[0].cls, QStringLiteral("CommandInfo"));
        QCOMPARE(seen[1].text, error);
        QCOMPARE(Host::getPort(), 2);
    }

    void rangeRefusals_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("data");
        QTest::newRow("read bar 2") << "2:0" << "";
        QTest::newRow("write bar 2") << "2:0" << "1";
        // Hexadecimal 10000 is 65536, the size of the BAR, so this is the first offset outside it.
        QTest::newRow("read at the end of BAR 1") << "1:10000" << "";
        // The offset itself is inside the BAR, but four bytes from 0xfffd end at 0x10001, one past
        // the end.
        QTest::newRow("write across the end of BAR 0") << "0:fffd" << "1";
        // This fits in 32 bits and so passes the address parsing, but it is -4 as a signed int. A
        // range check on a signed value must not let it through.
        QTest::newRow("offset negative as int") << "1:fffffffc" << "";
    }
    // These addresses are well formed, unlike those in refusedBeforeAnyIoctl, so the failure comes
    // from the driver: a FatalError with the context "-:-:-" in place of a RuntimeError naming the
    // Host method.
    void rangeRefusals()
    {
        QFETCH(QString, address);
        QFETCH(QString, data);
        host()->openPCIe(node());
        seen.clear();
        const QString text = data.isEmpty() ? QStringLiteral("PCIe driver read failure")
                                            : QStringLiteral("PCIe driver write failure");
        const auto thrown = thrownBy([&] {
            if (data.isEmpty())
                host()->read(address);
            else
                host()->write(address, data);
        });
        QCOMPARE(thrown.first, QStringLiteral("FatalError -:-:-"));
        QCOMPARE(thrown.second, text);
        // The console sees it after the echo, and no decode.
        QCOMPARE(seen.size(), 2);
        QCOMPARE(seen[1].cls, QStringLiteral("FatalError"));
        QCOMPARE(seen[1].context, QStringLiteral("-:-:-"));
        QCOMPARE(seen[1].text, text);
        QCOMPARE(Host::getPort(), 2);
        // The link still works after the refusal, shown by reading the last word of BAR 1, which
        // is zero after the reset in init.
        QCOMPARE(host()->read(QStringLiteral("1:fffc")), QStringLiteral("00000000"));
    }

    void driverDirectly()
    {
        // The constructor opens the node, which takes one opener at a time; init has already
        // closed the Host's link.
        zvo_pcie_driver driver(node());
        QVERIFY(driver.fd >= 0);
        QCOMPARE(driver.deviceName, node());
        zvo_model_poke(1, 0x40, 0x11);
        zvo_model_poke(1, 0x44, 0x22);
        // The value 7 marks words that a read has not touched. The count is in words, so reading
        // two fills the first two from 0x40 and 0x44 and leaves the third at 7.
        unsigned words[3] = {7, 7, 7};
        driver.MemRead32(1, 0x40, words, 0); // count 0 reads nothing
        QCOMPARE(words[0], 7u);
        driver.MemRead32(1, 0x40, words, 2);
        QCOMPARE(words[0], 0x11u);
        QCOMPARE(words[1], 0x22u);
        QCOMPARE(words[2], 7u);
        unsigned out[2] = {0xa, 0xb};
        driver.MemWrite32(0, 0x100, out, 2);
        // The second word lands four bytes after the first, at 0x104.
        QCOMPARE(zvo_model_peek(0, 0x104), 0xbu);
        try {
            driver.MemRead32(2, 0, words, 1);
            QFAIL("bar 2 read");
        } catch (const FatalError& e) {
            QCOMPARE(e.text, QStringLiteral("PCIe driver read failure"));
            QCOMPARE(e.context, QStringLiteral("-:-:-"));
        }
        // The failed read must leave the caller's buffer as it was.
        QCOMPARE(words[0], 0x11u);

        driver.DriverClose();
        QCOMPARE(driver.fd, -1);
        try {
            // Unlike Host::close, a second close at this level is an error.
            driver.DriverClose();
            QFAIL("second close");
        } catch (const FatalError& e) {
            QCOMPARE(e.text, QStringLiteral("PCIe driver close failure"));
        }
        // The node is free again.
        zvo_pcie_driver next(node());
        // The first driver object still exists here, so it was DriverClose, not the destructor,
        // that released the node.
        QVERIFY(next.fd >= 0);
    }

    void scriptSeesLinkFailures_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("error");
        QTest::newRow("open") << "Host.openPCIe(\"/dev/no_such_zvo_node\");"
                              << "Error in <global> (line 1). [-:-:-] PCIe driver open failure";
        QTest::newRow("read") << "Host.openPCIe(\"" + node() + "\");\nHost.read(\"3:0\");"
                              << "Error in <global> (line 2). [-:-:-] PCIe driver read failure";
        QTest::newRow("no bar") << "Host.openPCIe(\"" + node() + "\", \"32\");\nHost.write(\"10\", \"1\");"
                                << "Error in <global> (line 2). [0:Host:write] The bar index is "
                                   "missing in the given address.";
    }
    void scriptSeesLinkFailures()
    {
        QFETCH(QString, program);
        QFETCH(QString, error);
        try {
            flCore->evaluate(program, QStringLiteral("<global>"));
            QFAIL("no script error");
        } catch (const ScriptError& e) {
            QCOMPARE(e.text, error);
        }
        // The failure was queued for the console as well.
        QCOMPARE(seen.last().text, error.mid(error.indexOf(QLatin1String("] ")) + 2));
    }
};

// Runs the tests under a core application, so no display is needed.
QTEST_GUILESS_MAIN(HostPcieTest)
#include "tst_host_pcie.moc"
