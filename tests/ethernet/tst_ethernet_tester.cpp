// The Ethernet tester object against the simulated demo board: its three
// interfaces (1, 4 and 20 PCS lanes) served by board_sim's ethtester models
// over a real pseudo-terminal, with the demo package's register map.
#include "FpgaLibsCore.h"
#include "FpgaLibsEthernetTester.h"
#include "FpgaLibsHost.h"
#include "FpgaLibsRegister.h"
#include "board_sim_client.h"
#include "demosource.h"
#include "fieldchanges.h"
#include "recordlog.h"

#include <QApplication>
#include <QMetaMethod>
#include <QScriptEngine>
#include <QtTest>

using namespace FpgaLibs;
using testsupport::RecordLog;
using testsupport::Seen;
using testsupport::thrownBy;

namespace {

// The expected texts are compared whole with the program's records, so a change of wording in the
// program has to be made here too.
const QString Missing = QStringLiteral("Input Key \"%1\" could not be found. Valid key should be entered.");
const QString Mismatch = QStringLiteral("The register address does not match with other registers");
// A refused decimal setting: the value as typed and its field's range.
QString decimal(const QString& value, quint32 max)
{
    return QStringLiteral("Input argument \"%1\" has illegal value. Legal values are \"decimal integers from 0 to %2\".")
        .arg(value)
        .arg(max);
}
// The limit is passed as text because the message shows it in capitals, as in "FF".
QString hexadecimal(const QString& value, const QString& max)
{
    return QStringLiteral("Input argument \"%1\" has illegal value. Legal values are \"hexadecimal 0 to %2\".")
        .arg(value, max);
}

// Builds a block's full name: path("ETH_40G", "PCS") gives "Demo:EthTester:ETH_40G:PCS". T40()
// below adds a field of the 40G tester block to such a name.
QString path(const QString& intf, const QString& block) { return "Demo:EthTester:" + intf + ":" + block; }
QString T40(const QString& f) { return path("ETH_40G", "Tester") + ":" + f; }

// Each zero carries a blank before it, so the list can be appended: "1" + zeros(4) is "1 0 0 0 0".
// Where the list stands first, the callers cut that blank off with mid(1).
QString zeros(int n) { return QString(" 0").repeated(n); }
// Lane numbers as the slots take them: lanes(3) is "0 1 2".
QString lanes(int n)
{
    QStringList l;
    for (int k = 0; k < n; ++k)
        l << QString::number(k);
    return l.join(' ');
}

} // namespace

// The program objects are made once in initTestCase(), while init() runs before each data row and
// gives it a new board, freshly loaded maps and an empty log. Rows thus do not depend on each
// other. Most checks compare four things: the slot's result or error, the log records, the kinds
// of frames sent, and the board's words afterwards.
class EthernetTesterTest : public QObject
{
    Q_OBJECT
    QHash<QString, QString> files;
    // Replaced before each row; its frame list and words belong to that row alone.
    std::unique_ptr<BoardSim> sim;
    std::unique_ptr<RecordLog> log;
    // Borrowed from the global flEthernetTester; nothing here deletes it.
    EthernetTester* et = nullptr;

    // Calls a slot by name; a void slot gives "".
    QString call(const QString& fn, const QStringList& a)
    {
        // The search starts at methodOffset(), which leaves out the methods inherited from base
        // classes. Name and argument count together choose the slot.
        const QMetaObject* mo = et->metaObject();
        for (int i = mo->methodOffset(); i < mo->methodCount(); ++i) {
            const QMetaMethod m = mo->method(i);
            if (m.name() != fn.toLatin1() || m.parameterCount() != a.size())
                continue;
            QString result;
            // Room for four arguments, the most a row here passes; a longer list would run past
            // the array. Entries left at their default end the argument list for invoke().
            QGenericArgument g[4];
            // Q_ARG keeps the address of the string, not a copy, so a has to live until invoke()
            // returns.
            for (int k = 0; k < a.size(); ++k)
                g[k] = Q_ARG(QString, a[k]);
            // A return argument may be given only when the slot has a matching return type, hence
            // the two forms. The direct connection runs the slot inside this call, so an error it
            // throws reaches thrownBy() in the caller.
            const bool ok = m.returnType() == QMetaType::Void
                                ? m.invoke(et, Qt::DirectConnection, g[0], g[1], g[2], g[3])
                                : m.invoke(et, Qt::DirectConnection, Q_RETURN_ARG(QString, result), g[0],
                                           g[1], g[2], g[3]);
            // A row that names a wrong slot aborts the run, so it cannot be taken for a refusal by
            // the tester.
            if (!ok)
                qFatal("cannot call %s", qPrintable(fn));
            return result;
        }
        qFatal("no slot %s", qPrintable(fn));
        return QString();
    }

    // The call as the program logs it, with arguments as typed and no blank after the commas:
    // EthernetTester.set_ifg_in_bytes("ETH_40G","12");
    static QString echo(const QString& fn, const QStringList& a)
    {
        QStringList q;
        for (const QString& s : a)
            q << '"' + s + '"';
        return "EthernetTester." + fn + "(" + q.join(',') + ");";
    }

    // Records of the object itself (level 0).
    QList<Seen> own()
    {
        // A context reads "level:object:function". Level 0 is the tester called directly, while
        // its inner Register reports at level 1 and the Host at level 2.
        QList<Seen> out;
        for (const Seen& s : log->all())
            if (s.context.startsWith("0:EthernetTester:"))
                out << s;
        return out;
    }
    // Takes an exact context such as "1:Register:read" and collects since the last log->clear(),
    // so a test that looks twice clears the log between.
    QStringList innerEchoes(const QString& context)
    {
        QStringList out;
        for (const Seen& s : log->all())
            if (s.cls == "CommandInfo" && s.context == context)
                out << s.text;
        return out;
    }

    // "r w w": the kinds of the frames received since the last call.
    QString frameKinds()
    {
        // The list is emptied after reading, so a second call shows just the frames sent in
        // between. An empty text means that nothing was sent.
        QStringList kinds;
        for (const QString& f : sim->frames())
            kinds << f.left(1);
        sim->clearFrames();
        return kinds.join(' ');
    }

    // "ADDR=VALUE ...": a model's words put in place without side effects.
    void store(const QString& words)
    {
        // An empty text gives no parts, so rows without a setup need no special case. "11000=1f"
        // is sent as "model 11000 store 11000 1f".
        for (const QString& w : words.split(' ', Qt::SkipEmptyParts)) {
            const QString addr = w.section('=', 0, 0);
            sim->control("model " + addr + " store " + addr + " " + w.section('=', 1));
        }
    }
    // "ADDR=VALUE ...": every word as expected.
    void expectWords(const QString& words)
    {
        sim->sync();
        for (const QString& w : words.split(' ', Qt::SkipEmptyParts)) {
            // Address and value are both hexadecimal. A failed check leaves just this helper: the
            // row is marked as failed, but the calling test goes on with its next line.
            const quint32 got = sim->word(w.section('=', 0, 0).toULongLong(nullptr, 16));
            QVERIFY2(got == w.section('=', 1).toUInt(nullptr, 16),
                     qPrintable(w + " but read " + QString::number(got, 16)));
        }
    }

    // Brings both stores back to the demo's content, whatever the row before inserted, removed or
    // cleared.
    void loadMaps()
    {
        flRegister->clear();
        flRegister->populate(files.value("REGFILE/TREE.csv"), &files);
        // A locked store refuses clear(), so the lock goes first. Otherwise a test that failed
        // between lock() and unlock() would make the following rows fail too.
        et->unlock();
        et->clear();
        et->populate(files.value("ETHERNET_TESTER/TREE.csv"));
    }

private slots:
    // Core comes first because it creates the others. Publishing the tester is what lets the
    // script tests call it as EthernetTester.
    void initTestCase()
    {
        files = testsupport::demoSourceFiles();
        Core* core = Core::setUp();
        QVERIFY(core->create<Host>());
        QVERIFY(core->create<Register>());
        QVERIFY(core->create<EthernetTester>());
        core->publish(flEthernetTester);
        et = flEthernetTester;
        // The tester works through a Register of its own at level 1, which is where the
        // "1:Register:" contexts in the expected records come from.
        QCOMPARE(et->reg->level, 1);
        log.reset(new RecordLog(core));
    }

    void init()
    {
        // The old board is ended before the new one starts. With the second reset() alone, the new
        // object would be built while the old one still ran.
        sim.reset();
        sim.reset(new BoardSim(testsupport::demoSimArgs()));
        flHost->openUART(sim->portPath(), "115200");
        loadMaps();
        // Comes last to drop the records of opening the port and loading the maps.
        log->clear();
    }

    // Each operation: result, echo and summary, frames, the board after.
    void operations_data()
    {
        QTest::addColumn<QString>("fn");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("tail"); // after " Name=" and the interface; "none": no summary
        // One letter for each frame in sending order, so "w r w" is a write, a read and a write.
        QTest::addColumn<QString>("frames");
        // Words expected on the board after the call, in the form store() takes; empty where
        // nothing is checked.
        QTest::addColumn<QString>("after");

        const QString l20 = lanes(20);
        auto row = [](const char* name, const QString& fn, const QStringList& args, const QString& setup,
                      const QString& result, const QString& tail, const QString& frames, const QString& after) {
            QTest::newRow(name) << fn << args << setup << result << tail << frames << after;
        };
        // settings
        row("ifg 12", "set_ifg_in_bytes", {"ETH_40G", "12"}, "", "", " IFG Value=12", "w", "11400=c");
        // decimal as toLongLong reads it: blanks around the number, a leading "+"
        row("ifg blank before", "set_ifg_in_bytes", {"ETH_40G", " 12"}, "", "", " IFG Value= 12", "w", "11400=c");
        row("ifg blank after", "set_ifg_in_bytes", {"ETH_40G", "12 "}, "", "", " IFG Value=12 ", "w", "11400=c");
        // 255 fills the 8-bit field as ff. The record keeps the plus sign as typed, though the
        // board gets just the number.
        row("ifg plus, top of the field", "set_ifg_in_bytes", {"ETH_40G", "+255"}, "", "", " IFG Value=+255", "w",
            "11400=ff");
        // Lane 3 has its word at 11440 + 3 * 4 = 1144c, and 31 (1f) is the largest tag. The model
        // copies the tag to the lane's PCS word, 1114c.
        row("tag plus, top of the field", "set_lane_order", {"ETH_40G", "3", "+31"}, "", "",
            " PCS Lanes=3 PCS Lane Tags=+31", "w", "1144c=1f 1114c=1f");
        // The counter goes from 2 to 7, and the insertion word reads 0 again once the model has
        // acted on it.
        row("crc insertion", "ins_crc_error", {"ETH_40G", "5"}, "11000=2", "", " CRC Error Count=5", "w",
            "11404=0 11000=7");
        // Tags pair with lanes by position, one write for each lane: lane 0 gets 3 and lane 3 gets
        // 0.
        row("lane order", "set_lane_order", {"ETH_40G", "0 1 2 3", "3 2 1 0"}, "", "",
            " PCS Lanes=0 1 2 3 PCS Lane Tags=3 2 1 0", "w w w w",
            "11440=3 11444=2 11448=1 1144c=0 11140=3 11144=2 11148=1 1114c=0");
        // Lane 19 is at 12440 + 4c = 1248c and tag 19 is 13 in hexadecimal. The surplus tag 4 is
        // not written, yet the summary shows the list as typed.
        row("tag 19, extra tag", "set_lane_order", {"ETH_100G", "19", "19 4"}, "", "",
            " PCS Lanes=19 PCS Lane Tags=19 4", "w", "1248c=13 1218c=13");
        // One value serves all the lanes. 129 is 81: in the PCS word its low seven bits land from
        // bit 16 up and bit 7 lands in bit 8, which gives 10100. Lane 3's word also keeps its tag
        // 3, hence 10103.
        row("word skew", "set_word_skew", {"ETH_40G", "0 1 2 3", "129"}, "", "",
            " PCS Lanes=0 1 2 3 Word Skews=129", "w w w w", "11490=81 1149c=81 11140=10100 1114c=10103");
        // Lanes need not be adjacent: 0 and 19 are written, and lane 1's word at 124e4 stays 0.
        row("bit skew", "set_bit_skew", {"ETH_100G", "0 19", "5"}, "", "", " PCS Lanes=0 19 Bit Skew=5", "w w",
            "124e0=5 1252c=5 124e4=0");
        // insertion
        row("am every lane", "ins_am_error", {"ETH_40G", "0 1 2 3", "1"}, "", "",
            " PCS Lanes=0 1 2 3 AM Error Type=Consecutive", "w w",
            "11408=1 1141c=0 115e0=10001 115e4=10001 11104=0 11428=80000000");
        // With a single lane the insertion word is read before it is written, because it has flags
        // of other lanes; the row before names all four and needs no read. Lane 1 counts in the
        // upper half of 115e0, hence 10000. Type 3 is written although the summary has no name for
        // it.
        row("am one lane, type 3", "ins_am_error", {"ETH_40G", "1", "3"}, "", "",
            " PCS Lanes=1 AM Error Type=Unknown", "w r w", "11408=3 115e0=10000 115e4=0");
        // Two lanes share a counter word, so lane 19 is in the tenth, 125e0 + 9 * 4 = 12604, in
        // its upper half. Type 10 is written as a.
        row("am type 10", "ins_am_error", {"ETH_100G", "19", "10"}, "", "", " PCS Lanes=19 AM Error Type=Unknown",
            "w r w", "12408=a 12604=10000");
        row("am type 2", "ins_am_error", {"ETH_100G", "0", "2"}, "", "", " PCS Lanes=0 AM Error Type=Single",
            "w r w", "12408=2 125e0=1");
        // Count and mask are written before the insertion flag, since the flag makes the model act
        // on them. Lane 2 then counts 16 (10) errors and has the same value in the third byte of
        // the percentage word.
        row("bip8", "ins_bip8_error", {"ETH_40G", "2", "16", "ff"}, "", "", "none", "w w r w",
            "1140c=10 11410=ff 11420=0 11208=10 115c0=100000");
        // The Fixed type has one more write, the count. Each lane counts 100 (64), and two lanes
        // share an MII lane, so both decode counters reach 200 (c8). Block sync stays at f and no
        // interrupt is raised.
        row("sh fixed", "ins_sh_error", {"ETH_40G", "0 1 2 3", "2", "100"}, "", "",
            " PCS Lanes=0 1 2 3 SH Error Type=Fixed SH Error Count=100", "w w w",
            "11414=2 11418=64 11560=64 1156c=64 11540=c8 11544=c8 1110c=f 11428=0");
        // Outside the Fixed type the count is not written: 11418 stays 0, one error is counted and
        // the 100 is missing from the summary. Lane 1 loses its sync bit (f to d), sets its
        // interrupt flag and raises the BER status.
        row("sh ber", "ins_sh_error", {"ETH_40G", "1", "1", "100"}, "", "", " PCS Lanes=1 SH Error Type=BER",
            "w r w", "11414=1 11418=0 11564=1 11540=1 1110c=d 11108=1 11428=2");
        // The interface has one lane, so naming it covers all the insertion flags and the write
        // needs no read.
        row("sh blocksync 10G", "ins_sh_error", {"ETH_10G", "0", "0", "7"}, "", "",
            " PCS Lanes=0 SH Error Type=Blocksync", "w w", "10414=0 10418=0 10560=1 10540=1 1010c=0 10428=1");
        // Lane 7 has its counter at 12560 + 7 * 4 = 1257c. With four lanes to an MII lane here,
        // its decode error counts in MII lane 1, at 12544.
        row("sh type 3", "ins_sh_error", {"ETH_100G", "7", "3", "9"}, "", "", " PCS Lanes=7 SH Error Type=Unknown",
            "w r w", "12414=3 12418=0 1257c=1 12544=1");
        // counters
        row("crc count", "cnt_crc_error", {"ETH_40G"}, "11000=1f", "1f", " CRC Error Count=1f", "r", "11000=1f");
        // Counts asked for by lane come back in decimal, 1f as 31, unlike cnt_crc_error() in the
        // row before, which returns the hexadecimal text.
        row("decode", "cnt_dec_error", {"ETH_100G", "0 4"}, "12540=1f", "31 0",
            " MII Lanes=0 4 Decode Error Counts=31 0", "r r", "12540=1f");
        row("bip8 count", "cnt_bip8_error", {"ETH_40G", "0 3"}, "11200=1f 1120c=2", "31 2",
            " PCS Lanes=0 3 BIP8 Error Counts=31 2", "r r", "");
        // These counters have a word each and are read once for each lane listed, so a lane named
        // twice costs two reads.
        row("sh count, lane twice", "cnt_sh_error", {"ETH_40G", "2 2"}, "11568=5", "5 5",
            " PCS Lanes=2 2 SH Error Counts=5 5", "r r", "");
        // Four lanes share a word, the lowest lane in the lowest byte: 4030201 gives 1 2 3 4, and
        // eight lanes take two reads.
        row("bip8 % 0-7", "cnt_bip8_perc_error", {"ETH_100G", "0 1 2 3 4 5 6 7"}, "125c0=4030201 125c4=8070605",
            "1 2 3 4 5 6 7 8", " PCS Lanes=0 1 2 3 4 5 6 7 BIP8 Percentage Error Counts=1 2 3 4 5 6 7 8", "r r",
            "");
        // The word of the first lane named is read first, here that of 5 and 6, but the values
        // come back in the order asked: 6 for lane 5, 1 for lane 0, 7 for lane 6 and 2 for lane 1.
        row("bip8 % 5 0 6 1", "cnt_bip8_perc_error", {"ETH_100G", "5 0 6 1"}, "125c0=4030201 125c4=8070605",
            "6 1 7 2", " PCS Lanes=5 0 6 1 BIP8 Percentage Error Counts=6 1 7 2", "r r", "");
        // Twenty lanes in groups of four make five reads; lane 19 is the top byte of the last
        // word, ff or 255.
        row("bip8 % 20 lanes", "cnt_bip8_perc_error", {"ETH_100G", l20}, "125d0=ff000000", zeros(19).mid(1) + " 255",
            " PCS Lanes=" + l20 + " BIP8 Percentage Error Counts=" + zeros(19).mid(1) + " 255", "r r r r r", "");
        // Two lanes to a word make ten reads for twenty lanes.
        row("am 20 lanes", "cnt_am_error", {"ETH_100G", l20}, "", zeros(20).mid(1),
            " PCS Lanes=" + l20 + " AM Error Counts=" + zeros(20).mid(1), "r r r r r r r r r r", "");
        // The lanes asked for are the upper halves of two words: 20001 gives 2 for lane 1 and
        // 40003 gives 4 for lane 3.
        row("am 1 3", "cnt_am_error", {"ETH_40G", "1 3"}, "115e0=20001 115e4=40003", "2 4",
            " PCS Lanes=1 3 AM Error Counts=2 4", "r r", "");
        row("am 0 1 2 3", "cnt_am_error", {"ETH_40G", "0 1 2 3"}, "115e0=20001 115e4=40003", "1 2 3 4",
            " PCS Lanes=0 1 2 3 AM Error Counts=1 2 3 4", "r r", "");
        // All three entries lie in one word, which is read once, and the repeated lane gets its
        // value twice.
        row("am lane twice", "cnt_am_error", {"ETH_40G", "1 1 0"}, "115e0=20001", "2 2 1",
            " PCS Lanes=1 1 0 AM Error Counts=2 2 1", "r", "");
        // interrupts and status
        row("unsync 40G", "chk_blk_unsync", {"ETH_40G", "1 2"}, "11428=80000002 1110c=d", "1 0 0 0 0",
            " PCS Lanes=1 2 Block Unsync Interrupt=1 0", "r w", "11428=80000000 1110c=f");
        // The interrupt word of this interface has one lane flag and no AM flag, so the result is
        // a single number. Writing the flag back clears it and the model restores the lane's sync
        // bit.
        row("unsync 10G", "chk_blk_unsync", {"ETH_10G", "0"}, "10428=1 1010c=0", "1",
            " PCS Lanes=0 Block Unsync Interrupt=1", "r w", "10428=0 1010c=1");
        // Lane 0's flag is set too but was not asked about. It is given as 0 in the result and the
        // write-back, so it stays pending, and its sync bit stays 0. The AM flag is cleared, which
        // restores the lock.
        row("am unlock 100G", "chk_am_unlock", {"ETH_100G"}, "12428=80000001 12104=0 1210c=ffffe", "1" + zeros(20),
            " AM Unlock Interrupt=1", "r w", "12428=1 12104=1 1210c=ffffe");
        // The write-back is sent even when the flag read was 0.
        row("am unlock 40G, clear", "chk_am_unlock", {"ETH_40G"}, "", "0" + zeros(4), " AM Unlock Interrupt=0",
            "r w", "11428=0 11104=1");
        // The sync bits of all lanes share one word, so three entries take one read. In ffffe bit
        // 0 is clear and bit 19 is set.
        row("sync status", "get_blk_sync_status", {"ETH_100G", "0 19 0"}, "1210c=ffffe", "0 1 0",
            " PCS Lanes=0 19 0 Block Sync Status=0 1 0", "r", "");
        row("am lock", "get_am_lock_status", {"ETH_40G"}, "", "1", " AM Lock Status=1", "r", "");
        // Tags are returned in decimal: 13 on the board is 19. Lane 19 starts with its own number
        // as tag.
        row("lane tags", "get_lane_order", {"ETH_100G", "0 19"}, "12140=13", "19 19",
            " PCS Lanes=0 19 PCS Lane Tags=19 19", "r r", "");
        // In 1f0100 bit 8 is the direction and gives the minus sign, and 1f above bit 16 is 31. A
        // skew of zero still gets a sign, "+0".
        row("word skews", "get_word_skew", {"ETH_40G", "0 1"}, "11140=1f0100", "-31 +0",
            " PCS Lanes=0 1 PCS Word Skew=-31 +0", "r r", "");
        // The result is a wording, while the summary shows the value read. 0 and 1 have names of
        // their own and other values give "Unknown".
        row("ber 0", "get_ber_status", {"ETH_40G"}, "", "Good BER", " BER Status=0", "r", "");
        row("ber 1", "get_ber_status", {"ETH_40G"}, "11108=1", "High BER", " BER Status=1", "r", "");
        row("ber 2", "get_ber_status", {"ETH_40G"}, "11108=2", "Unknown", " BER Status=2", "r", "");
        // hexadecimal, as the Register gives it: a is ten, not a bad text that counts as 0
        row("ber a", "get_ber_status", {"ETH_40G"}, "11108=a", "Unknown", " BER Status=a", "r", "");
        row("ber 10G", "get_ber_status", {"ETH_10G"}, "10108=1", "High BER", " BER Status=1", "r", "");
    }

    void operations()
    {
        QFETCH(QString, fn);
        QFETCH(QStringList, args);
        QFETCH(QString, setup);
        QFETCH(QString, result);
        QFETCH(QString, tail);
        QFETCH(QString, frames);
        QFETCH(QString, after);

        // The setup words go in before the call and without side effects, so that the frames and
        // words checked below come from the call alone.
        store(setup);
        QCOMPARE(call(fn, args), result);
        QCOMPARE(frameKinds(), frames);
        expectWords(after);

        // The echo comes first, then the summary unless the row has "none". Comparing the whole
        // list also catches records that should not be there.
        QList<Seen> expected = {{"CommandInfo", "0:EthernetTester:" + fn, echo(fn, args)}};
        if (tail != "none")
            expected << Seen{"DecodeInfo", "0:EthernetTester:" + fn,
                             "EthernetTester." + fn + " Name=" + args.first() + tail};
        QCOMPARE(own(), expected);
        // The inner Register reports at level 1 and nothing else goes wrong.
        for (const Seen& s : log->all()) {
            QVERIFY2(s.cls != "Warning", qPrintable(s.text));
            QVERIFY(s.context.startsWith("0:EthernetTester:") || s.context.startsWith("1:Register:")
                    || s.context.startsWith("2:Host:"));
        }
    }

    // Refused calls: the record, after the echo; no frame, no summary.
    void refusals_data()
    {
        QTest::addColumn<QString>("fn");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("cls");
        QTest::addColumn<QString>("context");
        QTest::addColumn<QString>("text");

        // The number is the count of arguments, the interface name included.
        const QList<QPair<QString, int>> ops = {
            {"set_ifg_in_bytes", 2}, {"ins_crc_error", 2},       {"cnt_crc_error", 1},      {"set_lane_order", 3},
            {"set_word_skew", 3},    {"set_bit_skew", 3},         {"ins_am_error", 3},       {"ins_bip8_error", 4},
            {"ins_sh_error", 4},     {"cnt_dec_error", 2},        {"cnt_bip8_perc_error", 2}, {"cnt_bip8_error", 2},
            {"cnt_sh_error", 2},     {"cnt_am_error", 2},         {"chk_blk_unsync", 2},     {"chk_am_unlock", 1},
            {"get_blk_sync_status", 2}, {"get_am_lock_status", 1}, {"get_lane_order", 2},    {"get_word_skew", 2},
            {"get_ber_status", 1}};
        QCOMPARE(ops.size(), 21);
        for (const auto& op : ops) {
            QStringList args = {"eth_40G"}; // names are case-sensitive
            // "1" is a valid lane, count, type or mask, which leaves the interface name as the
            // argument to refuse.
            for (int i = 1; i < op.second; ++i)
                args << "1";
            QTest::newRow(qPrintable("unknown interface " + op.first))
                << op.first << args << "MissingKeyError" << "0:EthernetTester:" + op.first << Missing.arg("eth_40G");
        }

        auto row = [](const char* name, const QString& fn, const QStringList& args, const QString& cls,
                      const QString& context, const QString& text) {
            QTest::newRow(name) << fn << args << cls << context << text;
        };
        const QString ifg = "0:EthernetTester:set_ifg_in_bytes";
        // MAC_IFG_CTRL has 8 bits; a value too wide is quoted as typed.
        for (const char* bad : {"abc", "", "-1", "- 1", "1 2", "+", "1.5", "0x10", "256", "4096", "99999999999",
                                "18446744073709551616"})
            row(qPrintable(QString("setting \"%1\"").arg(bad)), "set_ifg_in_bytes", {"ETH_40G", bad},
                "IllegalArgumentError", ifg, decimal(bad, 255));
        // The insertion count has 16 bits, hence 65535.
        row("count not a number", "ins_crc_error", {"ETH_40G", "x"}, "IllegalArgumentError",
            "0:EthernetTester:ins_crc_error", decimal("x", 65535));
        // Lane 0 has a good tag, yet nothing is written: the values are checked before the first
        // frame. refusals() confirms this by expecting no frames at all.
        row("tag too wide for its lane", "set_lane_order", {"ETH_40G", "0 1", "3 32"}, "IllegalArgumentError",
            "0:EthernetTester:set_lane_order", decimal("32", 31));
        // The limit is that of the whole 8-bit field, sign bit included, so 129 passes in
        // operations_data() and 256 does not.
        row("word skew too wide", "set_word_skew", {"ETH_40G", "0 1", "256"}, "IllegalArgumentError",
            "0:EthernetTester:set_word_skew", decimal("256", 255));
        row("bit skew too wide", "set_bit_skew", {"ETH_40G", "0", "64"}, "IllegalArgumentError",
            "0:EthernetTester:set_bit_skew", decimal("64", 63));
        row("am type too wide", "ins_am_error", {"ETH_40G", "0", "16"}, "IllegalArgumentError",
            "0:EthernetTester:ins_am_error", decimal("16", 15));
        // This limit matters for type 2 only; with type 0 acceptedValues() passes a text that is
        // no number.
        row("fixed sh count too wide", "ins_sh_error", {"ETH_40G", "0", "2", "65536"}, "IllegalArgumentError",
            "0:EthernetTester:ins_sh_error", decimal("65536", 65535));
        // A short list is refused as a whole, and the message quotes both lists. A list that is
        // too long is accepted, as the row "tag 19, extra tag" shows.
        row("fewer tags than lanes", "set_lane_order", {"ETH_40G", "0 1", "3"}, "IllegalArgumentError",
            "0:EthernetTester:set_lane_order",
            "Input argument \"3\" has illegal value. Legal values are \"one decimal tag for each of the lanes 0 1\".");
        row("bad tag of a later lane", "set_lane_order", {"ETH_40G", "0 1 2", "3 2 x"}, "IllegalArgumentError",
            "0:EthernetTester:set_lane_order", decimal("x", 31));
        // Splitting "0  2" gives "0", an empty text and "2". The empty one builds the name
        // PCS_VL_WORD_SKEW, which the inner Register does not know, and lane 0 is not written
        // either.
        row("empty lane from two blanks", "set_word_skew", {"ETH_40G", "0  2", "1"}, "MissingKeyError",
            "1:Register:write", Missing.arg(T40("PCS_VL_WORD_SKEW")));
        // An empty list counts as one empty lane rather than as nothing to do.
        row("empty lane list", "set_bit_skew", {"ETH_40G", "", "1"}, "MissingKeyError", "1:Register:write",
            Missing.arg(T40("PCS_VL_BIT_SKEW")));
        // The block has lanes 0 to 3. The name for lane 4 is found missing before lane 0 is
        // written.
        row("lane the block lacks, after good ones", "set_lane_order", {"ETH_40G", "0 4", "1 2"}, "MissingKeyError",
            "1:Register:write", Missing.arg(T40("PCS_VL4_LANE_ORDER")));
        // A lane named twice puts the same field twice into one Register write, and the Register
        // refuses that with its mismatch text.
        row("insertion lane twice", "ins_am_error", {"ETH_40G", "1 1", "0"}, "RuntimeError", "1:Register:write",
            Mismatch);
        row("insertion lane x", "ins_am_error", {"ETH_40G", "x", "0"}, "MissingKeyError", "1:Register:write",
            Missing.arg(T40("PCS_VLx_INS_AM_ERR")));
        // The interface has no AM fields, and the first one the call needs, the error type, is the
        // one reported.
        row("no AM on 10G", "ins_am_error", {"ETH_10G", "0", "0"}, "MissingKeyError", "1:Register:write",
            Missing.arg(path("ETH_10G", "Tester") + ":PCS_COMMON_INS_AM_ERR_TYPE"));
        // The mask is one hexadecimal number up to FF: blanks inside it, an empty text and 1ff are
        // all refused.
        for (const char* bad : {"xyz", "", "f f", "1ff"})
            row(qPrintable(QString("mask \"%1\"").arg(bad)), "ins_bip8_error", {"ETH_40G", "0", "1", bad},
                "IllegalArgumentError", "0:EthernetTester:ins_bip8_error", hexadecimal(bad, "FF"));
        row("bip8 count negative", "ins_bip8_error", {"ETH_40G", "0", "-1", "ff"}, "IllegalArgumentError",
            "0:EthernetTester:ins_bip8_error", decimal("-1", 65535));
        // Lane 5 is found missing before the count and mask are written, so the board is not left
        // half set.
        row("bip8 lane the block lacks", "ins_bip8_error", {"ETH_40G", "0 5", "1", "ff"}, "MissingKeyError",
            "1:Register:write", Missing.arg(T40("PCS_VL5_INS_BIP8_ERR")));
        row("fixed sh count", "ins_sh_error", {"ETH_40G", "0", "2", "abc"}, "IllegalArgumentError",
            "0:EthernetTester:ins_sh_error", decimal("abc", 65535));
        row("sh type", "ins_sh_error", {"ETH_40G", "0", "", "1"}, "IllegalArgumentError",
            "0:EthernetTester:ins_sh_error", decimal("", 15));
        row("sh empty lane", "ins_sh_error", {"ETH_40G", "0  1", "0", "1"}, "MissingKeyError", "1:Register:write",
            Missing.arg(T40("PCS_VL_INS_SH_ERR")));
        // Reads follow the same rule as writes: lane 0 exists, but it is not read when lane 4 is
        // missing.
        row("counter lane the block lacks", "cnt_sh_error", {"ETH_40G", "0 4"}, "MissingKeyError",
            "1:Register:read", Missing.arg(T40("PCS_VL4_SH_ERR_CNTR")));
        row("lane 20 of 20", "cnt_sh_error", {"ETH_100G", "0 20"}, "MissingKeyError", "1:Register:read",
            Missing.arg(path("ETH_100G", "Tester") + ":PCS_VL20_SH_ERR_CNTR"));
        // Here the numbers are MII lanes, of which this interface has two, 0 and 1.
        row("decode lane the block lacks", "cnt_dec_error", {"ETH_40G", "2"}, "MissingKeyError", "1:Register:read",
            Missing.arg(T40("PCS_ML2_DEC_ERR_CNTR")));
        // The field name is built from the text as typed, so "01" asks for VL01 and does not stand
        // for lane 1.
        row("grouped 01", "cnt_am_error", {"ETH_40G", "01"}, "MissingKeyError", "1:Register:read",
            Missing.arg(T40("PCS_VL01_AM_ERR_CNTR")));
        row("grouped 1 and 01", "cnt_bip8_perc_error", {"ETH_40G", "1 01"}, "MissingKeyError", "1:Register:read",
            Missing.arg(T40("PCS_VL01_BIP8_PERC_ERR_CNTR")));
        row("grouped x", "cnt_bip8_perc_error", {"ETH_40G", "x"}, "MissingKeyError", "1:Register:read",
            Missing.arg(T40("PCS_VLx_BIP8_PERC_ERR_CNTR")));
        // The check ends in the Register's write, yet no frame goes out: the names for the
        // write-back are checked before the read is sent.
        row("unsync lane twice", "chk_blk_unsync", {"ETH_40G", "1 1"}, "RuntimeError", "1:Register:write",
            Mismatch);
        row("unsync empty lane", "chk_blk_unsync", {"ETH_40G", ""}, "MissingKeyError", "1:Register:read",
            Missing.arg(T40("PCS_VL_BLOCK_UNSYNC_INTR")));
        row("unsync lane the block lacks", "chk_blk_unsync", {"ETH_10G", "0 1"}, "MissingKeyError",
            "1:Register:read", Missing.arg(path("ETH_10G", "Tester") + ":PCS_VL1_BLOCK_UNSYNC_INTR"));
        row("am unlock on 10G", "chk_am_unlock", {"ETH_10G"}, "MissingKeyError", "1:Register:read",
            Missing.arg(path("ETH_10G", "Tester") + ":PCS_COMMON_AM_UNLOCK_INTR"));
        // PCS block fields begin with VL, without the PCS_ that the tester block's fields have.
        row("sync lane the block lacks", "get_blk_sync_status", {"ETH_40G", "0 4"}, "MissingKeyError",
            "1:Register:read", Missing.arg(path("ETH_40G", "PCS") + ":VL4_BLOCKSYNC_STATUS"));
        row("tag of a lane the block lacks", "get_lane_order", {"ETH_40G", "0 9"}, "MissingKeyError",
            "1:Register:read", Missing.arg(path("ETH_40G", "PCS") + ":VL9_LANE_TAG"));
        // A skew is made of two fields, and the direction is the first to be looked up.
        row("skew empty lane", "get_word_skew", {"ETH_40G", ""}, "MissingKeyError", "1:Register:read",
            Missing.arg(path("ETH_40G", "PCS") + ":VL_SKEW_DIR"));
        row("no AM lock on 10G", "get_am_lock_status", {"ETH_10G"}, "MissingKeyError", "1:Register:read",
            Missing.arg(path("ETH_10G", "PCS") + ":AM_LOCK_STATUS"));
    }

    void refusals()
    {
        QFETCH(QString, fn);
        QFETCH(QStringList, args);
        QFETCH(QString, cls);
        QFETCH(QString, context);
        QFETCH(QString, text);

        const Seen error{cls, context, text};
        // The thrown error has to agree with the row in class, context and text, so it also shows
        // which object refused the call.
        QCOMPARE(thrownBy([&] { call(fn, args); }), error);
        QCOMPARE(frameKinds(), QString());
        // The echo, then the error record; the inner Register sent nothing.
        const QList<Seen> all = log->all();
        // Exactly two records: a lookup that fails in the inner Register leaves no echo from it.
        QCOMPARE(all.size(), 2);
        QCOMPARE(all.first(), (Seen{"CommandInfo", "0:EthernetTester:" + fn, echo(fn, args)}));
        QCOMPARE(all.last(), error);
    }

    // A link failure passes the Host's record on and ends the call there: no
    // summary, and an interrupt check whose read failed clears no flag.
    void linkFailures()
    {
        flHost->close();
        QCOMPARE(thrownBy([&] { et->set_ifg_in_bytes("ETH_40G", "12"); }),
                 (Seen{"FatalError", "2:Host:write",
                       "The communication port was not found. Make sure the port has been opened."}));
        QCOMPARE(own(), (QList<Seen>{{"CommandInfo", "0:EthernetTester:set_ifg_in_bytes",
                                      echo("set_ifg_in_bytes", {"ETH_40G", "12"})}}));

        // The port is opened again for the second half, in which the board is there but leaves one
        // read unanswered.
        flHost->openUART(sim->portPath(), "115200");
        store("11428=2");
        sim->clearFrames();
        log->clear();
        // The timeout is shared by the whole program. It is put back before the comparisons,
        // because a failed QCOMPARE returns at once and would leave the short one to later tests.
        const int timeout = Host::replyTimeout;
        Host::replyTimeout = 300;
        sim->control("fault silent addr=11428 once");
        const Seen thrown = thrownBy([&] { et->chk_blk_unsync("ETH_40G", "1"); });
        Host::replyTimeout = timeout;
        QCOMPARE(thrown, (Seen{"FatalError", "2:Host:read",
                               "The data couldn't be read from host within the given time"}));
        // A single read went out and no write followed, so lane 1's flag is still set on the
        // board.
        QCOMPARE(frameKinds(), QString("r"));
        QCOMPARE(own().size(), 1);
        expectWords("11428=2");
    }

    // Values accepted at the edges of the rules.
    void acceptedValues()
    {
        et->set_ifg_in_bytes("ETH_40G", "0255"); // leading zero: still decimal 255
        et->ins_sh_error("ETH_40G", "0", "0", "not used");
        // The mask may have a 0x prefix, while the decimal settings refuse "0x10".
        et->ins_bip8_error("ETH_40G", "0", "1", "0xF");
        sim->sync();
        expectWords("11400=ff 11418=0 11410=f");
    }

    // Grouped counters name the lanes of a group in increasing order.
    void groupedReads()
    {
        // Lanes 5 and 6 share a word, as do 0 and 1. The group of the first lane named comes
        // first, and a wrong grouping would show here as more reads or other names.
        et->cnt_bip8_perc_error("ETH_100G", "5 0 6 1");
        const QString t = path("ETH_100G", "Tester") + ":PCS_VL";
        QCOMPARE(innerEchoes("1:Register:read"),
                 (QStringList{"Register.read(\"" + t + "5_BIP8_PERC_ERR_CNTR " + t + "6_BIP8_PERC_ERR_CNTR\");",
                              "Register.read(\"" + t + "0_BIP8_PERC_ERR_CNTR " + t + "1_BIP8_PERC_ERR_CNTR\");"}));
        log->clear();
        // These counters lie two to a word, so lanes 3 and 1 are in different words and are read
        // in the order asked.
        et->cnt_am_error("ETH_100G", "3 1");
        QCOMPARE(innerEchoes("1:Register:read"),
                 (QStringList{"Register.read(\"" + t + "3_AM_ERR_CNTR\");", "Register.read(\"" + t + "1_AM_ERR_CNTR\");"}));
    }

    // The interrupt write-back names every flag of the interface's word.
    void interruptWriteBack()
    {
        store("11428=2");
        // The result lists the lanes asked for in their order, then the other lanes, then the AM
        // flag. It has the same order as the names in the write below.
        QCOMPARE(et->chk_blk_unsync("ETH_40G", "1 2"), QString("1 0 0 0 0"));
        const QString t = T40("PCS_");
        QCOMPARE(innerEchoes("1:Register:write"),
                 QStringList{"Register.write(\"" + t + "VL1_BLOCK_UNSYNC_INTR " + t + "VL2_BLOCK_UNSYNC_INTR " + t
                             + "VL0_BLOCK_UNSYNC_INTR " + t + "VL3_BLOCK_UNSYNC_INTR " + t
                             + "COMMON_AM_UNLOCK_INTR\",\"1 0 0 0 0\");"});
        log->clear();
        QCOMPARE(et->chk_am_unlock("ETH_100G"), "0" + zeros(20));
        const QStringList writes = innerEchoes("1:Register:write");
        QCOMPARE(writes.size(), 1);
        // Cut at the quotation marks, part 1 of an echo is the list of names and part 3 the data.
        // The 21 names are the AM flag and twenty lanes.
        QCOMPARE(writes.first().section('"', 1, 1).split(' ').size(), 21);
        QCOMPARE(writes.first().section('"', 3, 3), "0" + zeros(20));
    }

    // A write-only flag reads as the marker, which the write-back gives as 0.
    void interruptWriteBackOfWriteOnlyFlags()
    {
        const QString W = "REGISTER_WRITE_ONLY_WARN";
        testsupport::FieldChanges map;
        map.setType(T40("PCS_VL1_BLOCK_UNSYNC_INTR"), "W/O");
        map.setType(T40("PCS_COMMON_AM_UNLOCK_INTR"), "W/O");
        // Sets the AM flag (bit 31) and the flags of lanes 1 and 2; the fields of the AM flag and
        // lane 1 have just been made write-only.
        store("11428=80000006");
        QCOMPARE(et->chk_blk_unsync("ETH_40G", "1 2"), W + " 1 0 0 0");
        QCOMPARE(frameKinds(), QString("r w"));
        QCOMPARE(own().last().text,
                 "EthernetTester.chk_blk_unsync Name=ETH_40G PCS Lanes=1 2 Block Unsync Interrupt=" + W + " 1");
        QCOMPARE(et->chk_am_unlock("ETH_40G"), W + zeros(4));
        // The one flag this call asks about is write-only, so there is nothing to read and a
        // single write goes out.
        QCOMPARE(frameKinds(), QString("w"));
        QCOMPARE(own().last().text, "EthernetTester.chk_am_unlock Name=ETH_40G AM Unlock Interrupt=" + W);
        QStringList data;
        for (const QString& echo : innerEchoes("1:Register:write"))
            data << echo.section('"', 3, 3);
        QCOMPARE(data, (QStringList{"0 1 0 0 0", "0 0 0 0 0"}));
        // Lane 2's flag, written back as read, is cleared; the others are left.
        expectWords("11428=80000002");
    }

    // The lane count of the interrupt word comes from the interface's name.
    void laneCountFromName_data()
    {
        QTest::addColumn<QString>("name");
        // The interface whose register blocks the new name uses. Name and blocks are chosen apart
        // to show that the lane count follows the name.
        QTest::addColumn<QString>("paths");
        QTest::addColumn<QString>("amUnlock");
        QTest::addColumn<QString>("unsync"); // chk_blk_unsync of lane 1, whose flag is set
        // A name with 10G counts as one lane even on blocks with four. The AM check then handles
        // the AM flag and lane 0, the unsync check of lane 1 handles lanes 1 and 0, and the AM
        // flag is left out.
        QTest::newRow("PORT_10G") << "PORT_10G" << "ETH_40G" << "0 0" << "1 0";
        QTest::newRow("PORT_40G") << "PORT_40G" << "ETH_40G" << "0 0 0 0 0" << "1 0 0 0 0";
        QTest::newRow("PORT_100G") << "PORT_100G" << "ETH_100G" << "0" + zeros(20) << "1" + zeros(20);
        // A name without a known rate is handled as four lanes.
        QTest::newRow("PORT_25G") << "PORT_25G" << "ETH_40G" << "0 0 0 0 0" << "1 0 0 0 0";
        QTest::newRow("port_40g") << "port_40g" << "ETH_40G" << "0 0 0 0 0" << "1 0 0 0 0";
        // 10G is looked for before 40G. A name with 100G does not contain the text 10G and is not
        // caught by it.
        QTest::newRow("10G and 40G") << "P_40G_10G" << "ETH_40G" << "0 0" << "1 0";
    }

    void laneCountFromName()
    {
        QFETCH(QString, name);
        QFETCH(QString, paths);
        QFETCH(QString, amUnlock);
        QFETCH(QString, unsync);
        et->insert(name, path(paths, "MAC"), path(paths, "RMON"), path(paths, "PCS"), path(paths, "Tester"),
                   path(paths, "XCVR"), path(paths, "Client"));
        QCOMPARE(et->chk_am_unlock(name), amUnlock);
        const quint64 intr = paths == "ETH_40G" ? 0x11428 : 0x12428;
        store(QString::number(intr, 16) + "=2");
        // Drops the write of the AM check above, so that exactly one write is found below.
        log->clear();
        QCOMPARE(et->chk_blk_unsync(name, "1"), unsync);
        sim->sync();
        QCOMPARE(sim->word(intr), 0u);
        const QStringList writes = innerEchoes("1:Register:write");
        QCOMPARE(writes.size(), 1);
        // The unsync check writes the AM flag back too, except for names with 10G.
        QCOMPARE(writes.first().contains("AM_UNLOCK"), !name.contains("10G"));
    }

    // A write-only field keeps its marker in the result.
    void writeOnlyFields()
    {
        testsupport::FieldChanges map;
        const auto writeOnly = [&](const QString& name) { map.setType(name, "W/O"); };
        const QString W = "REGISTER_WRITE_ONLY_WARN";
        const QString P = path("ETH_40G", "PCS") + ":";
        writeOnly(T40("PCS_VL1_SH_ERR_CNTR"));
        writeOnly(T40("PCS_VL1_AM_ERR_CNTR"));
        writeOnly(P + "VL1_LANE_TAG");
        writeOnly(P + "VL1_SKEW_DIR");
        writeOnly(P + "BER_STATUS");
        writeOnly(path("ETH_40G", "RMON") + ":RX_CRC_ERROR_COUNT");
        // Lane 2 has 3 sync header errors. In 20001 lane 0's half is 1, and lane 1's 2 must not
        // show, because its field is write-only here.
        store("11568=3 115e0=20001");
        QCOMPARE(et->cnt_sh_error("ETH_40G", "1 2"), W + " 3");
        QCOMPARE(et->cnt_am_error("ETH_40G", "0 1"), "1 " + W);
        QCOMPARE(et->get_lane_order("ETH_40G", "0 1"), "0 " + W);
        // A write-only direction gives the marker alone for that lane, without sign or number.
        QCOMPARE(et->get_word_skew("ETH_40G", "1 0"), W + " +0");
        QCOMPARE(et->cnt_crc_error("ETH_40G"), W);
        log->clear();
        // The marker is neither 0 nor 1, so the wording is "Unknown", while the summary keeps the
        // marker itself.
        QCOMPARE(et->get_ber_status("ETH_40G"), QString("Unknown"));
        QCOMPARE(own().last().text, QString("EthernetTester.get_ber_status Name=ETH_40G BER Status=" + W));
    }

    // From a script, an error stops the script with the record's context and text.
    void scriptErrors_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("error");
        QTest::newRow("unknown interface")
            << "EthernetTester.set_ifg_in_bytes(\"NOPE\", \"12\");"
            << "[0:EthernetTester:set_ifg_in_bytes] " + Missing.arg("NOPE");
        QTest::newRow("path getter") << "var p = EthernetTester.pcs_path(\"NOPE\");"
                                     << "[0:EthernetTester:pcs_path] " + Missing.arg("NOPE");
        QTest::newRow("register name") << "EthernetTester.set_word_skew(\"ETH_40G\", \"0  2\", \"1\");"
                                       << "[1:Register:write] " + Missing.arg(T40("PCS_VL_WORD_SKEW"));
    }

    void scriptErrors()
    {
        QFETCH(QString, script);
        QFETCH(QString, error);
        // The error arrives wrapped as a ScriptError whose text holds the script name, the line
        // and the context of the original record.
        const Seen thrown = thrownBy([&] { flCore->evaluate(script + " var after = 1;", "t.js"); });
        QCOMPARE(thrown.cls, QString("ScriptError"));
        QCOMPARE(thrown.text, "Error in t.js (line 1). " + error);
        QCOMPARE(frameKinds(), QString());
    }

    void scriptCall()
    {
        // The pieces join into one script. It calls a reading slot, a path getter and insert()
        // with empty paths.
        flCore->evaluate("var r = EthernetTester.get_lane_order(\"ETH_40G\", \"3 0\");"
                         "var p = EthernetTester.pcs_path(\"ETH_40G\");"
                         "EthernetTester.insert(\"e\", \"\", \"\", \"\", \"\", \"\", \"\");"
                         "var e = EthernetTester.pcs_path(\"e\");",
                         "t.js");
        const QScriptValue global = flCore->engine->globalObject();
        QCOMPARE(global.property("r").toString(), QString("3 0"));
        QCOMPARE(global.property("p").toString(), path("ETH_40G", "PCS"));
        QCOMPARE(global.property("e").toString(), QString());
        // An empty path has to reach the script as an empty string and not as undefined or null.
        QVERIFY(global.property("e").isString());
    }

    void storeOperations()
    {
        QCOMPARE(et->mac_path("ETH_10G"), path("ETH_10G", "MAC"));
        QCOMPARE(et->rmon_path("ETH_10G"), path("ETH_10G", "RMON"));
        QCOMPARE(et->pcs_path("ETH_10G"), path("ETH_10G", "PCS"));
        QCOMPARE(et->tester_path("ETH_10G"), path("ETH_10G", "Tester"));
        QCOMPARE(et->xcvr_path("ETH_10G"), path("ETH_10G", "XCVR"));
        QCOMPARE(et->client_path("ETH_10G"), path("ETH_10G", "Client"));
        QCOMPARE(thrownBy([&] { et->pcs_path("NOPE"); }),
                 (Seen{"MissingKeyError", "0:EthernetTester:pcs_path", Missing.arg("NOPE")}));

        // Six different letters show that each path lands in its own place; client_path() below
        // gives the last one.
        et->insert("a", "b", "c", "d", "e", "f", "g");
        QCOMPARE(thrownBy([&] { et->insert("a", "x", "x", "x", "x", "x", "x"); }),
                 (Seen{"InfoStoreKeyExistError", "0:EthernetTester:insert",
                       "Input Key \"a\" already exists and cannot be entered again."}));
        // The refused second insert has left the first entry as it was.
        QCOMPARE(et->client_path("a"), QString("g"));
        et->remove("a");
        QCOMPARE(thrownBy([&] { et->remove("a"); }),
                 (Seen{"MissingKeyError", "0:EthernetTester:remove", Missing.arg("a")}));

        // The lock covers insert, remove and clear. The size check after them shows that none of
        // the three changed the store.
        et->lock();
        const QString locked = "EthernetTester database is locked. ";
        QCOMPARE(thrownBy([&] { et->insert("z", "", "", "", "", "", ""); }),
                 (Seen{"InfoStoreLockError", "0:EthernetTester:insert", locked}));
        QCOMPARE(thrownBy([&] { et->remove("ETH_10G"); }),
                 (Seen{"InfoStoreLockError", "0:EthernetTester:remove", locked}));
        QCOMPARE(thrownBy([&] { et->clear(); }), (Seen{"InfoStoreLockError", "0:EthernetTester:clear", locked}));
        QCOMPARE(EthernetTester::infoStore.size(), 3);
        et->unlock();
        et->insert("z", "", "", "", "", "", "");
        QCOMPARE(et->pcs_path("z"), QString());
        et->clear();
        // Clearing an empty store is no error.
        et->clear();
        QVERIFY(EthernetTester::infoStore.isEmpty());
        // store operations and getters report nothing but their errors, and touch no board
        for (const Seen& s : log->all())
            QVERIFY2(s.cls.endsWith("Error"), qPrintable(s.cls + " " + s.text));
        QCOMPARE(frameKinds(), QString());
    }

    void populate_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("error");       // class and text
        QTest::addColumn<QString>("lastClient"); // client path of the last name

        QTest::newRow("seven fields") << "a,b,c,d,e,f,g" << QStringList{"a"} << "" << "g";
        // Lines are split at the line feed alone. The first carriage return falls into the ignored
        // eighth field, while the second stays part of the client path.
        QTest::newRow("eighth ignored, CR kept") << "a,b,c,d,e,f,g,h\r\nx,b,c,d,e,f,g\r" << QStringList{"a", "x"}
                                                 << "" << "g\r";
        // A line with a single blank is skipped like an empty one, but a name followed by six
        // empty fields is a valid entry.
        QTest::newRow("blank lines skipped") << "\na,b,c,d,e,f,g\n\n \nx,,,,,,\n" << QStringList{"a", "x"} << ""
                                             << "";
        // Loading stops at the duplicate: the first entry keeps its paths and x is not reached.
        QTest::newRow("same name twice") << "a,b,c,d,e,f,g\na,1,2,3,4,5,6\nx,,,,,," << QStringList{"a"}
                                         << "InfoStoreKeyExistError Input Key \"a\" already exists and cannot be "
                                            "entered again."
                                         << "g";
        // Rows are counted from 1. The entries before the short line stay in the store and z after
        // it is not loaded.
        QTest::newRow("short line") << "a,b,c,d,e,f,g\nx,y\nz,,,,,," << QStringList{"a"}
                                    << "RuntimeError Row 2 of ETHERNET_TESTER/TREE.csv has too few fields: \"x,y\""
                                    << "g";
    }

    void populate()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, names);
        QFETCH(QString, error);
        QFETCH(QString, lastClient);
        // init() has loaded the demo's interfaces, which would otherwise show up among the names.
        et->clear();
        const Seen thrown = thrownBy([&] { et->populate(text); });
        QCOMPARE(thrown.cls.isEmpty() ? QString() : thrown.cls + " " + thrown.text, error);
        QStringList keys = EthernetTester::infoStore.keys();
        keys.sort();
        QCOMPARE(keys, names);
        // The keys are sorted, so the last expected name is also the last one loaded in these
        // rows.
        QCOMPARE(et->client_path(names.last()), lastClient);
        QCOMPARE(et->mac_path("a"), QString("b"));
    }

    // The model: what writes to its words do.
    void model_data()
    {
        QTest::addColumn<QString>("steps"); // ADDR=VALUE writes in order; "!ADDR=VALUE" stores as is
        QTest::addColumn<QString>("words");
        QTest::newRow("settings are plain words") << "11400=c 11418=7" << "11400=c 11418=7";
        QTest::newRow("crc insertion counts") << "11404=5 11404=3" << "11404=0 11000=8";
        // fffffffe + 5 would pass the end of 32 bits; the counter holds at ffffffff and does not
        // wrap to a small number.
        QTest::newRow("crc counter stops at its top") << "!11000=fffffffe 11404=5" << "11000=ffffffff";
        // Just the tag bits change: 10001 becomes 10007 and the skew above them is kept.
        QTest::newRow("lane tag in the PCS") << "!11144=10001 11444=7" << "11444=7 11144=10007";
        // 85 is the sign bit and 5, so the PCS word gets 5 from bit 16, 1 in bit 8 and keeps lane
        // 1's tag: 50101.
        QTest::newRow("word skew in the PCS") << "11494=85" << "11494=85 11144=50101";
        // 5 names lanes 0 and 2, the lower halves of two counter words. Any lane of the block
        // loses the lock and sets bit 31 of the interrupt word.
        QTest::newRow("am insertion") << "1141c=5" << "1141c=0 115e0=1 115e4=1 11104=0 11428=80000000";
        QTest::newRow("am insertion of no lane keeps the lock") << "1141c=0" << "1141c=0 115e0=0 11104=1 11428=0";
        // 30 sets bits 4 and 5, lanes this block does not have.
        QTest::newRow("am insertion beyond the lanes keeps the lock") << "1141c=30" << "115e0=0 115e4=0 11104=1 11428=0";
        QTest::newRow("bip8 by its count") << "1140c=3 11420=2" << "11420=0 11204=3 115c0=300";
        QTest::newRow("bip8 count 0 inserts one") << "11420=8" << "1120c=1 115c0=1000000";
        // 96 is 150 errors: the counter shows them all, while the percentage stops at 64, which is
        // 100.
        QTest::newRow("bip8 percent stops at 100") << "1140c=96 11420=1" << "11200=96 115c0=64";
        QTest::newRow("sh fixed by its count") << "11414=2 11418=7 11424=8"
                                               << "11424=0 1156c=7 11544=7 1110c=f 11428=0 11108=0";
        QTest::newRow("sh blocksync") << "11414=0 11424=1" << "11560=1 11540=1 1110c=e 11428=1 11108=0";
        QTest::newRow("sh ber") << "11414=1 11424=2" << "1110c=d 11428=2 11108=1";
        // Lanes 0 and 1 lose sync, then writing 1 clears lane 0's flag and restores its bit. The
        // BER status stays up because lane 1's flag is still set.
        QTest::newRow("flag 1 clears, 0 leaves") << "11414=1 11424=3 11428=1"
                                                 << "11428=2 1110c=d 11108=1";
        QTest::newRow("last flag restores ber") << "11414=1 11424=3 11428=1 11428=2" << "11428=0 1110c=f 11108=0";
        QTest::newRow("am flag restores lock") << "1141c=1 11428=80000000" << "11428=0 11104=1";
        QTest::newRow("lanes beyond the block ignored") << "11424=30" << "1110c=f 11428=0";
        // Bit 19 is the top lane: its counter is at 12560 + 4c = 125ac, its MII lane is 4 at
        // 12550, and the sync word drops from fffff to 7ffff.
        QTest::newRow("100G lane 19") << "12424=80000" << "125ac=1 12550=1 1210c=7ffff 12428=80000";
        QTest::newRow("10G one lane") << "10424=1" << "10560=1 10540=1 1010c=0 10428=1";
    }

    void model()
    {
        QFETCH(QString, steps);
        QFETCH(QString, words);
        // The order counts, since a flag can be cleared only after the insertion that set it. A
        // plain step goes through setWord() and has its effects, while "!" only puts a starting
        // value in place.
        for (const QString& s : steps.split(' ')) {
            if (s.startsWith('!'))
                store(s.mid(1));
            else
                sim->setWord(s.section('=', 0, 0).toULongLong(nullptr, 16), s.section('=', 1).toUInt(nullptr, 16));
        }
        expectWords(words);
    }
};

int main(int argc, char** argv)
{
    // The application object has to exist before the test creates the program's objects, and it
    // outlives the test object declared after it.
    QApplication app(argc, argv);
    EthernetTesterTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_ethernet_tester.moc"
