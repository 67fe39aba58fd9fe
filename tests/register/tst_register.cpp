// The register map: loading from a package, the stores, and named field access
// against the simulated board over a real pseudo-terminal.
#include "FpgaLibsCore.h"
#include "FpgaLibsHost.h"
#include "FpgaLibsRegister.h"
#include "recordlog.h"
#include "board_sim_client.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScriptEngine>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <functional>
#include <typeinfo>

using namespace FpgaLibs;

using testsupport::Seen;
using testsupport::thrownBy;
// Lets a Seen travel inside a QVariant, which the error column of writeRefusedBeforeTheBoard
// needs. The macro has to stand at global scope, outside the namespaces.
Q_DECLARE_METATYPE(testsupport::Seen)

namespace {

using Files = QHash<QString, QString>;


} // namespace

// Runs the register map against one simulated board on a pseudo-terminal. initTestCase builds the
// Core, Host, Register and board once, and the test functions share them. init empties the map,
// the records and the frames before a function or data row starts. A test then fills the map
// through load, loadWord or insert, sets the board word it needs, makes the call and checks up to
// three results: the return value or thrown record, the dispatched records, and the frames the
// board received. Qt Test pairs a slot with its rows by the _data suffix.
class RegisterTest : public QObject
{
    Q_OBJECT
    Core* core = nullptr;
    // Filled by the lambda connected in initTestCase. Tests clear it after their setup, so that
    // records.first() is the echo of the call under test.
    QList<Seen> records;  // every dispatched record, in order
    std::unique_ptr<BoardSim> sim;

    Register* reg() { return flRegister; }

    // Replaces the whole map. The files come by value, so populate gets a pointer to a private
    // copy and the caller's hash stays as it was. Exceptions pass through to the caller, which
    // populate() relies on to catch the error text.
    void load(const QString& tree, Files files)
    {
        reg()->clear();
        reg()->populate(tree, &files);
    }

    // The word 0:10 of the access tests: T:F1 bits 15..8, T:F2 bits 7..0; U:G in another word.
    void loadWord(const QString& f1Type)
    {
        // The tests put 0xabcd in this word, so T:F1 reads ab and T:F2 reads cd. The type of T:F1
        // is the variable part: it decides whether a write to T:F2 has to read the word first. U:G
        // exists to provoke the error for fields of different words.
        reg()->clear();
        reg()->insert("T:F1", "0:10", "15", "8", f1Type);
        reg()->insert("T:F2", "0:10", "7", "0", "R/W");
        reg()->insert("U:G", "0:100", "7", "0", "R/W");
    }

    // Keeps the dispatch order. The result is a copy, so it stays as it is when later records
    // arrive.
    QList<Seen> recordsOf(const QString& cls)
    {
        QList<Seen> out;
        for (const Seen& s : records)
            if (s.cls == cls)
                out.append(s);
        return out;
    }

    // Reading consumes: the list is cleared after it is copied, so a second call reports just the
    // traffic since the first. Tests with several steps depend on this to count the frames of one
    // step.
    QStringList frames()
    {
        const QStringList f = sim->frames();
        sim->clearFrames();
        return f;
    }

private slots:
    void initTestCase()
    {
        // The order matters: the Core must exist before its signal can be connected, and the
        // connection comes before Host and Register are created so that their records are caught
        // too. The Register is published for scriptCalls, which uses it by name from a script.
        core = Core::setUp();
        // Stores the class, context and text of a message and no Message pointer, so the tests
        // compare plain values.
        connect(core, &Core::getMessage, this, [this](QList<Message*> batch) {
            for (Message* m : batch)
                records.append({testsupport::recordClass(*m), m->context, m->text});
        });
        QVERIFY(core->create<Host>());
        QVERIFY(core->create<Register>());
        core->publish(flRegister);
        sim.reset(new BoardSim());
        flHost->openUART(sim->portPath(), "115200");
        // The same value is expected in boardGoneAway after the board has hung up, where the port
        // stays registered.
        QCOMPARE(Host::getPort(), 1);
    }

    void init()
    {
        // Unlocking comes first because clear() refuses on a locked map. If storeOperations stops
        // between its lock and unlock, the next test still starts with an empty map. The words on
        // the board are not reset here, so a test has to set the ones it reads.
        reg()->unlock();
        reg()->clear();
        records.clear();
        sim->clearFrames();
    }

    // ---- loading -------------------------------------------------------

    void populate_data()
    {
        // tree is the text of REGFILE/TREE.csv and files maps package paths to the text of the
        // block files. The expected fields must be listed in sorted order, since populate() sorts
        // what it finds. In the last number R/O is 0, R/W is 2 and an unrecognized type is -1.
        QTest::addColumn<QString>("tree");
        QTest::addColumn<Files>("files");
        QTest::addColumn<QStringList>("fields"); // "name address msb lsb type"
        QTest::addColumn<QString>("error");       // text of the error that ends populate

        // A block file line holds offset, name, msb, lsb, one more column that the expected
        // results do not show, and the type.
        const Files eth{{"REGFILE/eth_regs.csv", "4,CTRL,7,0,00,R/W"}};
        // The hexadecimal offsets add up along the path: 1000 + 200 + 10 + 4 = 1214, with bar 1
        // taken from the Top row.
        QTest::newRow("worked example")
            << "Top,1:1000\nTop:Eth,200\nTop:Eth:Regs,10,eth_regs.csv" << eth
            << QStringList{"Top:Eth:Regs:CTRL 1:1214 7 0 2"} << "";
        // Without a Top row the sum is 200 + 10 + 4 = 214, and the address has no bar prefix.
        QTest::newRow("no bar without the top row")
            << "Top:Eth,200\nTop:Eth:Regs,10,eth_regs.csv" << eth
            << QStringList{"Top:Eth:Regs:CTRL 214 7 0 2"} << "";
        // 10 + 20 + 0 + 0 = 30. Bar 2 of Top beats bar 0 of Top:A. The upper-case extension still
        // marks the row as a block.
        QTest::newRow("outermost bar wins")
            << "Top,2:10\nTop:A,0:20\nTop:A:B,0,b.CSV" << Files{{"REGFILE/b.CSV", "0,X,3,0,0,RW"}}
            << QStringList{"Top:A:B:X 2:30 3 0 -1"} << "";
        // The bar is carried over as text, so 01 does not become 1. The offset is 10 + 0 + 4 = 14.
        QTest::newRow("bar prefix is the ancestor's text")
            << "Top,01:10\nTop:A,0,a.csv" << Files{{"REGFILE/a.csv", "4,X,3,0,0,R/W"}}
            << QStringList{"Top:A:X 01:14 3 0 2"} << "";
        // Rows are resolved in file order: Top:Eth comes after its block, so its 200 is missing
        // and the sum is 10 + 4 = 14. Ancestors have to precede their blocks.
        QTest::newRow("ancestor after its block adds nothing")
            << "Top:Eth:Regs,10,eth_regs.csv\nTop:Eth,200" << eth
            << QStringList{"Top:Eth:Regs:CTRL 14 7 0 2"} << "";
        // The type of B ends in a carriage return, so it does not match a known type and is stored
        // as -1.
        QTest::newRow("empty lines, trailing newlines and CR LF type")
            << "\nTop,0:0\n\nTop:R,8,r.csv\n\n"
            << Files{{"REGFILE/r.csv", "0,A,0,0,0,R/O\n\n4,B,31,16,0,W/O\r\n"}}
            << QStringList{"Top:R:A 0:8 0 0 0", "Top:R:B 0:c 31 16 -1"} << "";
        // 80000000 + 7ffffff0 = fffffff0, and adding c or f gives fffffffc and ffffffff. A signed
        // 32-bit sum would overflow here. The second line also shows that a 0x prefix is accepted.
        QTest::newRow("offsets at and above 0x80000000 stay unsigned")
            << "Top,1:80000000\nTop:R,7ffffff0,r.csv"
            << Files{{"REGFILE/r.csv", "c,A,7,0,0,R/W\n0x0f,B,7,0,0,R/W"}}
            << QStringList{"Top:R:A 1:fffffffc 7 0 2", "Top:R:B 1:ffffffff 7 0 2"} << "";

        // A bar is allowed in ancestor rows but not in the offset of a block row.
        QTest::newRow("block row offset with a bar")
            << "Top:R,1:10,r.csv" << Files{{"REGFILE/r.csv", "0,A,0,0,0,R/O"}} << QStringList{}
            << "Row 1 of REGFILE/TREE.csv: the block offset \"1:10\" is not a hexadecimal number of 32 bits";
        // ffffff00 + 100 is 100000000, one past the largest 32-bit value. The block address alone
        // is too large, so the error names the tree row and not a line of the block file.
        QTest::newRow("sum beyond 32 bits")
            << "Top,ffffff00\nTop:R,100,r.csv" << Files{{"REGFILE/r.csv", "0,A,0,0,0,R/O"}}
            << QStringList{} << "Row 2 of REGFILE/TREE.csv: the block address lies beyond 32 bits";
        // The field loaded before the bad line stays in the map although populate ends with an
        // error.
        QTest::newRow("field offset not hexadecimal")
            << "Top:R,0,r.csv" << Files{{"REGFILE/r.csv", "0,A,0,0,0,R/O\nzz,B,0,0,0,R/O"}}
            << QStringList{"Top:R:A 0 0 0 0"}
            << "Line 2 of REGFILE/r.csv: the offset \"zz\" is not a hexadecimal number of 32 bits";
        // The error names row 2, the block that needed the ancestor, while the bad text stands in
        // row 1.
        QTest::newRow("ancestor address not hexadecimal")
            << "Top,1:xyz\nTop:R,0,r.csv" << Files{{"REGFILE/r.csv", "0,A,0,0,0,R/O"}} << QStringList{}
            << "Row 2 of REGFILE/TREE.csv: the address \"1:xyz\" is not a hexadecimal offset with an optional decimal bar";
        // The block file is empty, so the short row is the one problem left to report.
        QTest::newRow("ancestor row with one field")
            << "Top\nTop:R,0,r.csv" << Files{{"REGFILE/r.csv", ""}} << QStringList{}
            << "Row 1 of REGFILE/TREE.csv has too few fields: \"Top\"";
        QTest::newRow("block row with two fields")
            << "Top:R,r.csv" << Files{} << QStringList{}
            << "Row 1 of REGFILE/TREE.csv has too few fields: \"Top:R,r.csv\"";
        QTest::newRow("block file not in the package")
            << "Top,0\nTop:R,0,missing.csv" << Files{} << QStringList{}
            << "The register block file \"REGFILE/missing.csv\" named in row 2 of REGFILE/TREE.csv is not in the package";
        QTest::newRow("short block file line")
            << "Top:R,0,r.csv" << Files{{"REGFILE/r.csv", "0,A,0,0,0,R/O\n4,B,7,0"}}
            << QStringList{"Top:R:A 0 0 0 0"}
            << "Line 2 of REGFILE/r.csv has too few fields: \"4,B,7,0\"";
        // The first A wins, and loading goes on after the duplicate: C is stored as well.
        QTest::newRow("same name twice in a block")
            << "Top:R,0,r.csv" << Files{{"REGFILE/r.csv", "0,A,0,0,0,R/O\n4,A,0,0,0,R/W\n8,C,0,0,0,R/W"}}
            << QStringList{"Top:R:A 0 0 0 0", "Top:R:C 8 0 0 2"}
            << "Line 2 of REGFILE/r.csv: Input Key \"Top:R:A\" already exists and cannot be entered again.";
        // Every problem of the folder in one record; loading goes on past each.
        QTest::newRow("problems of several files together")
            << "Top\nTop:R,0,r.csv\nTop:S,zz,s.csv\nTop:T,0,t.csv\nTop:U,0,missing.csv"
            << Files{{"REGFILE/r.csv", "0,A,0,0,0,R/O\n4,B,7\n8,A,0,0,0,R/W"},
                     {"REGFILE/s.csv", "0,S,0,0,0,R/O"},
                     {"REGFILE/t.csv", "qq,X,0,0,0,R/O\n4,Y,0,0,0,R/O"}}
            << QStringList{"Top:R:A 0 0 0 0", "Top:T:Y 4 0 0 0"}
            << "The register map has 6 problems:\n"
               "Row 1 of REGFILE/TREE.csv has too few fields: \"Top\"\n"
               "Line 2 of REGFILE/r.csv has too few fields: \"4,B,7\"\n"
               "Line 3 of REGFILE/r.csv: Input Key \"Top:R:A\" already exists and cannot be entered again.\n"
               "Row 3 of REGFILE/TREE.csv: the block offset \"zz\" is not a hexadecimal number of 32 bits\n"
               "Line 1 of REGFILE/t.csv: the offset \"qq\" is not a hexadecimal number of 32 bits\n"
               "The register block file \"REGFILE/missing.csv\" named in row 5 of REGFILE/TREE.csv is not in the package";
        // Builds 25 lines of two fields each, such as "3,F3", because arg() replaces both %1
        // marks. The first 20 go into the expected text as well, and the remaining 5 appear as a
        // count.
        QString many, listed;
        for (int i = 1; i <= 25; ++i) {
            many += QStringLiteral("%1,F%1\n").arg(i);
            if (i <= 20)
                listed += QStringLiteral("\nLine %1 of REGFILE/m.csv has too few fields: \"%1,F%1\"").arg(i);
        }
        QTest::newRow("twenty problems named, the rest counted")
            << "Top:M,0,m.csv" << Files{{"REGFILE/m.csv", many}} << QStringList{}
            << "The register map has 25 problems:" + listed + "\nand 5 more";
    }

    void populate()
    {
        QFETCH(QString, tree);
        QFETCH(Files, files);
        QFETCH(QStringList, fields);
        QFETCH(QString, error);

        // thrownBy gives a Seen with empty strings when nothing is thrown, so rows that load
        // cleanly compare against an empty error text.
        const Seen thrown = thrownBy([&] { load(tree, files); });
        QCOMPARE(thrown.text, error);
        if (!error.isEmpty()) {
            // The error reaches the console too, with the operation that found it.
            QCOMPARE(records.size(), 1);
            // One record carries the whole text, even when it lists several problems.
            QCOMPARE(records[0].text, error);
            QVERIFY(records[0].context == "0:Register:populate" || records[0].context == "0:Register:insert");
        }
        // Flattens each stored field to one line of text. Sorting makes the comparison independent
        // of the iteration order of the store.
        QStringList stored;
        for (const RegisterInfo* r : Register::infoStoreByName)
            stored << QStringList{r->name, r->address, QString::number(r->msb), QString::number(r->lsb),
                                  QString::number(r->type)}.join(' ');
        stored.sort();
        QCOMPARE(stored, fields);
        // Both stores must hold the same RegisterInfo object, not equal copies. An address can
        // have several fields, so the object is searched among its values; the const_cast is
        // needed to match the stored pointer type. The size check below then rules out leftover
        // entries.
        for (const RegisterInfo* r : Register::infoStoreByName)
            QVERIFY(Register::infoStoreByAddress.values(r->address).contains(const_cast<RegisterInfo*>(r)));
        QCOMPARE(Register::infoStoreByAddress.size(), fields.size());
    }

    void absoluteAddress_data()
    {
        // The ancestors are listed from the nearest to the outermost, and an empty address means
        // that an error is expected.
        QTest::addColumn<QStringList>("ancestors");
        QTest::addColumn<QString>("block");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("address");
        // 20 + 10 + 0 + 4 = 34, with the bar of the last list entry, the outermost ancestor.
        QTest::newRow("nearest first, outermost bar") << QStringList{"0:20", "2:10"} << "0" << "4" << "2:34";
        // An empty ancestor counts as 0, unlike an empty field offset, which is an error in the
        // last row.
        QTest::newRow("missing ancestors add nothing") << QStringList{"", "", "100"} << "10" << "0" << "110";
        QTest::newRow("tree row, not a block") << QStringList{"1:100", "0:20"} << "0" << "0" << "0:120";
        QTest::newRow("bar text kept as written") << QStringList{"01:4"} << "0" << "0" << "01:4";
        // Blanks, a trailing carriage return and either case of the prefix are tolerated: 10 + 1 +
        // f = 20 in hexadecimal.
        QTest::newRow("0x prefix and blanks") << QStringList{" 0x10 "} << "0X1" << "f\r" << "20";
        // fffffff0 + f reaches the last address exactly. The next row adds 1 more and must fail
        // instead of wrapping round to 0.
        QTest::newRow("top of the space") << QStringList{"fffffff0"} << "f" << "0" << "ffffffff";
        QTest::newRow("beyond 32 bits") << QStringList{"fffffff0"} << "f" << "1" << "";
        QTest::newRow("three parts") << QStringList{"1:2:3"} << "0" << "0" << "";
        QTest::newRow("bar not decimal") << QStringList{"a:3"} << "0" << "0" << "";
        QTest::newRow("negative offset") << QStringList{} << "-1" << "0" << "";
        QTest::newRow("empty field offset") << QStringList{} << "0" << "" << "";
    }

    void absoluteAddress()
    {
        QFETCH(QStringList, ancestors);
        QFETCH(QString, block);
        QFETCH(QString, field);
        QFETCH(QString, address);
        QString error;
        // The call is static and needs no loaded map. The check below demands that exactly one of
        // address and error text is non-empty.
        QCOMPARE(Register::absoluteAddress(ancestors, block, field, &error), address);
        QCOMPARE(error.isEmpty(), !address.isEmpty());
    }

    // ---- stores ----------------------------------------------------------

    void storeOperations()
    {
        reg()->insert("A:X", "0:10", "7", "0", "R/W");
        reg()->insert("A:Y", "0:10", "15", "8", "R/O");
        // Bit positions that are not numbers are accepted on insert, and so is the lower-case
        // type, which is stored as -1: type names are case-sensitive.
        reg()->insert("A:Z", "0:10", "x", "y", "r/w");
        const RegisterInfo* z = Register::infoStoreByName.value("A:Z");
        QCOMPARE(z->msb + z->lsb, 0);
        QCOMPARE(z->type, -1);
        // Fields of one word share an address, so the address store keeps several entries for one
        // key.
        QCOMPARE(Register::infoStoreByAddress.values("0:10").size(), 3);

        QCOMPARE(thrownBy([&] { reg()->insert("A:X", "0:20", "1", "1", "R/O"); }),
                 (Seen{"InfoStoreKeyExistError", "0:Register:insert",
                       "Input Key \"A:X\" already exists and cannot be entered again."}));
        // The refused insert must leave the first entry untouched, with its old address.
        QCOMPARE(Register::infoStoreByName.value("A:X")->address, QString("0:10"));
        QCOMPARE(thrownBy([&] { reg()->remove("A:Q"); }),
                 (Seen{"MissingKeyError", "0:Register:remove",
                       "Input Key \"A:Q\" could not be found. Valid key should be entered."}));

        // Aliases: an alias of a removed field stays and blocks the name.
        QCOMPARE(thrownBy([&] { reg()->insertAlias("al", "A:Q"); }).cls, QString("MissingKeyError"));
        // The alias must name an existing field at this moment; it is not checked again when the
        // field goes.
        reg()->insertAlias("al", "A:Y");
        reg()->remove("A:Y");
        QCOMPARE(Register::infoStoreByAddress.values("0:10").size(), 2);
        QVERIFY(Register::infoStoreByAlias.contains("al"));
        QCOMPARE(thrownBy([&] { reg()->insertAlias("al", "A:X"); }).cls, QString("InfoStoreKeyExistError"));
        reg()->removeAlias("al");
        QCOMPARE(thrownBy([&] { reg()->removeAlias("al"); }).cls, QString("MissingKeyError"));

        // Locked: every store operation refuses and changes nothing.
        reg()->lock();
        // The lock is tested before the keys: removing the unknown alias "b" reports the lock and
        // not a missing key.
        const QString locked = "Register database is locked. ";
        QCOMPARE(thrownBy([&] { reg()->insert("A:N", "1", "0", "0", "R/W"); }).text, locked);
        QCOMPARE(thrownBy([&] { reg()->remove("A:X"); }).text, locked);
        QCOMPARE(thrownBy([&] { reg()->insertAlias("b", "A:X"); }).text, locked);
        QCOMPARE(thrownBy([&] { reg()->removeAlias("b"); }).text, locked);
        QCOMPARE(thrownBy([&] { reg()->clear(); }),
                 (Seen{"InfoStoreLockError", "0:Register:clear", locked}));
        // A:X and A:Z are left. A:Y was removed before the lock, and the refused insert and remove
        // changed nothing.
        QCOMPARE(Register::infoStoreByName.size(), 2);
        // The clear() further down would throw on a locked map.
        reg()->unlock();

        // The map is class-wide: clearing the script object empties what an inner Register sees.
        Register inner(core->engine, 1, nullptr);
        // The inner object never loaded anything itself, yet it finds A:X.
        QCOMPARE(inner.read("A:X").isEmpty(), false);
        sim->clearFrames();
        reg()->clear();
        QCOMPARE(thrownBy([&] { inner.read("A:X"); }).cls, QString("MissingKeyError"));
        QVERIFY(Register::infoStoreByAddress.isEmpty());
    }

    // ---- field access on the board ---------------------------------------

    void writeReadModifyWrite_data()
    {
        // The word holds 0xabcd before each row. A frame is "r address" or "w address data". A
        // read is needed when a writable field of the word is not named, because its bits have to
        // be written back.
        QTest::addColumn<QString>("f1Type");
        QTest::addColumn<QString>("names");
        QTest::addColumn<QString>("values");
        QTest::addColumn<QStringList>("frames"); // what the board received
        QTest::addColumn<int>("warnings");
        // T:F2 changes to 12 and the ab of T:F1 is kept from the read, which gives ab12.
        QTest::newRow("other writable field: read first")
            << "R/W" << "T:F2" << "12" << QStringList{"r 00000010", "w 00000010 0000ab12"} << 0;
        // Both writable fields get new values, so the old word is not needed: 34 shifted up by 8,
        // plus 56, is 3456.
        QTest::newRow("every writable field named: no read")
            << "R/W" << "T:F1 T:F2" << "34 56" << QStringList{"w 00000010 00003456"} << 0;
        QTest::newRow("0x prefix") << "R/W" << "T:F2" << "0x7" << QStringList{"r 00000010", "w 00000010 0000ab07"} << 0;
        // The width is judged by the value and not by its digits: 0x0ff has three digits but fits
        // 8 bits. The result is ff from the write and cd from the read.
        QTest::newRow("value as wide as the field") << "R/W" << "T:F1" << "0x0ff"
            << QStringList{"r 00000010", "w 00000010 0000ffcd"} << 0;
        // The bits of a read-only neighbour are not preserved: they are sent as 0, so 12 is the
        // whole word.
        QTest::newRow("other field read-only: no read")
            << "R/O" << "T:F2" << "12" << QStringList{"w 00000010 00000012"} << 0;
        QTest::newRow("only read-only named: nothing on the board")
            << "R/O" << "T:F1" << "1" << QStringList{} << 1;
        // The value 1 for T:F1 is dropped with a warning, and 5 for T:F2 is still written.
        QTest::newRow("read-only named with a writable one")
            << "R/O" << "T:F1 T:F2" << "1 5" << QStringList{"w 00000010 00000005"} << 1;
        // A write-only neighbour counts as writable, so whatever the board returns for its bits is
        // written back.
        QTest::newRow("other field write-only: read first")
            << "W/O" << "T:F2" << "12" << QStringList{"r 00000010", "w 00000010 0000ab12"} << 0;
    }

    void writeReadModifyWrite()
    {
        QFETCH(QString, f1Type);
        QFETCH(QString, names);
        QFETCH(QString, values);
        QFETCH(QStringList, frames);
        QFETCH(int, warnings);
        loadWord(f1Type);
        sim->setWord(0x10, 0xabcd);
        records.clear();
        sim->clearFrames();

        reg()->write(names, values);
        // The qualified call is needed because the fetched variable frames hides the method of
        // that name.
        QCOMPARE(this->frames(), frames);
        QCOMPARE(records.first(), (Seen{"CommandInfo", "0:Register:write",
                                        "Register.write(\"" + names + "\",\"" + values + "\");"}));
        QCOMPARE(recordsOf("Warning").size(), warnings);
    }

    void writeRecords()
    {
        loadWord("R/O");
        sim->setWord(0x10, 0xabcd);
        records.clear();
        reg()->write("T:F1 T:F2", "1 0x5");
        // Fixes the full order of the records: echo, warning for the read-only field, decoded
        // value, and then the nested Host call, whose context starts with 1 instead of 0. The
        // decoded record keeps the caller's 0x5, while Host gets the bare digit.
        QCOMPARE(records, (QList<Seen>{
            {"CommandInfo", "0:Register:write", "Register.write(\"T:F1 T:F2\",\"1 0x5\");"},
            {"Warning", "0:Register:write", "T:F1 register is read only"},
            {"DecodeInfo", "0:Register:write", "Register.write Name=T:F2 Data=0x5"},
            {"CommandInfo", "1:Host:write", "Host.write(\"0:10\",\"5\");"},
            {"DecodeInfo", "1:Host:write", "Host.write Addr=00000010 Data=00000005"}}));
        sim->sync();
        // The ab in bits 15..8 is gone, as T:F1 is read-only and its bits were sent as 0.
        QCOMPARE(sim->word(0x10), quint32(5));
    }

    void writeRefusedBeforeTheBoard_data()
    {
        QTest::addColumn<QString>("names");
        QTest::addColumn<QString>("values");
        QTest::addColumn<Seen>("error");
        // One message serves two cases: fields at different addresses, and the same field named
        // twice.
        const QString mismatch = "The register address does not match with other registers";
        QTest::newRow("unknown name") << "T:F2 T:NO" << "1 2"
            << Seen{"MissingKeyError", "0:Register:write", "Input Key \"T:NO\" could not be found. Valid key should be entered."};
        QTest::newRow("two words") << "T:F2 U:G" << "1 2" << Seen{"RuntimeError", "0:Register:write", mismatch};
        QTest::newRow("one field twice") << "T:F2 T:F2" << "1 2" << Seen{"RuntimeError", "0:Register:write", mismatch};
        QTest::newRow("fewer values than names") << "T:F1 T:F2" << "1"
            << Seen{"RuntimeError", "0:Register:write", "The register write got 1 values for 2 registers"};
        QTest::newRow("more values than names") << "T:F1 T:F2" << "1 2 3"
            << Seen{"RuntimeError", "0:Register:write", "The register write got 3 values for 2 registers"};
        QTest::newRow("not a number") << "T:F2" << "zz"
            << Seen{"RuntimeError", "0:Register:write", "The value \"zz\" for the register T:F2 is not a hexadecimal number"};
        // The trailing blank yields a second, empty value. The count is then right, and the value
        // itself is refused.
        QTest::newRow("empty value") << "T:F1 T:F2" << "1 "
            << Seen{"RuntimeError", "0:Register:write", "The value \"\" for the register T:F2 is not a hexadecimal number"};
        QTest::newRow("bare prefix") << "T:F2" << "0x"
            << Seen{"RuntimeError", "0:Register:write", "The value \"0x\" for the register T:F2 is not a hexadecimal number"};
        // 1ff needs 9 bits, and T:F2 has 8.
        QTest::newRow("wider than the field") << "T:F2" << "1ff"
            << Seen{"RuntimeError", "0:Register:write", "The value \"1ff\" does not fit the 8 bits of the register T:F2"};
        // The first value is valid and the second is not. Since no frame may be sent, the whole
        // list has to be checked before the write starts.
        QTest::newRow("wider, second field") << "T:F1 T:F2" << "1 100"
            << Seen{"RuntimeError", "0:Register:write", "The value \"100\" does not fit the 8 bits of the register T:F2"};
    }

    void writeRefusedBeforeTheBoard()
    {
        QFETCH(QString, names);
        QFETCH(QString, values);
        QFETCH(Seen, error);
        loadWord("R/W");
        sim->setWord(0x10, 0xabcd);
        records.clear();
        sim->clearFrames();
        QCOMPARE(thrownBy([&] { reg()->write(names, values); }), error);
        // A refusal must come before the read of a read-modify-write, so not even an "r" frame is
        // allowed.
        QCOMPARE(frames(), QStringList());
        QCOMPARE(sim->word(0x10), quint32(0xabcd));
        QCOMPARE(records.last(), error); // shown by the console
    }

    void invalidBitRangeRefused()
    {
        // Loading accepts these ranges; they are refused when a field is used. WIDE starts at bit
        // 32, one above the top bit of a 32-bit word. For HUGE, a width computed as msb - lsb + 1
        // in int would overflow, so the bounds have to be checked before such a sum.
        load("T:R,0,r.csv", {{"REGFILE/r.csv", "0,BAD,3,4,0,R/W\n0,OK,7,5,0,R/W\n0,WIDE,32,0,0,R/W\n"
                                                 "0,HUGE,2147483647,0,0,R/W"}});
        const QString text = "The register T:R:BAD has the invalid bit range 3:4";
        QCOMPARE(thrownBy([&] { reg()->write("T:R:BAD", "1"); }).text, text);
        // One bad field fails the whole call, even after a valid one.
        QCOMPARE(thrownBy([&] { reg()->read("T:R:OK T:R:BAD"); }).text, text);
        QCOMPARE(thrownBy([&] { reg()->read("T:R:WIDE"); }).text,
                 QString("The register T:R:WIDE has the invalid bit range 32:0"));
        QCOMPARE(thrownBy([&] { reg()->write("T:R:HUGE", "1"); }).text,
                 QString("The register T:R:HUGE has the invalid bit range 2147483647:0"));
        QCOMPARE(frames(), QStringList());
    }

    void read_data()
    {
        // boardReads is 0 or 1, since the named fields share one word and one read serves them
        // all.
        QTest::addColumn<QString>("f1Type");
        QTest::addColumn<QString>("names");
        QTest::addColumn<QString>("result");
        QTest::addColumn<int>("boardReads");
        QTest::newRow("two fields, one board read") << "R/W" << "T:F1 T:F2" << "ab cd" << 1;
        QTest::newRow("name twice") << "R/W" << "T:F2 T:F2" << "cd cd" << 1;
        // The marker takes the place of the value, so the results still line up with the names.
        QTest::newRow("write-only in place") << "W/O" << "T:F1 T:F2" << "REGISTER_WRITE_ONLY_WARN cd" << 1;
        QTest::newRow("write-only alone: no board access") << "W/O" << "T:F1" << "REGISTER_WRITE_ONLY_WARN" << 0;
        QTest::newRow("read-only reads") << "R/O" << "T:F1" << "ab" << 1;
    }

    void read()
    {
        QFETCH(QString, f1Type);
        QFETCH(QString, names);
        QFETCH(QString, result);
        QFETCH(int, boardReads);
        loadWord(f1Type);
        sim->setWord(0x10, 0xabcd);
        records.clear();
        sim->clearFrames();
        QCOMPARE(reg()->read(names), result);
        QCOMPARE(frames(), boardReads ? QStringList{"r 00000010"} : QStringList());
        QCOMPARE(records.first(), (Seen{"CommandInfo", "0:Register:read", "Register.read(\"" + names + "\");"}));
        // The marker appears once per write-only field, so its count is also the number of
        // warnings expected.
        const int writeOnly = result.count("REGISTER_WRITE_ONLY_WARN");
        QCOMPARE(recordsOf("Warning").size(), writeOnly);
        if (writeOnly) {
            QVERIFY(records.contains(Seen{"Warning", "0:Register:read", "T:F1 register is write only"}));
            QVERIFY(records.contains(Seen{"DecodeInfo", "0:Register:read", "Register.read Name=T:F1 REGISTER_WRITE_ONLY_WARN"}));
        }
    }

    void readValuesAndErrors()
    {
        load("T:R,0,r.csv\nU:R,4,u.csv",
             {{"REGFILE/r.csv", "0,HI,31,28,0,R/W\n0,MID,19,4,0,R/W\n0,B0,0,0,0,R/O\n0,ZERO,27,24,0,R/W"},
              {"REGFILE/u.csv", "0,G,7,0,0,R/W"}});
        // Seen through the fields, f00abcd1 gives f in bits 31..28, 0 in 27..24, abcd in 19..4 and
        // 1 in bit 0. MID crosses byte borders, and the values come back without leading zeros.
        sim->setWord(0x0, 0xf00abcd1);
        records.clear();
        QCOMPARE(reg()->read("T:R:HI T:R:MID T:R:B0 T:R:ZERO"), QString("f abcd 1 0"));
        QVERIFY(records.contains(Seen{"DecodeInfo", "0:Register:read", "Register.read Name=T:R:MID Data=abcd"}));
        sim->clearFrames();

        // T:R starts at 0 and U:R at 4, so the fields lie in different words. On a read the
        // message also names the field that differs.
        QCOMPARE(thrownBy([&] { reg()->read("T:R:HI U:R:G"); }),
                 (Seen{"RuntimeError", "0:Register:read",
                       "The register address does not match with other registers @U:R:G"}));
        // An empty string is taken as one field with an empty name, not as an empty list.
        QCOMPARE(thrownBy([&] { reg()->read(""); }).text,
                 QString("Input Key \"\" could not be found. Valid key should be entered."));
        QCOMPARE(frames(), QStringList());

        // A reply without a value is an error, not a shifted result.
        sim->control("fault empty once");
        QCOMPARE(thrownBy([&] { reg()->read("T:R:HI T:R:MID"); }),
                 (Seen{"RuntimeError", "0:Register:read",
                       "The board returned no value for the register word at 0"}));
        // The same for the read of a read-modify-write: nothing is written.
        sim->control("fault empty once");
        QCOMPARE(thrownBy([&] { reg()->write("T:R:MID", "1"); }).text,
                 QString("The board returned no value for the register word at 0"));
        // One read comes from the failed read and one from the failed write. No "w" frame follows,
        // so a missing reply cannot overwrite the neighbouring fields.
        QCOMPARE(frames(), (QStringList{"r 00000000", "r 00000000"}));
    }

    // A word with more significant digits than the data width holds is an error,
    // not its last digits; the read of a read-modify-write writes nothing then.
    void wordWiderThanTheDataWidth_data()
    {
        QTest::addColumn<QString>("dataWidth"); // as opened
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("error");
        const QString wider = "The board returned \"%1\", wider than the data width of %2 bits, for the register word at 0:10";
        // 32 bits hold 8 hexadecimal digits, so 9 significant digits are too many. In the 16-bit
        // rows the limit is 4.
        QTest::newRow("9 digits at 32 bits") << "32" << "123456789" << "" << wider.arg("123456789", "32");
        // Leading zeros do not count: 16 digits arrive, but just 4 are significant.
        QTest::newRow("leading zeros") << "32" << "000000000000abcd" << "ab cd" << "";
        QTest::newRow("5 digits at 16 bits") << "16" << "12345" << "" << wider.arg("12345", "16");
        QTest::newRow("4 digits at 16 bits") << "16" << "abcd" << "ab cd" << "";
        // A width of 0 or 64 is treated as 32 bits, and the message names 32 and not the width
        // given.
        QTest::newRow("width 0 holds 32 bits") << "0" << "1ffffffff" << "" << wider.arg("1ffffffff", "32");
        QTest::newRow("width 64 holds 32 bits") << "64" << "1ffffffff" << "" << wider.arg("1ffffffff", "32");
    }
    void wordWiderThanTheDataWidth()
    {
        QFETCH(QString, dataWidth);
        QFETCH(QString, reply);
        QFETCH(QString, result);
        QFETCH(QString, error);
        loadWord("R/W");
        flHost->openUART(sim->portPath(), "115200", "32", dataWidth);
        // The simulator gets the escapes \r and \n as text, as the doubled backslashes show.
        // addr=10 ties the fault to the word under test.
        sim->control("fault reply " + reply + "\\r\\n addr=10");
        // A failing QCOMPARE returns from the function at once. The guard still removes the fault
        // and reopens the link with its default widths, which the following tests rely on.
        const auto restore = qScopeGuard([&] {
            sim->control("fault none");
            flHost->openUART(sim->portPath(), "115200");
        });
        sim->clearFrames();
        // Stays empty when read throws, which matches the empty result of the error rows.
        QString got;
        const Seen thrown = thrownBy([&] { got = reg()->read("T:F1 T:F2"); });
        QCOMPARE(got, result);
        // The rows with an acceptable reply end here, as the rest expects the write to fail.
        if (error.isEmpty())
            return;
        QCOMPARE(thrown, (Seen{"RuntimeError", "0:Register:read", error}));
        // T:F2 is writable and not named, so this write has to read first and meets the same
        // reply. The frames below show that it stopped there.
        QCOMPARE(thrownBy([&] { reg()->write("T:F1", "1"); }), (Seen{"RuntimeError", "0:Register:write", error}));
        QCOMPARE(frames(), (QStringList{"r 00000010", "r 00000010"}));
    }

    void boardLinkErrorsPassThrough()
    {
        loadWord("R/W");
        flHost->close();
        // The context stays that of Host, one level down: Register neither rewords nor wraps
        // errors of the link.
        const Seen notFound{"FatalError", "1:Host:read",
                            "The communication port was not found. Make sure the port has been opened."};
        QCOMPARE(thrownBy([&] { reg()->read("T:F1"); }), notFound);
        // Fails in Host:read because T:F2 alone needs the old word. The next call names both
        // fields, skips the read and so fails in Host:write.
        QCOMPARE(thrownBy([&] { reg()->write("T:F2", "1"); }), notFound);
        QCOMPARE(thrownBy([&] { reg()->write("T:F1 T:F2", "1 2"); }).context, QString("1:Host:write"));
        flHost->openUART(sim->portPath(), "115200");
    }

    // A board that goes away (a reset, or a serial bridge that ends) hangs up the
    // line: the program stops reading it at once (the hung-up line polls readable
    // with nothing to read, and each read is a port error), reads fail, and the
    // link opens again once a board is back on the same path.
    void boardGoneAway()
    {
        loadWord("R/W");
        QTemporaryDir dir;
        // A fixed path of its own lets a second board take the place of the first one later.
        const QString link = dir.filePath("tty");
        auto board = std::make_unique<BoardSim>(QStringList{"--link", link});
        flHost->openUART(link, "115200");
        board->setWord(0x10, 0xab00);
        QCOMPARE(reg()->read("T:F1"), QString("ab"));
        // A read error on a line still up (as a stale read notification gives,
        // its data taken by a reply wait) keeps the line.
        emit Host::infoStore->port->errorOccurred(QSerialPort::ReadError);
        // Runs pending event handling, so that a delayed reaction to the error would show in the
        // next read.
        QCoreApplication::processEvents();
        QCOMPARE(reg()->read("T:F1"), QString("ab"));

        QSignalSpy portErrors(Host::infoStore->port, &QSerialPort::errorOccurred);
        ::kill(board->pid(), SIGKILL);
        // The process has been killed beforehand, so the line drops without an orderly end.
        board->stop();
        // Leaves one second for the hang-up to be noticed. Errors from that time are discarded,
        // and the following half second must bring none; a line still being read would keep adding
        // them.
        QTest::qWait(1000);
        portErrors.clear();
        QTest::qWait(500);
        QCOMPARE(portErrors.size(), 0);
        // The port entry outlives the hang-up. That is why the read below fails with a sending
        // error and not with the "not found" error of a closed port.
        QCOMPARE(Host::getPort(), 1);
        QCOMPARE(thrownBy([&] { reg()->read("T:F1"); }),
                 (Seen{"FatalError", "1:Host:read", "The data couldn't be sent to host"}));
        QCOMPARE(thrownBy([&] { reg()->write("T:F1", "1"); }).text,
                 QString("The data couldn't be sent to host"));

        board = std::make_unique<BoardSim>(QStringList{"--link", link});
        // Differs from the ab00 of the first board, so the cd read below proves that the new board
        // answered.
        board->setWord(0x10, 0xcd00);
        flHost->openUART(link, "115200");
        QCOMPARE(reg()->read("T:F1"), QString("cd"));
        QCOMPARE(board->frames(), QStringList{"r 00000010"});
        flHost->openUART(sim->portPath(), "115200");
    }

    // ---- poll --------------------------------------------------------------

    void pollSucceeds()
    {
        loadWord("R/W");
        sim->setWord(0x10, 0xabcd);
        records.clear();
        sim->clearFrames();
        // poll reads through a temporary child object, and the count taken here shows afterwards
        // whether it was removed.
        const int children = reg()->children().size();
        reg()->poll("T:F2", "cd", "1000");
        // First read matches; one more read before the report.
        QCOMPARE(frames(), (QStringList{"r 00000010", "r 00000010"}));
        QCOMPARE(records.first(), (Seen{"CommandInfo", "0:Register:poll", "Register.poll(\"T:F2\",\"cd\",\"1000\");"}));
        QCOMPARE(records.last(), (Seen{"DecodeInfo", "0:Register:poll", "Register.poll Name=T:F2 Data=cd"}));
        // The leading number of the context is the nesting depth: poll runs at 0, its reader at 1
        // and the Host call at 2.
        QVERIFY(records.contains(Seen{"CommandInfo", "1:Register:read", "Register.read(\"T:F2\");"}));
        QVERIFY(records.contains(Seen{"CommandInfo", "2:Host:read", "Host.read(\"0:10\");"}));
        QCOMPARE(reg()->children().size(), children); // the temporary reader is gone
    }

    void pollTimesOut()
    {
        loadWord("R/W");
        sim->setWord(0x10, 0xabcd);
        sim->clearFrames();
        const int children = reg()->children().size();
        QElapsedTimer clock;
        clock.start();
        // The field does hold cd, but the expected value is compared as text with its case, so
        // "CD" does not match and the poll runs to its time-out.
        QCOMPARE(thrownBy([&] { reg()->poll("T:F2", "CD", "300"); }),
                 (Seen{"TimeoutError", "0:Register:poll", "The expected register value couldn't be received"}));
        const qint64 elapsed = clock.elapsed();
        // The lower bound is the time-out itself. The upper one is wide, to allow for a slow
        // machine.
        QVERIFY2(elapsed >= 300 && elapsed < 3000, qPrintable(QString::number(elapsed)));
        // Pauses of 3 ms between reads: many reads, but not a busy loop.
        const int reads = frames().size();
        // 300 ms hold at most 100 pauses of 3 ms, which gives 100 reads, plus one at the start and
        // the final one: 102.
        QVERIFY2(reads >= 10 && reads <= 102, qPrintable(QString::number(reads)));
        QCOMPARE(reg()->children().size(), children);

        // A time-out of 0 or less: one read in the loop and the final read.
        for (const char* timeout : {"0", "-5"}) {
            QCOMPARE(thrownBy([&] { reg()->poll("T:F2", "CD", timeout); }).cls, QString("TimeoutError"));
            QCOMPARE(frames().size(), 2);
        }

        // A board value that changes during the poll ends it.
        sim->setWord(0x10, 0xab01);
        // Two replies show 00 in T:F2, and after them the real word with 01 comes through. The
        // poll thus takes two failing reads, one matching read and one final read, which makes the
        // 4 frames checked below.
        sim->control("fault reply 0000ab00\\r\\n addr=10 times=2");
        const Seen changed = thrownBy([&] { reg()->poll("T:F2", "1", "2000"); });
        // An empty Seen means that nothing was thrown; otherwise the message shows what was.
        QVERIFY2(changed == Seen(), qPrintable(changed.cls + " " + changed.context + " " + changed.text));
        QCOMPARE(frames().size(), 4);

        // An unknown name fails in the first read, one level down.
        QCOMPARE(thrownBy([&] { reg()->poll("T:NO", "1", "100"); }),
                 (Seen{"MissingKeyError", "1:Register:read",
                       "Input Key \"T:NO\" could not be found. Valid key should be entered."}));
        // The time-out text is checked before the first read, so the frame list below stays empty.
        QCOMPARE(thrownBy([&] { reg()->poll("T:F2", "1", "soon"); }).text,
                 QString("The time-out \"soon\" is not a decimal number of milliseconds"));
        QCOMPARE(frames(), QStringList());
        QCOMPARE(reg()->children().size(), children);
    }

    // ---- scripts -------------------------------------------------------------

    void scriptCalls()
    {
        loadWord("R/W");
        sim->setWord(0x10, 0xabcd);
        records.clear();
        sim->clearFrames();
        core->evaluate("Register.write('T:F2', '0x12');\nvar v = Register.read('T:F1 T:F2');", "<global>");
        // The script's write turns abcd into ab12, and its read sees the new word.
        QCOMPARE(core->engine->globalObject().property("v").toString(), QString("ab 12"));
        QCOMPARE(frames(), (QStringList{"r 00000010", "w 00000010 0000ab12", "r 00000010"}));
        QCOMPARE(records.first().text, QString("Register.write(\"T:F2\",\"0x12\");"));

        // A failing call stops the script with the record's context and text.
        records.clear();
        const Seen failed = thrownBy([&] {
            core->evaluate("var w = 1;\nRegister.write('T:F2', '1ff');\nw = 2;", "<global>");
        });
        QCOMPARE(failed.cls, QString("ScriptError"));
        QCOMPARE(failed.text, QString("Error in <global> (line 2). [0:Register:write] "
                                      "The value \"1ff\" does not fit the 8 bits of the register T:F2"));
        QCOMPARE(core->engine->globalObject().property("w").toInt32(), 1);
        QCOMPARE(records.size(), 2); // echo and error, dispatched when the script ended
        QCOMPARE(frames(), QStringList());
    }
};

int main(int argc, char** argv)
{
    // Created before the test object and destroyed after it, so the application exists for as long
    // as the test uses its event loop.
    QApplication app(argc, argv);
    RegisterTest test;
    // The number of failed tests becomes the exit code, so 0 means success.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_register.moc"
