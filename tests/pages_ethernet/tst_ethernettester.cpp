// The Ethernet tester page against the simulated board: lanes by rate, lane
// reads relabelling their result boxes, lane order, the enable toggles and
// Read Stats, with the board accesses taken from board_sim's transcript.
#include "ethernettesterpage.h"
#include "ethernettesterpageitem.h"
#include "pagefixture.h"
#include "ui_ethernettesterpageitem.h"

#include "demoboard.h"

#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QtTest>

using namespace FpgaLibs;

namespace {

// The demo package's interfaces, one of another rate with the 40G blocks, and
// one whose PCS block has a write-only BER status and no enable fields.
const char* extraRows = "\nETH_25G,x,Demo:EthTester:ETH_40G:RMON,Demo:EthTester:ETH_40G:PCS,"
                        "Demo:EthTester:ETH_40G:Tester,Demo:EthTester:ETH_40G:XCVR,x"
                        "\nETH_WO,x,x,Test:WO,x,x,x";

// Positions in page->items, so the order must follow the rows of TREE.csv: the package's own three
// first, then the two of extraRows. A row added at the end gets index 5, as ETH_NONE_40G does in
// writesPassTheFieldsAsTyped().
enum Port { P10G, P40G, P100G, P25G, PWO40G };

struct Fixture : PageWithTree<EthernetTesterPage>
{
    explicit Fixture(const QString& treeCsv)
    {
        // The tree reaches the page through files, so it has to be in place before build() runs;
        // build() itself is given just the title and the folder.
        files.insert("ETHERNET_TESTER/TREE.csv", treeCsv);
        build("Ethernet Tester", "ETHERNET_TESTER");
    }
    EthernetTesterPageItem* item(int i) const { return page->item(i); }
    Ui::EthernetTesterPageItem* ui(int i) const { return item(i)->ui; }
    // Replaces the selection. These are multi-selection lists, so without the clear the lanes of
    // an earlier call would stay selected. The order of the lanes matters: {12, 3} reaches the
    // library as "12 3". Each lane must be below list->count(), because item() returns null past
    // the end.
    static void select(QListWidget* list, const QList<int>& lanes)
    {
        list->clearSelection();
        for (int lane : lanes)
            list->item(lane)->setSelected(true);
    }
    static QStringList entries(QComboBox* box)
    {
        QStringList out;
        for (int i = 0; i < box->count(); ++i)
            out << box->itemText(i);
        return out;
    }
};

// Expected entries of a result box with no value read yet. The text comes from the page's own
// laneLabel(), so a wrong label format would pass every comparison made with it; lanesByRate()
// therefore pins the format once with literal strings.
QStringList xLabels(int count)
{
    QStringList out;
    for (int k = 0; k < count; ++k)
        out << EthernetTesterPageItem::laneLabel(k, count, "x");
    return out;
}

} // namespace

class TestEthernetTester : public QObject
{
    Q_OBJECT

    ConsoleRecorder console;
    // Started once in initTestCase() and shared by the tests, so init() drops the faults a test
    // left behind and loads again before the next one.
    DemoBoard board;
    QString treeCsv;

    // The operations that echoed themselves, in order.
    QStringList calls() const
    {
        // Cuts each echo down to its operation: "CommandInfo:
        // EthernetTester.cnt_sh_error("ETH_100G","12 3");" becomes "cnt_sh_error". Use echoes()
        // where the arguments matter too.
        QStringList out;
        for (const QString& l : console.matching("CommandInfo: EthernetTester.")) {
            const QString call = l.mid(QString("CommandInfo: EthernetTester.").size());
            out << call.left(call.indexOf('('));
        }
        return out;
    }
    QStringList echoes() const { return console.matching("CommandInfo: EthernetTester."); }
    // The operations that an error record followed, in order.
    QStringList failedCalls() const
    {
        // Relies on each operation echoing itself before its errors appear: call holds the latest
        // echo and an error is charged to it. Several errors in a row from one operation give one
        // entry. An error ahead of the first echo is dropped, because value(-1) of the empty list
        // is an empty string and equals the still empty call.
        QStringList out;
        QString call;
        for (const QString& l : console.lines) {
            if (l.startsWith("CommandInfo: EthernetTester."))
                call = l.mid(QString("CommandInfo: EthernetTester.").size()).section('(', 0, 0);
            else if (l.startsWith("Error: ") && out.value(out.size() - 1) != call)
                out << call;
        }
        return out;
    }
    // Empties both records, the board's frames and the console lines, so that the next checks see
    // what the following clicks cause. Register words and faults set in the simulator stay.
    void reset()
    {
        board.sim->clearFrames();
        console.lines.clear();
    }

private slots:
    void initTestCase()
    {
        board.start();
        // extraRows begins with its own line break, so the trailing one is trimmed to keep a blank
        // line from falling between the rows that Port counts.
        treeCsv = board.files.value("ETHERNET_TESTER/TREE.csv").trimmed() + extraRows;
        // The extended tree goes back to the board's files as well, so that the library loads the
        // same interfaces as the page. A row added to a Fixture's tree alone is unknown to the
        // library.
        board.files.insert("ETHERNET_TESTER/TREE.csv", treeCsv);
        console.attach();
        Host::replyTimeout = 500;
    }
    void init()
    {
        // Faults outlive the test that set them, errRepliesLeaveTheBoxes() for one, so they are
        // lifted before load() and the next test's reads.
        board.sim->control("fault none");
        // Has to come before flRegister is used: toggles() ends with Core cleared, and the library
        // objects must exist again. The BER_STATUS field below is then added to the loaded map,
        // and the console is emptied last so that messages from loading are not counted.
        board.load();
        flRegister->insert("Test:WO:BER_STATUS", "20000", "0", "0", "W/O");
        console.lines.clear();
    }
    void cleanup()
    {
        // The pointer is null after toggles() has cleared Core.
        if (flHost)
            flHost->close();
    }

    // Builds one page with all five interfaces and checks what create_intf() derives from the
    // name: lane counts, list rows, box entries and hidden widgets. ETH_25G contains none of the
    // known rates and so shows the fallback of 4 PCS and 2 MII lanes.
    void lanesByRate()
    {
        Fixture f(treeCsv);
        QCOMPARE(f.page->items.size(), 5);
        struct Case { int port; int pcs; int mii; bool hidden; };
        for (const Case c : {Case{P100G, 20, 5, false}, Case{P40G, 4, 2, false}, Case{P10G, 1, 1, true},
                             Case{P25G, 4, 2, false}}) {
            EthernetTesterPageItem* item = f.item(c.port);
            Ui::EthernetTesterPageItem* ui = item->ui;
            // The angle brackets are those of the label's rich text; with them the name has to
            // fill the heading from its start, not just occur in it.
            QVERIFY(ui->heading_label->text().contains(">" + item->interface_name + " Ethernet Tester<"));
            QCOMPARE(item->pcs_lane_count, c.pcs);
            QCOMPARE(item->mii_lane_count, c.mii);
            for (QListWidget* list : item->findChildren<QListWidget*>()) {
                // The decode error list is the one counted in MII lanes; every other list has a
                // row per PCS lane. For 100G that is 5 rows against 20.
                const int lanes = list == ui->listCntDecError ? c.mii : c.pcs;
                QCOMPARE(list->count(), lanes);
                QCOMPARE(list->item(lanes - 1)->text(), QString::number(lanes - 1));
                // The lanes stand side by side, so the fixed width must be the sum of the item
                // widths plus 4. Minimum and maximum are both compared because a fixed width sets
                // the two.
                int width = 4;
                for (int i = 0; i < lanes; ++i)
                    width += list->visualItemRect(list->item(i)).width();
                QCOMPARE(list->minimumWidth(), width);
                QCOMPARE(list->maximumWidth(), width);
                QVERIFY(list->maximumHeight() > 0);
                QCOMPARE(list->selectedItems().size(), 0);
            }
            QCOMPARE(Fixture::entries(ui->textCntDecError), xLabels(c.mii));
            for (QComboBox* box : {ui->textCntBIP8PercError, ui->textCntBIP8Error, ui->textCntSHError,
                                   ui->textCntAMError, ui->textChkBlkUnsync, ui->textGetBlkSyncStatus,
                                   ui->textGetWordSkew})
                QCOMPARE(Fixture::entries(box), xLabels(c.pcs));
            int hidden = 0;
            // The pattern keeps to widgets named in the form and leaves out the inner children
            // that Qt gives to lists and boxes. isHidden() reports an explicit hide, so the count
            // does not depend on the page being on screen.
            for (QWidget* w : item->findChildren<QWidget*>(QRegularExpression("^(button|list|label|text)")))
                hidden += w->isHidden();
            // A 10G interface has a single PCS lane and hides the 40 widgets of the operations it
            // does not offer, Set Lane Order among them; Count SH Error stays.
            QCOMPARE(hidden, c.hidden ? 40 : 0);
            QCOMPARE(ui->buttonSetLaneOrder->isHidden(), c.hidden);
            QCOMPARE(ui->buttonCntSHError->isHidden(), false);
            QCOMPARE(ui->textInsAMErrorType->currentText(), QString("Alternate"));
            QCOMPARE(ui->textInsSHErrorType->currentText(), QString("Blocksync"));
            // The count belongs to the third error type, so it starts disabled under the default
            // one; shErrorTypeAndCount() follows the switch.
            QVERIFY(!ui->textInsSHErrorCount->isEnabled());
            QVERIFY(!ui->labelInsSHErrorCount->isEnabled());
        }
        // Lane numbers are padded to the width of the largest: with 20 lanes, lane 0 gets a
        // leading blank, with 4 lanes it gets none.
        QCOMPARE(xLabels(20).first(), QString("Lane 0:x"));
        QCOMPARE(xLabels(20).last(), QString("Lane19:x"));
        QCOMPARE(xLabels(4), (QStringList{"Lane0:x", "Lane1:x", "Lane2:x", "Lane3:x"}));
        // Fonts: the result boxes keep the default one.
        QCOMPARE(f.ui(0)->buttonReadStats->font().pointSize(), 12);
        // Where the application's default font is itself 12 points, the size cannot tell the two
        // fonts apart, so the check passes in that case.
        QVERIFY(f.ui(0)->textCntSHError->font().pointSize() != 12 || QFont().pointSize() == 12);
        for (QLabel* label : f.item(0)->findChildren<QLabel*>())
            QCOMPARE(label->alignment(), Qt::AlignRight | Qt::AlignVCenter);
        // Set Lane Order is edited by dragging rows, which needs InternalMove. Get Lane Order just
        // displays the board's answer and takes no selection.
        QCOMPARE(f.ui(0)->listSetLaneOrder->dragDropMode(), QAbstractItemView::InternalMove);
        QCOMPARE(f.ui(0)->listGetLaneOrder->selectionMode(), QAbstractItemView::NoSelection);
        QCOMPARE(f.ui(0)->listCntSHError->selectionMode(), QAbstractItemView::MultiSelection);
        QVERIFY(f.ui(0)->buttonPCSTXEnable->isCheckable());
        QVERIFY(f.ui(0)->textCntCRCError->isReadOnly());
        // A 10G name wins over 40G; lower-case speeds match nothing.
        EthernetTesterPageItem both;
        // The rate is read from the name alone, so the five block arguments can stay empty here.
        both.create_intf("X_40G_10G", "", "", "", "", "");
        QCOMPARE(both.pcs_lane_count, 1);
        // 40G is tested before 100G.
        EthernetTesterPageItem fortyFirst;
        fortyFirst.create_intf("X_100G_40G", "", "", "", "", "");
        QCOMPARE(fortyFirst.pcs_lane_count, 4);
        QCOMPARE(fortyFirst.mii_lane_count, 2);
        // (a match of 100g would give 20 lanes, not the 4 of a name without a rate)
        EthernetTesterPageItem lower;
        lower.create_intf("port_100g", "", "", "", "", "");
        QCOMPARE(lower.pcs_lane_count, 4);
        QCOMPARE(lower.mii_lane_count, 2);
    }

    // Follows lane reads from the selection to the box. The counters lie 4 bytes apart from 12560,
    // so lane 12 is at 12560 + 30 = 12590 and lane 3 at 1256c, in hex.
    void countShErrorOnTwoLanes()
    {
        Fixture f(treeCsv);
        Ui::EthernetTesterPageItem* ui = f.ui(P100G);
        board.sim->setWord(0x12560, 0x9);
        board.sim->setWord(0x12590, 0x1f);
        board.sim->setWord(0x1256c, 0x5);
        Fixture::select(ui->listCntSHError, {0});
        ui->buttonCntSHError->click();
        QCOMPARE(ui->textCntSHError->itemText(0), QString("Lane 0:9"));
        // Moves the box off its first entry, to show below that a read relabels the entries in
        // place. Refilling the box from empty would lose the user's position.
        ui->textCntSHError->setCurrentIndex(7);
        reset();
        // Lane 12 is selected before lane 3, and the frames and the echo must keep that order
        // instead of sorting it.
        Fixture::select(ui->listCntSHError, {12, 3});
        ui->buttonCntSHError->click();
        QCOMPARE(board.sim->frames(), (QStringList{"r 00012590", "r 0001256c"}));
        QCOMPARE(echoes(), QStringList{"CommandInfo: EthernetTester.cnt_sh_error(\"ETH_100G\",\"12 3\");"});
        // Each read rewrites the whole box: lane 0 showed 9 after the first click and goes back to
        // x because it is not in the second selection. Values are shown in decimal, so 1f on the
        // board appears as 31.
        QStringList expected = xLabels(20);
        expected[3] = "Lane 3:5";
        expected[12] = "Lane12:31";
        QCOMPARE(Fixture::entries(ui->textCntSHError), expected);
        QCOMPARE(ui->textCntSHError->currentIndex(), 7);
        // No lane selected: no call, the box stays.
        reset();
        ui->listCntSHError->clearSelection();
        ui->buttonCntSHError->click();
        QCOMPARE(board.sim->frames(), QStringList());
        QCOMPARE(echoes(), QStringList());
        QCOMPARE(Fixture::entries(ui->textCntSHError), expected);
    }

    void blockUnsyncShowsOneValuePerLane()
    {
        Fixture f(treeCsv);
        Ui::EthernetTesterPageItem* ui = f.ui(P40G);
        board.sim->setWord(0x11424, 0x2); // a sync-header error on lane 1 flags it
        Fixture::select(ui->listChkBlkUnsync, {1, 2});
        ui->buttonChkBlkUnsync->click();
        // The word 2 has bit 1 set, so lane 1 shows 1 and lane 2 shows 0. Lanes 0 and 3 were not
        // selected and keep x, whatever the board holds for them.
        QCOMPARE(Fixture::entries(ui->textChkBlkUnsync), (QStringList{"Lane0:x", "Lane1:1", "Lane2:0", "Lane3:x"}));
        const QStringList frames = board.sim->frames();
        // Just the two ends of the exchange are pinned: it starts by reading 11428 and finishes by
        // writing the same register. The frames between are left open.
        QCOMPARE(frames.first(), QString("r 00011428"));
        QVERIFY(frames.last().startsWith("w 00011428 "));
        // Check AM Unlock shows the whole result.
        ui->buttonChkAMUnlock->click();
        QCOMPARE(ui->textChkAMUnlock->text(), QString("0 0 0 0 0"));
    }

    // An error reply must leave the values of the last good read in place. Good reads fill both
    // boxes first, then the same registers are made to fail.
    void errRepliesLeaveTheBoxes()
    {
        Fixture f(treeCsv);
        Ui::EthernetTesterPageItem* ui = f.ui(P40G);
        board.sim->setWord(0x1110c, 0x5);
        board.sim->setWord(0x11144, 0x30100);
        Fixture::select(ui->listGetBlkSyncStatus, {0, 1});
        Fixture::select(ui->listGetWordSkew, {1});
        ui->buttonGetBlkSyncStatus->click();
        ui->buttonGetWordSkew->click();
        const QStringList sync = Fixture::entries(ui->textGetBlkSyncStatus);
        const QStringList skew = Fixture::entries(ui->textGetWordSkew);
        // The word 5 is binary 0101, so lane 0 shows 1 and lane 1 shows 0. Lane 2 has its bit set
        // too but stays at x, since it was not selected.
        QCOMPARE(sync, (QStringList{"Lane0:1", "Lane1:0", "Lane2:x", "Lane3:x"}));
        QCOMPARE(skew, (QStringList{"Lane0:x", "Lane1:-3", "Lane2:x", "Lane3:x"}));
        // The reply has to count as an error in upper, lower and mixed case.
        for (const char* reply : {"ERR", "err", "Err"}) {
            board.sim->control(QString("fault err %1 addr=1110c").arg(reply));
            board.sim->control(QString("fault err %1 addr=11144").arg(reply));
            // Other lanes than in the good reads, so that a result applied by mistake would show:
            // lanes 0 and 1 of the sync box would fall back to x.
            Fixture::select(ui->listGetBlkSyncStatus, {2, 3});
            Fixture::select(ui->listGetWordSkew, {1, 2});
            console.lines.clear();
            ui->buttonGetBlkSyncStatus->click();
            ui->buttonGetWordSkew->click();
            QCOMPARE(Fixture::entries(ui->textGetBlkSyncStatus), sync);
            QCOMPARE(Fixture::entries(ui->textGetWordSkew), skew);
            // One record for each of the two clicks; the console is emptied in every turn, so
            // earlier turns do not add to the count.
            QCOMPARE(console.matching("Error: The data received from host contains following error: ").size(), 2);
        }
    }

    // Calls the static helper on a bare box, without page or board, with lists that do not match
    // in length or that repeat a lane.
    void shortResultsShowX()
    {
        QComboBox box;
        // Every entry starts with a 9, so a lane that the helper skipped would be noticed by its
        // old value.
        for (int k = 0; k < 4; ++k)
            box.addItem(EthernetTesterPageItem::laneLabel(k, 4, "9"));
        // Values pair with lanes by position: 7 belongs to lane 3, while lanes 1 and 2 have no
        // value left and lane 0 is not listed, so those three show x.
        EthernetTesterPageItem::showLaneValues(&box, 4, {"3", "1", "2"}, {"7"});
        QCOMPARE(Fixture::entries(&box), (QStringList{"Lane0:x", "Lane1:x", "Lane2:x", "Lane3:7"}));
        // When a lane is listed twice, the first value counts: lane 1 shows 4, and the 5 is
        // dropped.
        EthernetTesterPageItem::showLaneValues(&box, 4, {"1", "1"}, {"4", "5"});
        QCOMPARE(Fixture::entries(&box), (QStringList{"Lane0:x", "Lane1:4", "Lane2:x", "Lane3:x"}));
    }

    void laneOrder()
    {
        Fixture f(treeCsv);
        Ui::EthernetTesterPageItem* ui = f.ui(P40G);
        // The user drags the row of lane 2 to the top.
        QListWidget* order = ui->listSetLaneOrder;
        // takeItem() hands the row over without deleting it and insertItem() gives it back to the
        // list, just as a drag would leave it: 0 1 2 3 becomes 2 0 1 3.
        order->insertItem(0, order->takeItem(2));
        ui->buttonSetLaneOrder->click();
        // The lanes go out in fixed order and the dragged rows are the tags for them, so lane 0
        // gets tag 2. One register per lane follows, from 11440 upwards.
        QCOMPARE(echoes(), QStringList{"CommandInfo: EthernetTester.set_lane_order(\"ETH_40G\",\"0 1 2 3\",\"2 0 1 3\");"});
        QCOMPARE(board.sim->frames(), (QStringList{"w 00011440 00000002", "w 00011444 00000000", "w 00011448 00000001",
                                            "w 0001144c 00000003"}));
        // The board reports the tags it was given.
        ui->buttonGetLaneOrder->click();
        QStringList rows;
        for (int i = 0; i < ui->listGetLaneOrder->count(); ++i)
            rows << ui->listGetLaneOrder->item(i)->text();
        QCOMPARE(rows, (QStringList{"2", "0", "1", "3"}));
    }

    // Clicking a checkable button flips it before the handler runs, so after a failed write the
    // page has to set it back. The steps depend on their order: each failure removes more of the
    // library, and Core is cleared last.
    void toggles()
    {
        Fixture f(treeCsv);
        Ui::EthernetTesterPageItem* ui = f.ui(P40G);
        // Bit 1 is set beforehand to show that enabling keeps the neighbouring bits: the page
        // reads 2 and writes 3. The loopback register further down is written without a read
        // first.
        board.sim->setWord(0x11100, 0x2);
        board.sim->clearFrames();
        ui->buttonPCSTXEnable->click();
        QVERIFY(ui->buttonPCSTXEnable->isChecked());
        QCOMPARE(board.sim->frames(), (QStringList{"r 00011100", "w 00011100 00000003"}));
        reset();
        ui->buttonXCVRLPBKEnable->click();
        ui->buttonXCVRLPBKEnable->click();
        QCOMPARE(board.sim->frames(), (QStringList{"w 00011900 00000001", "w 00011900 00000000"}));
        QCOMPARE(console.matching("CommandInfo: Register.write(").size(), 2);
        QVERIFY(console.lines.contains("CommandInfo: Register.write(\"Demo:EthTester:ETH_40G:XCVR:XCVR_LPBK_EN\",\"0\");"));

        // A field the map lacks: the button goes back, nothing is sent.
        reset();
        Ui::EthernetTesterPageItem* wo = f.ui(PWO40G);
        wo->buttonPCSRXEnable->click();
        QVERIFY(!wo->buttonPCSRXEnable->isChecked());
        QCOMPARE(board.sim->frames(), QStringList());
        QCOMPARE(console.matching("Error: Input Key \"Test:WO:PCS_RX_EN\" could not be found.").size(), 1);
        // Closed link: the same.
        flHost->close();
        ui->buttonPCSLPBKEnable->click();
        QVERIFY(!ui->buttonPCSLPBKEnable->isChecked());
        // No library objects (Core cleared): the same, without a crash.
        flCore->clear();
        ui->buttonPCSTXEnable->click();
        // Still checked from the first click of this test: this click unchecked it, and the failed
        // write put it back. Read Stats afterwards just has to return.
        QVERIFY(ui->buttonPCSTXEnable->isChecked());
        ui->buttonReadStats->click();
    }

    void berStatus()
    {
        Fixture f(treeCsv);
        board.sim->setWord(0x11108, 0x1);
        f.ui(P40G)->buttonGetBERStatus->click();
        QCOMPARE(f.ui(P40G)->textGetBERStatus->text(), QString("High BER"));
        reset();
        f.ui(PWO40G)->buttonGetBERStatus->click();
        // The write-only status cannot be read, so the page shows Unknown without sending a frame.
        // The reset above removes the frame of the 40G read from that check.
        QCOMPARE(f.ui(PWO40G)->textGetBERStatus->text(), QString("Unknown"));
        QCOMPARE(board.sim->frames(), QStringList());
    }

    void shErrorTypeAndCount()
    {
        Fixture f(treeCsv);
        Ui::EthernetTesterPageItem* ui = f.ui(P40G);
        // Typed while the field is disabled. The first click must still send an empty count, so
        // the page goes by the chosen type and not by the text in the field.
        ui->textInsSHErrorCount->setText("100");
        Fixture::select(ui->listInsSHError, {0});
        ui->buttonInsSHError->click();
        ui->textInsSHErrorType->setCurrentIndex(2);
        QVERIFY(ui->textInsSHErrorCount->isEnabled());
        QVERIFY(ui->labelInsSHErrorCount->isEnabled());
        ui->buttonInsSHError->click();
        // Back to a type without a count: the field still holds 100 but the call carries an empty
        // string again.
        ui->textInsSHErrorType->setCurrentIndex(1);
        QVERIFY(!ui->textInsSHErrorCount->isEnabled());
        ui->buttonInsSHError->click();
        QCOMPARE(echoes(), (QStringList{"CommandInfo: EthernetTester.ins_sh_error(\"ETH_40G\",\"0\",\"0\",\"\");",
                                       "CommandInfo: EthernetTester.ins_sh_error(\"ETH_40G\",\"0\",\"2\",\"100\");",
                                       "CommandInfo: EthernetTester.ins_sh_error(\"ETH_40G\",\"0\",\"1\",\"\");"}));
    }

    void writesPassTheFieldsAsTyped()
    {
        Fixture f(treeCsv);
        Ui::EthernetTesterPageItem* ui = f.ui(P40G);
        ui->textSetIFGInBytes->setText("12");
        ui->buttonSetIFGInBytes->click();
        // Not a number, yet it must arrive in the call unchanged: the page passes the text on
        // without checking it.
        ui->textInsCRCError->setText("abc");
        ui->buttonInsCRCError->click();
        ui->buttonSetWordSkew->click(); // no lane: no call
        Fixture::select(ui->listSetWordSkew, {2, 0});
        ui->textSetWordSkew->setText("3");
        ui->buttonSetWordSkew->click();
        Fixture::select(ui->listInsAMError, {1});
        ui->textInsAMErrorType->setCurrentIndex(1);
        ui->buttonInsAMError->click();
        Fixture::select(ui->listInsBIP8Error, {3});
        ui->textInsBIP8ErrorCount->setText("16");
        ui->textInsBIP8ErrorMask->setText("ff");
        ui->buttonInsBIP8Error->click();
        board.sim->setWord(0x11000, 0x1f);
        ui->buttonCntCRCError->click();
        // Shown in hex as the board sends it, unlike the lane counters, where the same word
        // appears as 31.
        QCOMPARE(ui->textCntCRCError->text(), QString("1f"));
        // The list is compared as a whole, so the click on Set Word Skew without a lane would show
        // up as a seventh echo.
        QCOMPARE(echoes(), (QStringList{
                               "CommandInfo: EthernetTester.set_ifg_in_bytes(\"ETH_40G\",\"12\");",
                               "CommandInfo: EthernetTester.ins_crc_error(\"ETH_40G\",\"abc\");",
                               "CommandInfo: EthernetTester.set_word_skew(\"ETH_40G\",\"2 0\",\"3\");",
                               "CommandInfo: EthernetTester.ins_am_error(\"ETH_40G\",\"1\",\"1\");",
                               "CommandInfo: EthernetTester.ins_bip8_error(\"ETH_40G\",\"3\",\"16\",\"ff\");",
                               "CommandInfo: EthernetTester.cnt_crc_error(\"ETH_40G\");"}));
        // An interface the library does not know: the error reaches the console, the field stays.
        Fixture other(treeCsv + "\nETH_NONE_40G,x,x,x,x,x,x");
        other.ui(5)->textCntCRCError->setText("old");
        other.ui(5)->buttonCntCRCError->click();
        QCOMPARE(other.ui(5)->textCntCRCError->text(), QString("old"));
        QCOMPARE(console.matching("Error: Input Key \"ETH_NONE_40G\" could not be found.").size(), 1);
    }

    // Without a selection, the steps that need lanes drop out and those for the whole interface
    // remain. The first row puts its fault on a decode error counter that no step should then
    // read, hence no failing step. The 10G rows also lack the steps whose buttons are hidden at
    // that rate.
    void readStats_data()
    {
        QTest::addColumn<int>("port");
        QTest::addColumn<bool>("selected");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QString>("fault");   // a register that reads ERR
        QTest::addColumn<QString>("failing"); // the step that reads it
        // 10540, 11540: the first decode error counter; 11428: the 40G AM unlock flag
        QTest::newRow("10G, none") << int(P10G) << false << QStringList{"get_ber_status"} << "10540" << "";
        QTest::newRow("10G, all") << int(P10G) << true
                                  << QStringList{"cnt_dec_error", "cnt_sh_error", "chk_blk_unsync",
                                                 "get_blk_sync_status", "get_ber_status"}
                                  << "10540" << "cnt_dec_error";
        QTest::newRow("40G, none") << int(P40G) << false
                                   << QStringList{"chk_am_unlock", "get_am_lock_status", "get_lane_order",
                                                  "get_ber_status"}
                                   << "11428" << "chk_am_unlock";
        // All twelve steps in the order they must run. The fault hits the first of them, so the
        // full list also proves that the eleven after it still ran.
        QTest::newRow("40G, all") << int(P40G) << true
                                  << QStringList{"cnt_dec_error",     "cnt_bip8_perc_error", "cnt_bip8_error",
                                                 "cnt_sh_error",      "cnt_am_error",        "chk_blk_unsync",
                                                 "chk_am_unlock",     "get_blk_sync_status", "get_am_lock_status",
                                                 "get_lane_order",    "get_word_skew",       "get_ber_status"}
                                  << "11540" << "cnt_dec_error";
    }
    void readStats()
    {
        QFETCH(int, port);
        QFETCH(bool, selected);
        Fixture f(treeCsv);
        EthernetTesterPageItem* item = f.item(port);
        // The two lane order lists hold an order, not a choice of lanes, so they are left out. In
        // the other lists every lane is selected.
        if (selected)
            for (QListWidget* list : item->findChildren<QListWidget*>())
                if (list != item->ui->listSetLaneOrder && list != item->ui->listGetLaneOrder)
                    list->selectAll();
        // A failing step does not stop the next ones.
        QFETCH(QString, fault);
        QFETCH(QString, failing);
        board.sim->control("fault err addr=" + fault);
        item->ui->buttonReadStats->click();
        // A failed step has echoed itself too and so belongs to the expected list; failedCalls()
        // then tells which of the steps went wrong.
        QTEST(calls(), "expected");
        QCOMPARE(failedCalls(), failing.isEmpty() ? QStringList() : QStringList{failing});
    }
};

// Supplies main() with a QApplication, which the widgets need. The moc output is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestEthernetTester)
#include "tst_ethernettester.moc"
