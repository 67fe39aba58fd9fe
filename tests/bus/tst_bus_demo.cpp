// The demo package loads the I2C, MDIO and XCVR_DRP stores, and one transaction
// of each kind succeeds on the simulated demo board.
#include "demoboard.h"
#include "recordlog.h"

#include <QApplication>
#include <QtTest>

using namespace FpgaLibs;

// Checks the demo board from loaded configuration through to bus traffic. One DemoBoard is shared
// by the test slots: initTestCase starts and loads it, storesLoaded checks the stores and register
// names, and the transaction test then drives I2C, MDIO and XcvrDRP through it. Values written are
// mostly read back through the same interface, and the log records are compared at the end. Qt
// Test runs the slots in declaration order, so a missing field name is reported before the
// transactions that use it.
class BusDemoTest : public QObject
{
    Q_OBJECT
    DemoBoard board;

private slots:
    void initTestCase()
    {
        board.start();
        board.load();
    }

    void storesLoaded()
    {
        // Comparing the whole key list also rejects an extra I2C entry, while the MDIO lookup
        // below would still pass with one.
        QCOMPARE(I2C::infoStore.keys(), QStringList{"I2C0"});
        QCOMPARE(I2C::infoStore.value("I2C0")->I2CPath, QString("Demo:Bus:I2C0"));
        QCOMPARE(MDIO::infoStore.value("MDIO0")->MDIOPath, QString("Demo:Bus:MDIO0"));
        QCOMPARE(XcvrDRP::infoStore.size(), 2);
        QCOMPARE(XcvrDRP::infoStore.value("Quads")->XcvrLane, QString("0 4 8"));
        QCOMPARE(XcvrDRP::infoStore.value("Lanes4to7")->XcvrLane, QString("4 5 6 7"));
        // Every field the transactions name is in the register map.
        for (const char* f : {"I2C_RDY", "I2C_INSTR", "I2C_XFER_REQ", "I2C_BUS_LOST", "I2C_BYTE_NACK", "I2C_RDATA"})
            QVERIFY2(Register::infoStoreByName.contains(QString("Demo:Bus:I2C0:") + f), f);
        for (const char* f : {"MDIO_READY", "REG_ADDR", "REG_DATA", "DEVICE_ADDR", "PORT_ADDR", "MDIO_OPCODE"})
            QVERIFY2(Register::infoStoreByName.contains(QString("Demo:Bus:MDIO0:") + f), f);
        for (const char* f : {"DRP_OPDONE", "DRP_ADDR", "DRP_WR_DATA", "DRP_QUAD", "DRP_OPCODE", "DRP_OP_REQ",
                                 "DRP_RD_DATA"})
            QVERIFY2(Register::infoStoreByName.contains(QString("Demo:Bus:DRP0:") + f), f);
    }

    void oneTransactionOfEachKind()
    {
        testsupport::RecordLog log;
        flI2C->write("I2C0", "50", "10", "abcd");
        // The byte count is 2 because abcd is four hex digits, or two bytes.
        QCOMPARE(flI2C->read("I2C0", "50", "10", "2"), QString("abcd"));
        flMDIO->write("MDIO0", "1", "3", "", "beef");
        QCOMPARE(flMDIO->read("MDIO0", "1", "3", ""), QString("beef"));
        // Same port and device as before but with a register address and new data, so a read that
        // still returned beef would fail.
        flMDIO->write("MDIO0", "1", "3", "1234", "5678");
        QCOMPARE(flMDIO->read("MDIO0", "1", "3", "1234"), QString("5678"));
        // Index 2 of the page's list is lane 8 (quad 2); index 0 of Lanes4to7 is lane 4 (quad 1).
        flXcvrDRP->write("Quads", "2", "7c", "1234");
        QCOMPARE(flXcvrDRP->read("Quads", "2", "7c"), QString("1234"));
        // Nothing has been written to lane 4, so 0 shows that the write to lane 8 at the same
        // address did not reach it.
        QCOMPARE(flXcvrDRP->read("Lanes4to7", "0", "7c"), QString("0"));
        // Index 1 is lane 5: 5 / 4 gives quad 1 and the remainder gives lane 1 within it. The
        // simulator therefore reports 1 1 7c, and the echo below carries the lane as the leading
        // digit of 107c.
        flXcvrDRP->write("Lanes4to7", "1", "7c", "4321");
        QCOMPARE(board.sim->control("model 1200 last"), QString("w 1 1 7c 4321"));

        // What the console shows: each call's echo and decoded result, nothing else
        // (no warning, no error record left by a call that went on).
        QList<testsupport::Seen> shown;
        // Errors and warnings are kept whatever their context, so a stray one makes the final
        // comparison fail.
        for (const testsupport::Seen& s : log.all())
            if (s.context.startsWith("0:") || s.cls.endsWith("Error") || s.cls == "Warning")
                shown << s;
        // Each row holds the context without its 0: prefix, the command echo and the decoded
        // result, in call order. XcvrDRP rows show the quad, not the index passed in: index 0 of
        // Lanes4to7 appears as 1.
        const QList<QStringList> calls{
            {"I2C:write", "I2C.write(\"I2C0\",\"50\",\"10\",\"abcd\");", "I2C.write Name=I2C0 DevAddr=50 RegAddr=10 Data= abcd"},
            {"I2C:read", "I2C.read(\"I2C0\",\"50\",\"10\",\"2\");",
             "I2C.read Name=I2C0 DevAddr=50 RegAddr=10 DataByteCnt=2 Data= abcd"},
            {"MDIO:write", "MDIO.write(\"MDIO0\",\"1\",\"3\",\"\",\"beef\");",
             "MDIO.write Name=MDIO0 PortAddr=1 DevAddr=3 RegAddr= Data= beef"},
            {"MDIO:read", "MDIO.read(\"MDIO0\",\"1\",\"3\",\"\");", "MDIO.read Name=MDIO0 PortAddr=1 DevAddr=3 RegAddr= Data= beef"},
            {"MDIO:write", "MDIO.write(\"MDIO0\",\"1\",\"3\",\"1234\",\"5678\");",
             "MDIO.write Name=MDIO0 PortAddr=1 DevAddr=3 RegAddr=1234 Data= 5678"},
            {"MDIO:read", "MDIO.read(\"MDIO0\",\"1\",\"3\",\"1234\");",
             "MDIO.read Name=MDIO0 PortAddr=1 DevAddr=3 RegAddr=1234 Data= 5678"},
            {"XcvrDRP:write", "XcvrDRP.write(\"Quads\",\"2\",\"007c\",\"1234\");",
             "XcvrDRP.write Name=Quads QuadNo=2 RegAddr=007c Data= 1234"},
            {"XcvrDRP:read", "XcvrDRP.read(\"Quads\",\"2\",\"007c\");", "XcvrDRP.read Name=Quads QuadNo=2 RegAddr=007c Data= 1234"},
            {"XcvrDRP:read", "XcvrDRP.read(\"Lanes4to7\",\"1\",\"007c\");",
             "XcvrDRP.read Name=Lanes4to7 QuadNo=1 RegAddr=007c Data= 0"},
            {"XcvrDRP:write", "XcvrDRP.write(\"Lanes4to7\",\"1\",\"107c\",\"4321\");",
             "XcvrDRP.write Name=Lanes4to7 QuadNo=1 RegAddr=107c Data= 4321"},
        };
        QList<testsupport::Seen> expected;
        // Each call must leave its CommandInfo directly followed by its DecodeInfo, so ten calls
        // give twenty records.
        for (const QStringList& c : calls)
            expected << testsupport::Seen{"CommandInfo", "0:" + c[0], c[1]} << testsupport::Seen{"DecodeInfo", "0:" + c[0], c[2]};
        QCOMPARE(shown, expected);
    }
};

int main(int argc, char** argv)
{
    // Created before the test object, whose DemoBoard member is constructed along with it.
    QApplication app(argc, argv);
    BusDemoTest test;
    // qExec returns nonzero when a test fails, which becomes the exit status.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_bus_demo.moc"
