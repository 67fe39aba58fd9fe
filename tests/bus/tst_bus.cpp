// The I2C, MDIO and transceiver DRP objects: stores, transactions and their
// failures against board_sim's bus master models over a real pseudo-terminal,
// with the register blocks of the demo package (Demo:Bus at 1000).
#include "FpgaLibsCore.h"
#include "FpgaLibsHost.h"
#include "FpgaLibsI2C.h"
#include "FpgaLibsMdio.h"
#include "FpgaLibsRegister.h"
#include "FpgaLibsXcvrDrp.h"
#include "board_sim_client.h"
#include "demosource.h"
#include "fieldchanges.h"
#include "recordlog.h"

#include <QApplication>
#include <QRegularExpression>
#include <QScriptEngine>
#include <QtTest>

#include <algorithm>

using namespace FpgaLibs;
using testsupport::Seen;
using testsupport::thrownBy;

namespace {

// Paths of the three register blocks in the demo map. Each must match the base address its model
// gets in initTestCase(): 1000 for I2C, 1100 for MDIO and 1200 for DRP.
const QString I2CPath = "Demo:Bus:I2C0";
const QString MDIOPath = "Demo:Bus:MDIO0";
const QString DRPPath = "Demo:Bus:DRP0";

// "r 1000" -> "r 00001000", "w 1004 a0" -> "w 00001004 000000a0"; a trailing
// "*" (one or more of the frame) stays.
QString boardFrame(QString compact)
{
    // The star is taken off before padding and put back afterwards, as it would otherwise count as
    // one of the eight digits: "r 1008*" becomes "r 00001008*".
    const bool many = compact.endsWith('*');
    if (many)
        compact.chop(1);
    QStringList f = compact.split(' ');
    // Starts at 1 so that the letter in front stays as it is. Each later field is filled with
    // zeros on the left to eight digits.
    for (int i = 1; i < f.size(); ++i)
        f[i] = f[i].rightJustified(8, '0');
    return f.join(' ') + (many ? "*" : "");
}

// The frames match the expected list, where "X*" stands for one or more X.
bool framesMatch(const QStringList& frames, const QStringList& expected)
{
    // The expected list is turned into one regular expression over the frames, each ended by a
    // line feed. "r 1100*" becomes a group that matches one or more such lines, since the number
    // of polls before a time-out depends on timing. The anchors make a missing or an extra frame
    // fail.
    QString pattern = "^";
    for (const QString& e : expected) {
        const QString f = boardFrame(e);
        pattern += f.endsWith('*') ? "(?:" + QRegularExpression::escape(f.chopped(1)) + "\n)+"
                                   : QRegularExpression::escape(f) + "\n";
    }
    // No frames must give an empty text. Joining an empty list and adding the line feed would
    // leave a lone line feed, which an empty expectation does not match.
    const QString text = frames.isEmpty() ? QString() : frames.join('\n') + '\n';
    return QRegularExpression(pattern + "$").match(text).hasMatch();
}

// The status reads of an I2C transfer once its request is written: request
// taken, ready, bus lost, byte not acknowledged.
const QStringList i2cStatus = {"r 1008", "r 1008", "r 1000", "r 1000", "r 1000", "r 1000"};

} // namespace

// Runs the bus objects against models in a simulator process. A test calls an operation, then
// compares three traces of it: the records in the log, the frames the simulator received, and the
// state a model reports. The stores and the simulator are shared by the tests, so init() has to
// bring both back to a known state before each row.
class BusTest : public QObject
{
    Q_OBJECT
    Core* core = nullptr;
    std::unique_ptr<BoardSim> sim;
    std::unique_ptr<testsupport::RecordLog> log;

    // Records of one operation as "Class|text" for its own context, else
    // "Class@context|text"; records of inner objects only when they are errors.
    QStringList records(const QString& context)
    {
        // The number in front of a context is the nesting level: "0:" for the object a test calls,
        // "1:" for the Register inside it. Normal records of the inner object are dropped as
        // noise, while an inner error is kept with its context, for example
        // "TimeoutError@1:Register:poll|...".
        QStringList out;
        for (const Seen& s : log->all()) {
            if (s.context == context)
                out << s.cls + "|" + s.text;
            else if (s.context.startsWith("0:") || s.cls.endsWith("Error"))
                out << s.cls + "@" + s.context + "|" + s.text;
        }
        return out;
    }

    // One operation by its script name ("I2C.write"); the result of a read.
    QString call(const QString& fn, const QStringList& a)
    {
        // Arguments are taken with value(), so a list that is too short passes empty strings
        // instead of stopping the program. An operation without a result falls through to the
        // empty string at the end.
        if (fn == "I2C.write")
            flI2C->write(a.value(0), a.value(1), a.value(2), a.value(3));
        else if (fn == "I2C.read")
            return flI2C->read(a.value(0), a.value(1), a.value(2), a.value(3));
        else if (fn == "MDIO.write")
            flMDIO->write(a.value(0), a.value(1), a.value(2), a.value(3), a.value(4));
        else if (fn == "MDIO.read")
            return flMDIO->read(a.value(0), a.value(1), a.value(2), a.value(3));
        else if (fn == "XcvrDRP.write")
            flXcvrDRP->write(a.value(0), a.value(1), a.value(2), a.value(3));
        else if (fn == "XcvrDRP.read")
            return flXcvrDRP->read(a.value(0), a.value(1), a.value(2));
        else if (fn == "XcvrDRP.xcvr_lane")
            return flXcvrDRP->xcvr_lane(a.value(0), a.value(1));
        else
            qFatal("unknown call %s", qPrintable(fn));
        return QString();
    }

    // Each store as sorted "name|path[|lanes]" texts.
    static QStringList stored(const QString& cls)
    {
        // Reads the static stores of the classes, so it shows entries whichever object inserted
        // them. The list is sorted to make the comparison independent of the order in which a
        // store is walked.
        QStringList out;
        if (cls == "I2C")
            for (const I2CInfo* i : I2C::infoStore)
                out << i->IntfName + "|" + i->I2CPath;
        else if (cls == "MDIO")
            for (const MDIOInfo* i : MDIO::infoStore)
                out << i->IntfName + "|" + i->MDIOPath;
        else
            for (const XcvrDRPInfo* i : XcvrDRP::infoStore)
                out << i->IntfName + "|" + i->XcvrDRPPath + "|" + i->XcvrLane;
        out.sort();
        return out;
    }

    // Gives the common base pointer, which is enough for clear() and for calls by name. A name
    // other than I2C or MDIO yields the XcvrDRP object.
    static Base* object(const QString& cls)
    {
        if (cls == "I2C")
            return flI2C;
        if (cls == "MDIO")
            return flMDIO;
        return flXcvrDRP;
    }

private slots:
    void initTestCase()
    {
        // The order matters from here on: the library objects first, then the register map they
        // look their registers up in, then the simulator, and last the serial connection, which
        // needs the simulator's port path.
        core = Core::setUp();
        QVERIFY(core->create<Host>());
        QVERIFY(core->create<Register>());
        QVERIFY(core->create<I2C>());
        QVERIFY(core->create<MDIO>());
        QVERIFY(core->create<XcvrDRP>());
        // Publishing makes the objects visible to scripts under their names, which scripts()
        // depends on.
        for (Base* o : QList<Base*>{flRegister, flI2C, flMDIO, flXcvrDRP})
            core->publish(o);
        // The bus object owns an inner Register one level down. This is why a failed poll shows up
        // below with a context that starts with "1:".
        QCOMPARE(flI2C->reg->level, 1);
        QCOMPARE(flI2C->reg->parent(), flI2C);

        // The demo package's register map, from its folder.
        QHash<QString, QString> files = testsupport::demoSourceFiles();
        flRegister->populate(files.value("REGFILE/TREE.csv"), &files);
        // Spot checks of the map: the block base and the register offset add up, 1000 and c to
        // 100c, 1200 and 10 to 1210. A shifted map would make each frame comparison below fail in
        // a less obvious way.
        QCOMPARE(Register::infoStoreByName.value(I2CPath + ":I2C_RDATA")->address, QString("0:100c"));
        QCOMPARE(Register::infoStoreByName.value(DRPPath + ":DRP_RD_DATA")->address, QString("0:1210"));

        sim.reset(new BoardSim({"--model", "i2c:1000", "--model", "mdio:1100", "--model", "drp:1200"}));
        flHost->openUART(sim->portPath(), "115200");
        // Created last, so the records of the setup above do not reach it.
        log.reset(new testsupport::RecordLog(core));
    }

    void init()
    {
        // Unlocking has to come first, because clear() throws on a locked store and storeLock()
        // leaves locks behind.
        flI2C->unlock();
        flMDIO->unlock();
        flXcvrDRP->unlock();
        flI2C->clear();
        flMDIO->clear();
        flXcvrDRP->clear();
        flI2C->insert("I2C0", I2CPath);
        flMDIO->insert("MDIO0", MDIOPath);
        // Lane lists for the cases below, where a lane number divided by 4 gives the quad and the
        // remainder the channel. "0 4 8" are the first lanes of quads 0, 1 and 2. Lanes 4 to 7 are
        // the four channels of quad 1, and 40 lies in quad 10.
        flXcvrDRP->insert("Quads", DRPPath, "0 4 8");
        flXcvrDRP->insert("Lanes4to7", DRPPath, "4 5 6 7");
        flXcvrDRP->insert("High", DRPPath, "40 41");
        // The two blanks leave an empty entry between them, so the list has three entries: "0", ""
        // and "3".
        flXcvrDRP->insert("Gappy", DRPPath, "0  3");
        // Lane 1024 gives quad 256, which is hexadecimal 100 and one more than the largest value
        // the quad field takes.
        flXcvrDRP->insert("Far", DRPPath, "1024");
        // Takes back the fault modes a previous row may have switched on.
        for (const char* base : {"1000", "1100", "1200"})
            sim->control(QString("model %1 normal").arg(base));
        sim->setWord(0x1008, 1);  // sends instructions a failed transfer left in the I2C master
        // Comes after the calls above so that the frames and records of a row are its own.
        sim->clearFrames();
        log->clear();
    }

    // ---- stores --------------------------------------------------------------

    void storeOperations_data()
    {
        QTest::addColumn<QString>("cls");
        QTest::newRow("I2C") << "I2C";
        QTest::newRow("MDIO") << "MDIO";
        QTest::newRow("XcvrDRP") << "XcvrDRP";
    }

    void storeOperations()
    {
        QFETCH(QString, cls);
        Base* o = object(cls);
        // Tries the form with two arguments first. invokeMethod returns false if the object has no
        // such method, and then the form with a lane list is used, as XcvrDRP needs. At most one
        // of them runs, so an insert is never made twice.
        auto insert = [&](const QString& name, const QString& path) {
            QMetaObject::invokeMethod(o, "insert", Qt::DirectConnection, Q_ARG(QString, name), Q_ARG(QString, path))
                || QMetaObject::invokeMethod(o, "insert", Qt::DirectConnection, Q_ARG(QString, name),
                                             Q_ARG(QString, path), Q_ARG(QString, "1 2"));
        };
        auto remove = [&](const QString& name) {
            QMetaObject::invokeMethod(o, "remove", Qt::DirectConnection, Q_ARG(QString, name));
        };
        o->clear();
        QVERIFY(stored(cls).isEmpty());
        o->clear(); // an empty store clears without a record
        insert("a", "P");
        const QString ctx = "0:" + cls + ":";
        QCOMPARE(thrownBy([&] { insert("a", "Q"); }),
                 (Seen{"InfoStoreKeyExistError", ctx + "insert",
                       "Input Key \"a\" already exists and cannot be entered again."}));
        // Still "a|P" and not "a|Q": the refused insert left the first entry as it was. Only the
        // first two fields are compared because XcvrDRP stores a lane list behind them.
        QCOMPARE(stored(cls).value(0).section('|', 0, 1), QString("a|P"));
        QCOMPARE(thrownBy([&] { remove("b"); }),
                 (Seen{"MissingKeyError", ctx + "remove", "Input Key \"b\" could not be found. Valid key should be entered."}));
        o->clear();
        // The message is the one for an unknown name, so a cleared store and one that never held
        // the name behave alike.
        QCOMPARE(thrownBy([&] { remove("a"); }).cls, QString("MissingKeyError"));
        insert("a", "P");
        remove("a");
        QVERIFY(stored(cls).isEmpty());
        // Store operations log nothing; only the errors were dispatched.
        for (const Seen& s : log->all())
            QVERIFY2(s.cls.endsWith("Error"), qPrintable(s.text));
    }

    void storeLock()
    {
        flI2C->lock();
        const Seen locked{"InfoStoreLockError", "0:I2C:insert", "I2C database is locked. "};
        // The context names the operation that was refused, so insert and remove on a locked store
        // can be told apart although the error class is the same.
        QCOMPARE(thrownBy([&] { flI2C->insert("x", "P"); }), locked);
        QCOMPARE(thrownBy([&] { flI2C->remove("I2C0"); }).context, QString("0:I2C:remove"));
        QCOMPARE(thrownBy([&] { flI2C->clear(); }).cls, QString("InfoStoreLockError"));
        // The entry from init() is still there and nothing was added: all three refused calls left
        // the store unchanged.
        QCOMPARE(stored("I2C"), QStringList{"I2C0|" + I2CPath});
        // Another object tests its own flag; the store is the class's.
        I2C other(core->engine, 0, nullptr);
        // Succeeds although flI2C is locked, and the new entry is then visible through the shared
        // store. A lock therefore guards against one object's calls and does not freeze the store.
        other.insert("x", "P");
        QCOMPARE(stored("I2C").size(), 2);
        QCOMPARE(thrownBy([&] { flI2C->populate("y,Q"); }).cls, QString("InfoStoreLockError"));
        // MDIO and XcvrDRP keep their own flags too.
        flMDIO->insert("m", "P");
        // After unlocking, flI2C can remove an entry that another object inserted, since both work
        // on the same store.
        flI2C->unlock();
        flI2C->remove("x");
        flXcvrDRP->lock();
        QCOMPARE(thrownBy([&] { flXcvrDRP->insert("q", "P", "0"); }).context, QString("0:XcvrDRP:insert"));
    }

    void populate_data()
    {
        QTest::addColumn<QString>("cls");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("store");
        QTest::addColumn<QString>("error"); // "Class@context|text" of the error that ends populate

        QTest::newRow("two rows") << "I2C" << "a,P\nb,Q" << QStringList{"a|P", "b|Q"} << "";
        QTest::newRow("further fields ignored") << "MDIO" << "a,P,x,y" << QStringList{"a|P"} << "";
        QTest::newRow("lane list is one field") << "XcvrDRP" << "q,P,0 1 2 3,x" << QStringList{"q|P|0 1 2 3"} << "";
        // Fields are split at the comma and not trimmed. The blanks around the name and the
        // carriage return behind the path become part of the stored texts, so a lookup has to use
        // the same characters.
        QTest::newRow("blanks and CR stay") << "I2C" << " a ,P\r\nb,Q\r" << QStringList{" a |P\r", "b|Q\r"} << "";
        // A row of nothing but blanks is skipped like an empty one and does not count as a row
        // with too few fields.
        QTest::newRow("blank rows skipped") << "MDIO" << "\na,P\n\n  \nb,Q\n" << QStringList{"a|P", "b|Q"} << "";
        QTest::newRow("empty text") << "XcvrDRP" << "" << QStringList{} << "";
        // Loading stops at the first bad row without undoing the rows before it: "a" stays, and
        // "c" is not reached. The row number counts from 1.
        QTest::newRow("row too short")
            << "I2C" << "a,P\nb\nc,R" << QStringList{"a|P"}
            << "RuntimeError@0:I2C:populate|Row 2 of I2C/TREE.csv has too few fields: \"b\"";
        // Two fields are enough for I2C and MDIO, but XcvrDRP needs a third one for the lanes, so
        // the same row that loads there is refused here.
        QTest::newRow("lane list missing")
            << "XcvrDRP" << "q,P" << QStringList{}
            << "RuntimeError@0:XcvrDRP:populate|Row 1 of XCVR_DRP/TREE.csv has too few fields: \"q,P\"";
        // The context is insert and not populate, because a repeated name is detected by the
        // insert that populate makes for each row. The first entry for "a" keeps its path Q-free
        // value "P".
        QTest::newRow("repeated name ends loading")
            << "MDIO" << "a,P\nb,Q\na,R\nc,S" << QStringList{"a|P", "b|Q"}
            << "InfoStoreKeyExistError@0:MDIO:insert|Input Key \"a\" already exists and cannot be entered again.";
    }

    void populate()
    {
        QFETCH(QString, cls);
        QFETCH(QString, text);
        QFETCH(QStringList, store);
        QFETCH(QString, error);
        Base* o = object(cls);
        // init() has already inserted entries, which would show up in the comparison and could
        // clash with the names of a row.
        o->clear();
        const Seen thrown = thrownBy([&] {
            if (cls == "I2C")
                flI2C->populate(text);
            else if (cls == "MDIO")
                flMDIO->populate(text);
            else
                flXcvrDRP->populate(text);
        });
        // When nothing was thrown the class is empty, and the whole text collapses to an empty
        // string to match the empty error column.
        QCOMPARE(thrown.cls.isEmpty() ? QString() : thrown.cls + "@" + thrown.context + "|" + thrown.text, error);
        QCOMPARE(stored(cls), store);
    }

    void padByte_data()
    {
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("out");
        // A digit string of odd length gets one zero in front, so that it splits into whole bytes:
        // "abc" becomes "0abc", the bytes 0a and bc. The case of the digits is kept, and an empty
        // string stays empty.
        QTest::newRow("odd") << "abc" << "0abc";
        QTest::newRow("even") << "a1b2" << "a1b2";
        QTest::newRow("one") << "F" << "0F";
        QTest::newRow("empty") << "" << "";
    }

    void padByte()
    {
        QFETCH(QString, in);
        QFETCH(QString, out);
        QCOMPARE(PadByte(in), out);
    }

    // ---- transactions ----------------------------------------------------------

    void transaction_data()
    {
        // Each row is one call with its complete trace. Fault modes and register contents go into
        // setup, and state is asked from the models afterwards, so a row can show that a value
        // arrived and not merely that it was sent.
        QTest::addColumn<QString>("fn");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QStringList>("setup");   // control commands first
        QTest::addColumn<QStringList>("records"); // see records()
        QTest::addColumn<QString>("result");
        QTest::addColumn<QStringList>("frames");  // compact, "X*" one or more
        QTest::addColumn<QStringList>("state");   // "control command = reply" afterwards

        // A wait for a ready bit shows up as two reads even when the bit is already set. Each
        // successful wait in the rows below therefore adds a pair of frames.
        const QStringList i2cReady = {"r 1000", "r 1000"};
        const QStringList mdioReady = {"r 1100", "r 1100"};
        const QStringList drpReady = {"r 1200", "r 1200"};

        // I2C: n + m + 2 writes and 8 reads; a read n + 4 (3) writes and k + 8 reads.
        QTest::newRow("i2c write 50 1 abc")
            << "I2C.write" << QStringList{"I2C0", "50", "1", "abc"} << QStringList{}
            << QStringList{"CommandInfo|I2C.write(\"I2C0\",\"50\",\"1\",\"abc\");",
                           "DecodeInfo|I2C.write Name=I2C0 DevAddr=50 RegAddr=01 Data= 0abc"}
            << "" << i2cReady + QStringList{"w 1004 a0", "w 1004 201", "w 1004 20a", "w 1004 2bc", "w 1008 1"} + i2cStatus
            << QStringList{"model 1000 last = 0a0 201 20a 2bc", "model 1000 slave 50 1 = a",
                           "model 1000 slave 50 2 = bc"};
        // Empty strings stand for no bytes at all, so only the device byte and the start of the
        // transfer are written.
        QTest::newRow("i2c write without address and data")
            << "I2C.write" << QStringList{"I2C0", "50", "", ""} << QStringList{}
            << QStringList{"CommandInfo|I2C.write(\"I2C0\",\"50\",\"\",\"\");",
                           "DecodeInfo|I2C.write Name=I2C0 DevAddr=50 RegAddr= Data= "}
            << "" << i2cReady + QStringList{"w 1004 a0", "w 1008 1"} + i2cStatus
            << QStringList{"model 1000 last = 0a0"};
        // "123" is padded to 01 and 23, and F to 0f. The frames are the same as for a successful
        // write, as the missing acknowledgement of device 7 is found only by the last status read.
        QTest::newRow("i2c odd register address, device 7")
            << "I2C.write" << QStringList{"I2C0", "7", "123", "F"} << QStringList{}
            << QStringList{"CommandInfo|I2C.write(\"I2C0\",\"7\",\"123\",\"F\");",
                           "CriticalError|Failed to recieve acknowledgement after I2C write request"}
            << "" << i2cReady + QStringList{"w 1004 e", "w 1004 201", "w 1004 223", "w 1004 20f", "w 1008 1"} + i2cStatus
            << QStringList{"model 1000 last = 00e 201 223 20f"};
        // The register address is written first with a0, then the device is addressed again for
        // reading with a1, and 302 asks for 2 bytes. That makes 1 + 4 = 5 writes and 2 + 8 = 10
        // reads. The bytes 5 and 1f come back as "051f", each padded to two digits.
        QTest::newRow("i2c read 2 bytes of 50 at 10")
            << "I2C.read" << QStringList{"I2C0", "50", "10", "2"}
            << QStringList{"model 1000 slave 50 10 5", "model 1000 slave 50 11 1f"}
            << QStringList{"CommandInfo|I2C.read(\"I2C0\",\"50\",\"10\",\"2\");",
                           "DecodeInfo|I2C.read Name=I2C0 DevAddr=50 RegAddr=10 DataByteCnt=2 Data= 051f"}
            << "051f"
            << i2cReady + QStringList{"w 1004 a0", "w 1004 210", "w 1004 a1", "w 1004 302", "w 1008 1"} + i2cStatus
                   + QStringList{"r 100c", "r 100c"}
            << QStringList{"model 1000 last = 0a0 210 0a1 302"};
        QTest::newRow("i2c read of 51 with a 2-byte address")
            << "I2C.read" << QStringList{"I2C0", "51", "0123", "1"} << QStringList{"model 1000 slave 51 123 9"}
            << QStringList{"CommandInfo|I2C.read(\"I2C0\",\"51\",\"0123\",\"1\");",
                           "DecodeInfo|I2C.read Name=I2C0 DevAddr=51 RegAddr=0123 DataByteCnt=1 Data= 09"}
            << "09"
            << i2cReady + QStringList{"w 1004 a2", "w 1004 201", "w 1004 223", "w 1004 a3", "w 1004 301", "w 1008 1"}
                   + i2cStatus + QStringList{"r 100c"}
            << QStringList{};
        // Without a register address the device continues where the last access ended. The row
        // above read one byte at 123, so this one gets the byte at 124. The two rows therefore
        // have to stay together and in this order.
        QTest::newRow("i2c read without address")
            << "I2C.read" << QStringList{"I2C0", "51", "", "1"} << QStringList{"model 1000 slave 51 124 ab"}
            << QStringList{"CommandInfo|I2C.read(\"I2C0\",\"51\",\"\",\"1\");",
                           "DecodeInfo|I2C.read Name=I2C0 DevAddr=51 RegAddr= DataByteCnt=1 Data= ab"}
            << "ab" << i2cReady + QStringList{"w 1004 a3", "w 1004 301", "w 1008 1"} + i2cStatus + QStringList{"r 100c"}
            << QStringList{"model 1000 last = 0a3 301"};
        // A count of 0 is accepted: the transfer runs with 300, but no data register read follows
        // it and the result is empty.
        QTest::newRow("i2c read of 0 bytes")
            << "I2C.read" << QStringList{"I2C0", "50", "", "0"} << QStringList{}
            << QStringList{"CommandInfo|I2C.read(\"I2C0\",\"50\",\"\",\"0\");",
                           "DecodeInfo|I2C.read Name=I2C0 DevAddr=50 RegAddr= DataByteCnt=0 Data= "}
            << "" << i2cReady + QStringList{"w 1004 a1", "w 1004 300", "w 1008 1"} + i2cStatus << QStringList{};

        // MDIO: writes 2/3 w + 4 r, reads 1/2 w + 5 r.
        QTest::newRow("mdio clause 45 write")
            << "MDIO.write" << QStringList{"MDIO0", "1", "3", "1234", "5678"} << QStringList{}
            << QStringList{"CommandInfo|MDIO.write(\"MDIO0\",\"1\",\"3\",\"1234\",\"5678\");",
                           "DecodeInfo|MDIO.write Name=MDIO0 PortAddr=1 DevAddr=3 RegAddr=1234 Data= 5678"}
            << "" << mdioReady + QStringList{"w 1104 1234", "w 1108 5678", "w 110c 10103"} + mdioReady
            << QStringList{"model 1100 c45 1 3 1234 = 5678", "model 1100 c22 1 3 = 0"};
        QTest::newRow("mdio clause 45 read")
            << "MDIO.read" << QStringList{"MDIO0", "1f", "1e", "ffff"} << QStringList{"model 1100 c45 1f 1e ffff beef"}
            << QStringList{"CommandInfo|MDIO.read(\"MDIO0\",\"1f\",\"1e\",\"ffff\");",
                           "DecodeInfo|MDIO.read Name=MDIO0 PortAddr=1f DevAddr=1e RegAddr=ffff Data= beef"}
            << "beef" << mdioReady + QStringList{"w 1104 ffff", "w 110c 1f1e"} + mdioReady + QStringList{"r 1108"}
            << QStringList{"model 1100 last = c45 r 1f 1e ffff beef"};
        // An empty register address selects clause 22. The write to 1104 is then left out, which
        // leaves two writes instead of three.
        QTest::newRow("mdio clause 22 write")
            << "MDIO.write" << QStringList{"MDIO0", "1", "3", "", "abcd"} << QStringList{}
            << QStringList{"CommandInfo|MDIO.write(\"MDIO0\",\"1\",\"3\",\"\",\"abcd\");",
                           "DecodeInfo|MDIO.write Name=MDIO0 PortAddr=1 DevAddr=3 RegAddr= Data= abcd"}
            << "" << mdioReady + QStringList{"w 1108 abcd", "w 110c 10103"} + mdioReady
            << QStringList{"model 1100 c22 1 3 = abcd", "model 1100 last = c22 w 1 3 abcd"};
        // The data comes back as the plain hexadecimal number without padding, "141" and not
        // "0141", unlike the I2C result.
        QTest::newRow("mdio clause 22 read")
            << "MDIO.read" << QStringList{"MDIO0", "2", "1", ""} << QStringList{"model 1100 c22 2 1 141"}
            << QStringList{"CommandInfo|MDIO.read(\"MDIO0\",\"2\",\"1\",\"\");",
                           "DecodeInfo|MDIO.read Name=MDIO0 PortAddr=2 DevAddr=1 RegAddr= Data= 141"}
            << "141" << mdioReady + QStringList{"w 110c 201"} + mdioReady + QStringList{"r 1108"} << QStringList{};

        // DRP: writes 3 w + 4 r, reads 2 w + 5 r; echo and decode with quad and DRP address.
        QTest::newRow("drp write lane 6 at 7c")
            << "XcvrDRP.write" << QStringList{"Lanes4to7", "2", "7c", "1234"} << QStringList{}
            << QStringList{"CommandInfo|XcvrDRP.write(\"Lanes4to7\",\"1\",\"207c\",\"1234\");",
                           "DecodeInfo|XcvrDRP.write Name=Lanes4to7 QuadNo=1 RegAddr=207c Data= 1234"}
            << "" << drpReady + QStringList{"w 1204 207c", "w 1208 1234", "w 120c 301"} + drpReady
            << QStringList{"model 1200 reg 1 2 7c = 1234", "model 1200 last = w 1 2 7c 1234"};
        QTest::newRow("drp read lane 6 at 7c")
            << "XcvrDRP.read" << QStringList{"Lanes4to7", "2", "7c"} << QStringList{"model 1200 reg 1 2 7c 4321"}
            << QStringList{"CommandInfo|XcvrDRP.read(\"Lanes4to7\",\"1\",\"207c\");",
                           "DecodeInfo|XcvrDRP.read Name=Lanes4to7 QuadNo=1 RegAddr=207c Data= 4321"}
            << "4321" << drpReady + QStringList{"w 1204 207c", "w 120c 201"} + drpReady + QStringList{"r 1210"}
            << QStringList{};
        // The quad is decimal in the records and hexadecimal on the bus: lane 40 gives "10" in the
        // text and a in the request word 30a.
        QTest::newRow("drp lane 40 reaches quad 10")
            << "XcvrDRP.write" << QStringList{"High", "0", "5", "9"} << QStringList{}
            << QStringList{"CommandInfo|XcvrDRP.write(\"High\",\"10\",\"0005\",\"9\");",
                           "DecodeInfo|XcvrDRP.write Name=High QuadNo=10 RegAddr=0005 Data= 9"}
            << "" << drpReady + QStringList{"w 1204 5", "w 1208 9", "w 120c 30a"} + drpReady
            << QStringList{"model 1200 reg a 0 5 = 9"};
        // Index 1 picks the empty entry between the two blanks, which converts to lane 0. The echo
        // keeps the typed capitals, while the frame carries the number abc.
        QTest::newRow("drp empty lane entry counts as lane 0")
            << "XcvrDRP.read" << QStringList{"Gappy", "1", "ABC"} << QStringList{"model 1200 reg 0 0 abc 77"}
            << QStringList{"CommandInfo|XcvrDRP.read(\"Gappy\",\"0\",\"0ABC\");",
                           "DecodeInfo|XcvrDRP.read Name=Gappy QuadNo=0 RegAddr=0ABC Data= 77"}
            << "77" << drpReady + QStringList{"w 1204 abc", "w 120c 200"} + drpReady + QStringList{"r 1210"}
            << QStringList{};
        // The second index position is counted with the empty entry included, so it yields "3".
        // This call reads the store alone and leaves neither a record nor a frame.
        QTest::newRow("drp lane list entry by index")
            << "XcvrDRP.xcvr_lane" << QStringList{"Gappy", "2"} << QStringList{} << QStringList{} << "3"
            << QStringList{} << QStringList{};

        // Unknown interfaces: after the echo (I2C, MDIO), before it (DRP); never a frame.
        const QString missing = "MissingKeyError|Input Key \"nope\" could not be found. Valid key should be entered.";
        QTest::newRow("i2c unknown interface")
            << "I2C.read" << QStringList{"nope", "50", "", "1"} << QStringList{}
            << QStringList{"CommandInfo|I2C.read(\"nope\",\"50\",\"\",\"1\");", missing} << "" << QStringList{}
            << QStringList{};
        QTest::newRow("mdio unknown interface")
            << "MDIO.write" << QStringList{"nope", "1", "2", "", "3"} << QStringList{}
            << QStringList{"CommandInfo|MDIO.write(\"nope\",\"1\",\"2\",\"\",\"3\");", missing} << "" << QStringList{}
            << QStringList{};
        // There is no echo here because it shows the quad and the full address, and these can be
        // worked out only after the interface has been found.
        QTest::newRow("drp unknown interface")
            << "XcvrDRP.write" << QStringList{"nope", "0", "7c", "1"} << QStringList{} << QStringList{missing} << ""
            << QStringList{} << QStringList{};
        QTest::newRow("xcvr_lane unknown interface")
            << "XcvrDRP.xcvr_lane" << QStringList{"nope", "0"} << QStringList{} << QStringList{missing} << ""
            << QStringList{} << QStringList{};

        // Arguments that are not numbers, out of range or too wide for the register field they go
        // to: refused before the board is touched. Setup "map NAME MSB" narrows a field of the map.
        auto illegal = [](const QString& value, const QString& legal) {
            return "IllegalArgumentError|Input argument \"" + value + "\" has illegal value. Legal values are \""
                   + legal + "\".";
        };
        // One refused call. The refusal text is built from value and legal, and the expected
        // frames are left empty for each entry, so a row fails as soon as the board is touched.
        struct Refused {
            const char* name;
            const char* fn;
            QStringList args;
            // The value the message quotes. It differs from the typed argument where the check is
            // made on the word to be sent, as with "2ab" for the data byte ab.
            QString value, legal;
            // True where the echo is written before the arguments are checked, as for I2C and
            // MDIO. XcvrDRP checks first, so its refusals stand alone in the log.
            bool echo;
            // The default lets most entries leave the field out.
            QStringList setup = {};
        };
        // The I2C_INSTR entries narrow that field to bits 8 to 0, so its largest value becomes
        // 1FF. The device byte a0 or a1 still fits, but data with 200 added or a count with 300
        // added does not. For lanes the legal range follows the list: "0 4 8" has three entries,
        // hence "0 to 2".
        const Refused refused[] = {
            {"i2c device empty", "I2C.write", {"I2C0", "", "1", "2"}, "", "hexadecimal 0 to 7F", true},
            {"i2c device not hex", "I2C.write", {"I2C0", "x", "1", "2"}, "x", "hexadecimal 0 to 7F", true},
            {"i2c device negative", "I2C.read", {"I2C0", "-1", "", "1"}, "-1", "hexadecimal 0 to 7F", true},
            {"i2c device above 7f", "I2C.write", {"I2C0", "80", "", ""}, "80", "hexadecimal 0 to 7F", true},
            {"i2c register address not hex", "I2C.write", {"I2C0", "50", "1g", ""}, "1g",
             "hexadecimal digits or nothing", true},
            {"i2c data with a blank", "I2C.write", {"I2C0", "50", "1", "ab cd"}, "ab cd",
             "hexadecimal digits or nothing", true},
            {"i2c count empty", "I2C.read", {"I2C0", "50", "1", ""}, "", "decimal 0 to 255", true},
            {"i2c count not decimal", "I2C.read", {"I2C0", "50", "1", "x"}, "x", "decimal 0 to 255", true},
            {"i2c count negative", "I2C.read", {"I2C0", "50", "1", "-1"}, "-1", "decimal 0 to 255", true},
            {"i2c count above 255", "I2C.read", {"I2C0", "50", "1", "256"}, "256", "decimal 0 to 255", true},
            {"i2c data byte beyond I2C_INSTR", "I2C.write", {"I2C0", "50", "", "ab"}, "2ab", "hexadecimal 0 to 1FF",
             true, {"map Demo:Bus:I2C0:I2C_INSTR 8"}},
            {"i2c register address byte beyond I2C_INSTR", "I2C.read", {"I2C0", "50", "7", "0"}, "207",
             "hexadecimal 0 to 1FF", true, {"map Demo:Bus:I2C0:I2C_INSTR 8"}},
            {"i2c count beyond I2C_INSTR", "I2C.read", {"I2C0", "50", "", "1"}, "301", "hexadecimal 0 to 1FF", true,
             {"map Demo:Bus:I2C0:I2C_INSTR 8"}},
            {"mdio port with a blank", "MDIO.write", {"MDIO0", "1 2", "3", "", "4"}, "1 2", "hexadecimal digits", true},
            {"mdio device empty", "MDIO.read", {"MDIO0", "1", "", "5"}, "", "hexadecimal digits", true},
            {"mdio device not hex", "MDIO.read", {"MDIO0", "1", "x", ""}, "x", "hexadecimal digits", true},
            {"mdio port wider than PORT_ADDR", "MDIO.write", {"MDIO0", "20", "3", "", "1"}, "20",
             "hexadecimal 0 to 1F", true},
            {"mdio device wider than DEVICE_ADDR", "MDIO.read", {"MDIO0", "1", "20", ""}, "20",
             "hexadecimal 0 to 1F", true},
            // Register::write would take the first of several values and drop the rest.
            {"mdio register address with a blank", "MDIO.read", {"MDIO0", "1", "2", "10 20"}, "10 20",
             "hexadecimal 0 to FFFF", true},
            {"mdio register address not hex", "MDIO.write", {"MDIO0", "1", "2", "1g", "1"}, "1g",
             "hexadecimal 0 to FFFF", true},
            {"mdio register address wider than REG_ADDR", "MDIO.read", {"MDIO0", "1", "2", "10000"}, "10000",
             "hexadecimal 0 to FFFF", true},
            {"mdio data with a blank", "MDIO.write", {"MDIO0", "1", "2", "", "12 34"}, "12 34",
             "hexadecimal 0 to FFFF", true},
            {"mdio data empty", "MDIO.write", {"MDIO0", "1", "2", "10", ""}, "", "hexadecimal 0 to FFFF", true},
            {"mdio data not hex", "MDIO.write", {"MDIO0", "1", "2", "10", "xyz"}, "xyz", "hexadecimal 0 to FFFF",
             true},
            {"mdio data wider than REG_DATA", "MDIO.write", {"MDIO0", "1", "2", "10", "10000"}, "10000",
             "hexadecimal 0 to FFFF", true},
            {"drp lane beyond the list", "XcvrDRP.write", {"Quads", "3", "7c", "1"}, "3", "decimal 0 to 2", false},
            {"drp lane not decimal", "XcvrDRP.read", {"Quads", "x", "7c"}, "x", "decimal 0 to 2", false},
            {"drp lane negative", "XcvrDRP.read", {"Lanes4to7", "-1", "7c"}, "-1", "decimal 0 to 3", false},
            {"drp lane empty", "XcvrDRP.write", {"Quads", "", "7c", "1"}, "", "decimal 0 to 2", false},
            {"drp register address empty", "XcvrDRP.write", {"Quads", "0", "", "1"}, "", "hexadecimal digits", false},
            {"drp register address not hex", "XcvrDRP.read", {"Quads", "0", "7g"}, "7g", "hexadecimal digits", false},
            {"drp data with a blank", "XcvrDRP.write", {"Quads", "0", "7c", "12 34"}, "12 34",
             "hexadecimal 0 to FFFF", false},
            {"drp data empty", "XcvrDRP.write", {"Quads", "0", "7c", ""}, "", "hexadecimal 0 to FFFF", false},
            {"drp data wider than DRP_WR_DATA", "XcvrDRP.write", {"Quads", "0", "7c", "10000"}, "10000",
             "hexadecimal 0 to FFFF", false},
            {"drp quad wider than DRP_QUAD", "XcvrDRP.read", {"Far", "0", "7c"}, "100", "hexadecimal 0 to FF", false},
            {"xcvr_lane beyond the list", "XcvrDRP.xcvr_lane", {"Quads", "3"}, "3", "decimal 0 to 2", false},
        };
        for (const Refused& r : refused) {
            QStringList recs;
            // Rebuilds the echo from the arguments as they were typed, which shows that a refused
            // value is logged unchanged.
            if (r.echo)
                recs << "CommandInfo|" + QString(r.fn) + "(\"" + r.args.join("\",\"") + "\");";
            recs << illegal(r.value, r.legal);
            QTest::newRow(r.name) << r.fn << r.args << r.setup << recs << "" << QStringList{} << QStringList{};
        }
        // A register address stays whole: with the channel digit in front it can be too wide for
        // DRP_ADDR. The refusal quotes the address as typed and the DRP address it gives.
        const struct {
            const char* name;
            const char* fn;
            QStringList args;
            const char* text;
        } drpTooWide[] = {
            {"drp address of 4 digits on channel 1", "XcvrDRP.write", {"Lanes4to7", "1", "007c", "1"},
             "Input argument \"007c\" on channel 1 gives DRP address \"1007c\"; legal values are hexadecimal 0 to FFFF."},
            {"drp address of 5 digits on channel 1", "XcvrDRP.read", {"Lanes4to7", "1", "0007c"},
             "Input argument \"0007c\" on channel 1 gives DRP address \"10007c\"; legal values are hexadecimal 0 to FFFF."},
        };
        // Index 1 of the list is lane 5, channel 1 of quad 1. Shorter addresses are filled up to
        // three digits, but longer ones are not cut, so "007c" becomes 1007c, which no longer fits
        // into 16 bits.
        for (const auto& r : drpTooWide)
            QTest::newRow(r.name) << r.fn << r.args << QStringList{}
                                  << QStringList{"IllegalArgumentError|" + QString(r.text)} << "" << QStringList{}
                                  << QStringList{};

        // Fault modes of the models; no write follows a failed wait before.
        const QString poll = "TimeoutError@1:Register:poll|The expected register value couldn't be received";
        // Two errors are logged for one failure: the inner Register reports the poll that timed
        // out, then the bus object reports what that means for the operation. The caller gets the
        // second one. Only reads appear on the bus, so nothing was sent to a device that was not
        // ready.
        QTest::newRow("i2c ready never 1")
            << "I2C.write" << QStringList{"I2C0", "50", "1", "2"} << QStringList{"model 1000 stuck"}
            << QStringList{"CommandInfo|I2C.write(\"I2C0\",\"50\",\"1\",\"2\");", poll,
                           "TimedOutPreOpReadyError|I2C device is not ready before write operation."}
            << "" << QStringList{"r 1000*"} << QStringList{};
        // The instructions are already written when the wait on 1008 fails, so they stay behind in
        // the master. init() starts a transfer before the next row to get rid of them.
        QTest::newRow("i2c request never taken")
            << "I2C.write" << QStringList{"I2C0", "50", "1", "2"} << QStringList{"model 1000 untaken"}
            << QStringList{"CommandInfo|I2C.write(\"I2C0\",\"50\",\"1\",\"2\");", poll,
                           "CriticalError|Failed to recieve acknowledgement before I2C write request"}
            << "" << i2cReady + QStringList{"w 1004 a0", "w 1004 201", "w 1004 202", "w 1008 1", "r 1008*"}
            << QStringList{};
        QTest::newRow("i2c read request never taken")
            << "I2C.read" << QStringList{"I2C0", "50", "", "1"} << QStringList{"model 1000 untaken"}
            << QStringList{"CommandInfo|I2C.read(\"I2C0\",\"50\",\"\",\"1\");", poll,
                           "CriticalError|Failed to recieve acknowledgement before I2C read request"}
            << "" << i2cReady + QStringList{"w 1004 a1", "w 1004 301", "w 1008 1", "r 1008*"} << QStringList{};
        // The request is taken, which gives the pair of reads at 1008, but ready does not return.
        // The wait after the request is thus separate from the one for its being taken, and each
        // has its own error.
        QTest::newRow("i2c request never done")
            << "I2C.read" << QStringList{"I2C0", "50", "", "1"} << QStringList{"model 1000 undone"}
            << QStringList{"CommandInfo|I2C.read(\"I2C0\",\"50\",\"\",\"1\");", poll,
                           "TimedOutPostOpReadyError|I2C device is not ready after read operation."}
            << "" << i2cReady + QStringList{"w 1004 a1", "w 1004 301", "w 1008 1", "r 1008", "r 1008", "r 1000*"}
            << QStringList{};
        // All six status reads appear because the acknowledgement is the last thing checked. The
        // data register is not read, so no stale byte is returned as a result.
        QTest::newRow("i2c nack")
            << "I2C.read" << QStringList{"I2C0", "50", "", "1"} << QStringList{"model 1000 nack"}
            << QStringList{"CommandInfo|I2C.read(\"I2C0\",\"50\",\"\",\"1\");",
                           "CriticalError|Failed to recieve acknowledgement after I2C read request"}
            << "" << i2cReady + QStringList{"w 1004 a1", "w 1004 301", "w 1008 1"} + i2cStatus << QStringList{};
        // One status read fewer than for a missing acknowledgement: the operation ends at the bus
        // check and does not look further.
        QTest::newRow("i2c bus lost")
            << "I2C.write" << QStringList{"I2C0", "50", "", ""} << QStringList{"model 1000 buslost"}
            << QStringList{"CommandInfo|I2C.write(\"I2C0\",\"50\",\"\",\"\");",
                           "CriticalError|I2C bus control was lost during I2C write operation"}
            << "" << i2cReady + QStringList{"w 1004 a0", "w 1008 1", "r 1008", "r 1008", "r 1000", "r 1000", "r 1000"}
            << QStringList{};
        // With both faults present the bus loss is the one reported, because it is checked first.
        // This fixes the order of the two checks.
        QTest::newRow("i2c bus lost before nack")
            << "I2C.read" << QStringList{"I2C0", "50", "", "1"} << QStringList{"model 1000 buslost", "model 1000 nack"}
            << QStringList{"CommandInfo|I2C.read(\"I2C0\",\"50\",\"\",\"1\");",
                           "CriticalError|I2C bus control was lost during I2C read operation"}
            << "" << i2cReady + QStringList{"w 1004 a1", "w 1004 301", "w 1008 1", "r 1008", "r 1008", "r 1000", "r 1000",
                                            "r 1000"}
            << QStringList{};
        QTest::newRow("mdio ready never 1")
            << "MDIO.write" << QStringList{"MDIO0", "1", "3", "", "abcd"} << QStringList{"model 1100 stuck"}
            << QStringList{"CommandInfo|MDIO.write(\"MDIO0\",\"1\",\"3\",\"\",\"abcd\");", poll,
                           "TimedOutPreOpReadyError|MDIO device is not ready before write operation."}
            << "" << QStringList{"r 1100*"} << QStringList{};
        // The request word 103 has no 10000 in it, so it is a read. The data register at 1108 is
        // not read after the time-out.
        QTest::newRow("mdio read never done")
            << "MDIO.read" << QStringList{"MDIO0", "1", "3", ""} << QStringList{"model 1100 undone"}
            << QStringList{"CommandInfo|MDIO.read(\"MDIO0\",\"1\",\"3\",\"\");", poll,
                           "TimedOutPostOpReadyError|MDIO device is not ready after read operation."}
            << "" << mdioReady + QStringList{"w 110c 103", "r 1100*"} << QStringList{};
        // Index 2 of "0 4 8" is lane 8, so the echo shows quad 2 and channel 0 in front of 07c.
        QTest::newRow("drp ready never 1")
            << "XcvrDRP.write" << QStringList{"Quads", "2", "7c", "1"} << QStringList{"model 1200 stuck"}
            << QStringList{"CommandInfo|XcvrDRP.write(\"Quads\",\"2\",\"007c\",\"1\");", poll,
                           "TimedOutPreOpReadyError|XcvrDRP device is not ready before write operation."}
            << "" << QStringList{"r 1200*"} << QStringList{};
        // XcvrDRP has no separate wait for the request to be taken. A request that is ignored
        // therefore ends in the same error as one that is not completed, and 1210 is not read.
        QTest::newRow("drp request never taken")
            << "XcvrDRP.read" << QStringList{"Quads", "2", "7c"} << QStringList{"model 1200 untaken"}
            << QStringList{"CommandInfo|XcvrDRP.read(\"Quads\",\"2\",\"007c\");", poll,
                           "TimedOutPostOpReadyError|XcvrDRP device is not ready after read operation."}
            << "" << drpReady + QStringList{"w 1204 7c", "w 120c 202", "r 1200*"} << QStringList{};
    }

    void transaction()
    {
        QFETCH(QString, fn);
        QFETCH(QStringList, args);
        QFETCH(QStringList, setup);
        QFETCH(QStringList, records);
        QFETCH(QString, result);
        QFETCH(QStringList, frames);
        QFETCH(QStringList, state);

        // Declared before the setup loop and kept until the end of the function, so a narrowed
        // field is in force during the call.
        testsupport::FieldChanges map;
        for (const QString& c : setup) {
            if (c.startsWith("map "))
                map.setMsb(c.section(' ', 1, 1), c.section(' ', 2).toInt());
            else
                sim->control(c);
        }
        // After the setup, so that the comparison covers just the frames of the call itself.
        sim->clearFrames();
        QString value;
        const Seen thrown = thrownBy([&] { value = call(fn, args); });
        const QString context = "0:" + QString(fn).replace('.', ':');
        // The local variable with the expected records hides the method of the same name, so the
        // method has to be called through this.
        QCOMPARE(this->records(context), records);
        // The last expected record decides whether the call should throw. If it is an error, the
        // exception must carry the same class and text, with the "@context" part removed first.
        // The result is compared only when no error is expected.
        if (!records.isEmpty() && records.last().section('|', 0, 0).section('@', 0, 0).endsWith("Error")) {
            QCOMPARE(thrown.cls + "|" + thrown.text, QString(records.last()).remove(QRegularExpression("@[^|]*")));
        } else {
            QCOMPARE(thrown.cls, QString());
            QCOMPARE(value, result);
        }
        const QStringList seenFrames = sim->frames();
        QVERIFY2(framesMatch(seenFrames, frames), qPrintable(seenFrames.join(", ")));
        // Each entry is split at " = ": the left side is sent to the simulator as a command and
        // the right side is the reply it must give.
        for (const QString& s : state)
            QCOMPARE(sim->control(s.section(" = ", 0, 0)), s.section(" = ", 1));
    }

    // A refused clause 45 write leaves REG_ADDR alone, so the next clause 22
    // read reaches the clause 22 register, not the clause 45 one.
    void refusedWriteLeavesNoRegisterAddress()
    {
        // The two registers with port 1 and device 3 get different values, so the result of the
        // read tells which of them was reached.
        sim->control("model 1100 c22 1 3 abcd");
        sim->control("model 1100 c45 1 3 10 5555");
        sim->clearFrames();
        QCOMPARE(thrownBy([&] { flMDIO->write("MDIO0", "1", "3", "10", "12345"); }),
                 (Seen{"IllegalArgumentError", "0:MDIO:write",
                       "Input argument \"12345\" has illegal value. Legal values are \"hexadecimal 0 to FFFF\"."}));
        // No frame at all means the data was checked before the register address was written. Had
        // 10 been written to 1104 first, the read below would have run as clause 45 and returned
        // 5555.
        QCOMPARE(sim->frames(), QStringList());
        QCOMPARE(flMDIO->read("MDIO0", "1", "3", ""), QString("abcd"));
        QCOMPARE(sim->control("model 1100 last"), QString("c22 r 1 3 abcd"));
    }

    // Ready back only after a while: 300 ms passes with many polls, 1500 ms fails.
    void readyBackAfter_data()
    {
        QTest::addColumn<int>("busyMs");
        QTest::addColumn<bool>("passes");
        QTest::newRow("300 ms") << 300 << true;
        QTest::newRow("1500 ms") << 1500 << false;
    }

    void readyBackAfter()
    {
        QFETCH(int, busyMs);
        QFETCH(bool, passes);
        sim->control(QString("model 1000 busy %1").arg(busyMs));
        sim->control(QString("model 1100 busy %1").arg(busyMs));
        // The write itself must go through in both cases, so the delay can only show in the wait
        // after the request. This is why the failing row expects the error for after the operation
        // and not the one for before it.
        const Seen i2c = thrownBy([&] { flI2C->write("I2C0", "50", "7", "8"); });
        const Seen mdio = thrownBy([&] { flMDIO->write("MDIO0", "1", "3", "", "abcd"); });
        if (passes) {
            QCOMPARE(i2c.cls, QString());
            QCOMPARE(mdio.cls, QString());
            QCOMPARE(sim->control("model 1000 slave 50 7"), QString("8"));
        } else {
            QCOMPARE(i2c, (Seen{"TimedOutPostOpReadyError", "0:I2C:write", "I2C device is not ready after write operation."}));
            QCOMPARE(mdio.text, QString("MDIO device is not ready after write operation."));
        }
        const QStringList frames = sim->frames();
        // Counts the reads of the I2C status register alone, so the polls of the MDIO write do not
        // add to the number.
        const int polls = frames.count(boardFrame("r 1000"));
        // The lower limits show that the wait keeps polling at short intervals instead of sleeping
        // once. They are well below what is expected so that a slow machine does not fail the
        // test.
        QVERIFY2(passes ? polls > 20 : polls > 80, qPrintable(QString::number(polls)));
    }

    // ---- scripts ---------------------------------------------------------------

    void scripts()
    {
        sim->control("model 1000 slave 50 20 12");
        sim->control("model 1000 slave 50 21 34");
        sim->control("model 1200 reg 2 0 10 55");
        // The results are passed on inside the script: the bytes 12 and 34 come back as "1234",
        // are written through MDIO and read again. Index 2 of "0 4 8" reaches quad 2, channel 0,
        // and index 3 of "4 5 6 7" is lane 7.
        core->evaluate("var a = I2C.read('I2C0', '50', '20', '2');\n"
                       "MDIO.write('MDIO0', '4', '5', '', a);\n"
                       "var b = MDIO.read('MDIO0', '4', '5', '');\n"
                       "var c = XcvrDRP.read('Quads', '2', '10');\n"
                       "var d = XcvrDRP.xcvr_lane('Lanes4to7', '3');",
                       "<global>");
        const QScriptValue g = core->engine->globalObject();
        QCOMPARE(g.property("a").toString(), QString("1234"));
        QCOMPARE(g.property("b").toString(), QString("1234"));
        QCOMPARE(g.property("c").toString(), QString("55"));
        QCOMPARE(g.property("d").toString(), QString("7"));

        // A failure stops the script with the record's context and text; nothing reaches the board.
        struct Failing { const char* call; const char* text; };
        // One failure of each kind that is found before the board is used: an unknown name, a
        // malformed number and an index beyond the lane list.
        const Failing failing[] = {
            {"I2C.read('nope', '50', '', '1')",
             "[0:I2C:read] Input Key \"nope\" could not be found. Valid key should be entered."},
            {"MDIO.read('MDIO0', '1 2', '3', '')",
             "[0:MDIO:read] Input argument \"1 2\" has illegal value. Legal values are \"hexadecimal digits\"."},
            {"XcvrDRP.write('Quads', '5', '7c', '1')",
             "[0:XcvrDRP:write] Input argument \"5\" has illegal value. Legal values are \"decimal 0 to 2\"."},
            {"XcvrDRP.xcvr_lane('nope', '0')",
             "[0:XcvrDRP:xcvr_lane] Input Key \"nope\" could not be found. Valid key should be entered."},
        };
        for (const Failing& f : failing) {
            sim->clearFrames();
            const Seen failed = thrownBy([&] {
                // The failing call sits on the second line, which the error text must name. The
                // variable w stays 1 if the script stops there and becomes 2 if it runs on.
                core->evaluate(QString("var w = 1;\n%1;\nw = 2;").arg(f.call), "<global>");
            });
            // The caller of evaluate gets a ScriptError and not the class of the original failure.
            // The original context and text are kept inside its message.
            QCOMPARE(failed.cls, QString("ScriptError"));
            QCOMPARE(failed.text, "Error in <global> (line 2). " + QString(f.text));
            QCOMPARE(g.property("w").toInt32(), 1);
            QCOMPARE(sim->frames(), QStringList());
        }

        // A ready time-out inside a script stops it the same way.
        sim->control("model 1200 stuck");
        // Unlike the cases above, this failure comes from polling the board, and it reaches the
        // caller in the same form.
        const Seen timedOut = thrownBy([&] { core->evaluate("XcvrDRP.read('Quads', '0', '1');", "<global>"); });
        QCOMPARE(timedOut.text, QString("Error in <global> (line 1). [0:XcvrDRP:read] "
                                        "XcvrDRP device is not ready before read operation."));
    }
};

int main(int argc, char** argv)
{
    // Constructed before the test object and so destroyed after it, which means the simulator and
    // the log held by the test are released while the application still exists.
    QApplication app(argc, argv);
    BusTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_bus.moc"
