// The I2C, MDIO and transceiver DRP pages against the simulated demo board
// and its bus master models: headings, input hints, the field checks (only
// the first failure is posted, nothing reaches the board), transactions
// passed as typed, and what a failed read leaves.
#include "demoboard.h"
#include "i2cpage.h"
#include "i2cpageitem.h"
#include "mdiopage.h"
#include "mdiopageitem.h"
#include "pagefixture.h"
#include "xcvrdrppage.h"
#include "xcvrdrppageitem.h"

#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <QtTest>

using namespace FpgaLibs;

namespace {

// What the user does to a line edit: clicks into it, types, leaves it.
void typeInto(QLineEdit* edit, const QString& text)
{
    // sendEvent delivers the event synchronously, so the edit's focus handling is over before
    // setText runs, and the stack event stays owned by this function. With setText alone the field
    // would change without the focus handling that swaps hint and typed text.
    QFocusEvent in(QEvent::FocusIn);
    QCoreApplication::sendEvent(edit, &in);
    edit->setText(text);
    QFocusEvent out(QEvent::FocusOut);
    QCoreApplication::sendEvent(edit, &out);
}

// Takes the text brush of the colour group the widget is in at the moment, so hint grey and typed
// black are read from what the edit would paint with in its present state.
QColor textColour(const QLineEdit* edit)
{
    return edit->palette().brush(edit->palette().currentColorGroup(), QPalette::Text).color();
}

// Demo board addresses of the three bus master blocks.
constexpr quint64 i2cBase = 0x1000, mdioBase = 0x1100, drpBase = 0x1200;

// Finds the edit by object name anywhere below the item. A wrong name ends the run through qFatal,
// so callers can use the result without a null check.
QLineEdit* edit(QWidget* item, const QString& name)
{
    auto* e = item->findChild<QLineEdit*>(name);
    if (!e)
        qFatal("no edit %s", qPrintable(name));
    return e;
}

// Looks for QAbstractButton so that one helper serves both the push buttons and the clause radio
// buttons. QAbstractButton::click does nothing on a disabled button.
void click(QWidget* item, const QString& name)
{
    auto* b = item->findChild<QAbstractButton*>(name);
    if (!b)
        qFatal("no button %s", qPrintable(name));
    b->click();
}

// "field=text" types the text ("field=" empties the edit and leaves it so);
// "clause=22" or "clause=45" clicks that radio button.
void fill(QWidget* item, const QStringList& steps)
{
    // Steps run in list order, so a later step for the same field replaces its text, and a clause
    // click acts on whatever the earlier steps typed.
    for (const QString& step : steps) {
        const QString field = step.section('=', 0, 0);
        // Takes everything after the first '=', so "dev_addr_text= 50" keeps its leading blank and
        // "dev_addr_text=" yields an empty text.
        const QString text = step.section('=', 1);
        if (field == "clause") {
            click(item, "clause_sel_" + text);
        } else if (text.isEmpty()) {
            // FocusIn is sent without a FocusOut: leaving an empty edit brings the hint back, and
            // the case would then test the hint instead of an empty field.
            QFocusEvent in(QEvent::FocusIn);
            QCoreApplication::sendEvent(edit(item, field), &in);
            edit(item, field)->clear();
        } else {
            typeInto(edit(item, field), text);
        }
    }
}

// Builds a page item without a parent, so the caller owns it; the tests here hold it in a
// unique_ptr. A kind other than "I2C" or "MDIO" gives a DRP item.
QWidget* newItem(const QString& kind, const QString& intf)
{
    QWidget* item = nullptr;
    if (kind == "I2C") {
        auto* i = new I2CPageItem;
        i->create_intf(intf, QString());
        item = i;
    } else if (kind == "MDIO") {
        auto* i = new MDIOPageItem;
        i->create_intf(intf, QString());
        item = i;
    } else {
        auto* i = new XcvrDRPPageItem;
        i->create_intf(intf, QString());
        item = i;
    }
    return item;
}

// Names an interface the demo package holds for the kind, so an accepted field check gets past the
// library's lookup and reaches the board.
QString defaultInterface(const QString& kind)
{
    return kind == "I2C" ? "I2C0" : kind == "MDIO" ? "MDIO0" : "Quads";
}

} // namespace

// Qt Test runs initTestCase once, and init and cleanup around each test function and each of its
// data rows. The simulator therefore lives through the whole run, while the library objects are
// rebuilt for every row. Slots ending in _data supply the rows for the slot of the same name.
class TestBusPages : public QObject
{
    Q_OBJECT

    ConsoleRecorder console;
    // Shared by the tests: start() in initTestCase must come first, since load() uses the files
    // and the simulator it sets up.
    DemoBoard board;

    // Builds one page together with its tree from the package files the board has already read.
    // The base class depends on the template parameter, so its members are reached through this->;
    // the plain names would not be looked up there.
    template <class Page>
    struct Fixture : PageWithTree<Page>
    {
        Fixture(const DemoBoard& demo, const QString& folder, const QString& title)
        {
            this->files = demo.files;
            this->build(title, folder);
        }
    };

    QString heading(QWidget* item) { return item->findChild<QLabel*>("heading_label")->text(); }

    // The frames a direct library call makes, for comparison with a page action.
    QStringList framesOf(const std::function<void()>& call)
    {
        // Clearing first limits the result to the frames of this call, and clearing afterwards
        // keeps them out of later checks. A caller comparing with a page action must copy the
        // page's frames before calling this, or they are lost.
        board.sim->clearFrames();
        call();
        const QStringList frames = board.sim->frames();
        board.sim->clearFrames();
        return frames;
    }

private slots:
    void initTestCase()
    {
        // The simulator has to be running before the first init(), which opens the link on its
        // port.
        board.start();
        console.attach();
        Host::replyTimeout = 1000;
    }
    void init()
    {
        // Loading comes first and the console is emptied after it, so messages posted while the
        // library objects are filled do not count in a test that compares the posted lines.
        board.load();
        console.lines.clear();
    }
    void cleanup()
    {
        // The simulator outlives the test, so a fault set by a row, such as "model 1000 stuck",
        // would carry over into the next one. Qt Test calls cleanup after a failed check too,
        // which is why the reset sits here and not at the end of the test.
        for (const char* base : {"1000", "1100", "1200"})
            board.sim->control(QString("model %1 normal").arg(base));
        // Closes the link so that the next load() opens the port anew. The check covers the case
        // where no host object exists.
        if (flHost)
            flHost->close();
    }

    void pagesTakeTheirRowsAndHeadings()
    {
        Fixture<I2CPage> i2c(board, "I2C", "I2C");
        QCOMPARE(i2c.page->items.size(), 1);
        QCOMPARE(heading(i2c.page->items.at(0)), ItemListPage::headingText("I2C0 I2C"));
        QCOMPARE(i2c.page->item<I2CPageItem>(0)->interface_name, QString("I2C0"));
        QVERIFY(i2c.page->findChild<QVBoxLayout*>("verticalLayout"));

        Fixture<MDIOPage> mdio(board, "MDIO", "MDIO");
        QCOMPARE(heading(mdio.page->items.at(0)), ItemListPage::headingText("MDIO0 MDIO"));

        Fixture<XcvrDRPPage> drp(board, "XCVR_DRP", "XCVR DRP");
        QCOMPARE(drp.page->items.size(), 2);
        QCOMPARE(heading(drp.page->items.at(1)), ItemListPage::headingText("Lanes4to7 XCVR DRP"));
        QCOMPARE(drp.page->item<XcvrDRPPageItem>(1)->interface_name, QString("Lanes4to7"));
        // Unchecking a tree row must hide its own item and leave the other one. isHidden reports
        // the explicit hide and so works though the page was never shown, where isVisible would be
        // false in any case.
        drp.row("Lanes4to7")->setCheckState(0, Qt::Unchecked);
        QVERIFY(drp.page->items.at(1)->isHidden());
        QVERIFY(!drp.page->items.at(0)->isHidden());
    }

    void itemsStartWithGreyHints_data()
    {
        // The edits and hints columns are parallel lists: the hint at index i belongs to the edit
        // at index i, so both need the same length and order.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("edits");
        QTest::addColumn<QStringList>("hints");
        QTest::newRow("I2C") << "I2C"
                             << QStringList{"dev_addr_text", "reg_rdata_bcnt_text", "reg_addr_text", "reg_data_text"}
                             << QStringList{"0-7F (HEX)", "1-255 (DEC)", "... (HEX)", "0-... (HEX)"};
        QTest::newRow("MDIO") << "MDIO"
                              << QStringList{"port_addr_text", "dev_addr_text", "reg_addr_text", "reg_data_text"}
                              << QStringList{"0-1F (HEX)", "0-1F (HEX)", "0-FFFF (HEX)", "0-FFFF (HEX)"};
        QTest::newRow("DRP") << "DRP" << QStringList{"quad_no_text", "reg_addr_text", "reg_data_text"}
                             << QStringList{"0-2 (HEX)", "0-FFFF (HEX)", "0-FFFF (HEX)"};
    }
    void itemsStartWithGreyHints()
    {
        QFETCH(QString, kind);
        QFETCH(QStringList, edits);
        QFETCH(QStringList, hints);
        // The name "x" is not an interface used by the other tests; no button is pressed here, so
        // it is never put to a transaction.
        std::unique_ptr<QWidget> item(newItem(kind, "x"));
        for (int i = 0; i < edits.size(); ++i) {
            QLineEdit* e = edit(item.get(), edits[i]);
            QCOMPARE(e->text(), hints[i]);
            QCOMPARE(textColour(e), QColor(Qt::gray));
            QCOMPARE(e->font().pointSize(), 12);
        }
        // Clicking in clears the hint and turns the text black; leaving it empty brings it back.
        QLineEdit* e = edit(item.get(), edits[0]);
        // One pair of events plays the click and the leave by hand, so the state in between can be
        // checked: an empty black field after FocusIn, the grey hint again after FocusOut.
        QFocusEvent in(QEvent::FocusIn), out(QEvent::FocusOut);
        QCoreApplication::sendEvent(e, &in);
        QCOMPARE(e->text(), QString());
        QCOMPARE(textColour(e), QColor(Qt::black));
        QCoreApplication::sendEvent(e, &out);
        QCOMPARE(e->text(), hints[0]);
        QCOMPARE(textColour(e), QColor(Qt::gray));
        // With real text in the field, the FocusOut inside typeInto must not restore the hint.
        typeInto(e, "1");
        QCOMPARE(e->text(), QString("1"));
        QCOMPARE(textColour(e), QColor(Qt::black));
        // Clause 45 is the starting choice. The MDIO field checks rely on it, because their steps
        // fill the register address without clicking a clause first.
        if (kind == "MDIO") {
            QVERIFY(item->findChild<QRadioButton*>("clause_sel_45")->isChecked());
            QVERIFY(edit(item.get(), "reg_addr_text")->isEnabled());
        }
    }

    // Each case types into a fresh item and presses a button: a refused case posts
    // its message alone and sends nothing; an accepted one calls the library with
    // the texts as typed (its echo).
    void fieldChecks_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("button");
        // fieldChecks tells the two kinds apart by the "CommandInfo: " prefix. Refusals are listed
        // without their "AppError: " prefix, which the test adds itself.
        QTest::addColumn<QString>("posted"); // the refusal, or the library's echo
        const QString devI2C = "Device Address is not a valid hex number between 0 and 7F";
        const QString regI2C = "Register Address is not a valid hex number";
        const QString dataI2C = "Register Data is not a valid non-empty hex number";
        const QString cntI2C = "Register Byte Count is not a valid decimal number between 1 and 255";
        auto i2c = [](const char* name, QStringList steps, const char* button, const QString& posted) {
            QTest::newRow(name) << "I2C" << steps << button << posted;
        };
        // The hints are still in the fields and count as no valid entry. The device address is
        // checked first, so its message is the one expected.
        i2c("i2c nothing typed", {}, "write", devI2C);
        // 80 hex is 128, one past the top value 7F, which is 127.
        i2c("i2c dev 80", {"dev_addr_text=80", "reg_data_text=1"}, "write", devI2C);
        i2c("i2c dev 100", {"dev_addr_text=100", "reg_data_text=1"}, "write", devI2C);
        // A 0x prefix is refused although the number behind it would be in range; the fields take
        // bare hex digits.
        i2c("i2c dev 0x50", {"dev_addr_text=0x50", "reg_data_text=1"}, "write", devI2C);
        i2c("i2c dev empty", {"dev_addr_text=", "reg_data_text=1"}, "write", devI2C);
        i2c("i2c dev blank", {"dev_addr_text= 50", "reg_data_text=1"}, "write", devI2C);
        // The upper bound is accepted. The untouched register address still shows its hint but
        // reaches the library as an empty string.
        i2c("i2c dev 7F", {"dev_addr_text=7F", "reg_data_text=ab"}, "write",
            "CommandInfo: I2C.write(\"I2C0\",\"7F\",\"\",\"ab\");");
        // Leading zeros and an odd number of data digits are allowed: 07f is 7F by value, and both
        // texts are passed on unchanged.
        i2c("i2c dev 07f, odd data", {"dev_addr_text=07f", "reg_addr_text=1", "reg_data_text=abc"}, "write",
            "CommandInfo: I2C.write(\"I2C0\",\"07f\",\"1\",\"abc\");");
        i2c("i2c dev 00000", {"dev_addr_text=00000", "reg_data_text=0"}, "write",
            "CommandInfo: I2C.write(\"I2C0\",\"00000\",\"\",\"0\");");
        i2c("i2c reg 1g", {"dev_addr_text=50", "reg_addr_text=1g", "reg_data_text=1"}, "write", regI2C);
        // The data is required for a write, so its untouched hint is refused, unlike that of the
        // register address.
        i2c("i2c data hint", {"dev_addr_text=50"}, "write", dataI2C);
        i2c("i2c data 0x1", {"dev_addr_text=50", "reg_data_text=0x1"}, "write", dataI2C);
        // 0 and 256 lie just outside the range 1 to 255 on either side.
        i2c("i2c count 0", {"dev_addr_text=50", "reg_rdata_bcnt_text=0"}, "read", cntI2C);
        i2c("i2c count 256", {"dev_addr_text=50", "reg_rdata_bcnt_text=256"}, "read", cntI2C);
        i2c("i2c count 1.5", {"dev_addr_text=50", "reg_rdata_bcnt_text=1.5"}, "read", cntI2C);
        i2c("i2c count hint", {"dev_addr_text=50"}, "read", cntI2C);
        // Both fields are wrong, which fixes the order: the device address is checked before the
        // count, and the check stops there.
        i2c("i2c dev and count wrong", {"dev_addr_text=80", "reg_rdata_bcnt_text=0"}, "read", devI2C);
        // The count is decimal, so 010 means ten and keeps its zero in the echo. A read does not
        // check the data field, so "zz" there does no harm.
        i2c("i2c count 010, data anything", {"dev_addr_text=50", "reg_rdata_bcnt_text=010", "reg_data_text=zz"},
            "read", "CommandInfo: I2C.read(\"I2C0\",\"50\",\"\",\"010\");");
        i2c("i2c count 255", {"dev_addr_text=50", "reg_addr_text=0A", "reg_rdata_bcnt_text=255"}, "read",
            "CommandInfo: I2C.read(\"I2C0\",\"50\",\"0A\",\"255\");");

        const QString portM = "Port Address is not a valid hex number between 0 and 1F";
        const QString devM = "Device Address is not a valid hex number between 0 and 1F";
        const QString regM = "Register Address is not a valid hex number between 0 and FFFF";
        const QString dataM = "Register Data is not a valid hex number between 0 and FFFF";
        auto mdio = [](const char* name, QStringList steps, const char* button, const QString& posted) {
            QTest::newRow(name) << "MDIO" << steps << button << posted;
        };
        // A valid base for the cases below. Each appends one more step to a copy, and since fill
        // works in order the appended text replaces the valid one: port 1 is typed first and then
        // overwritten by 20.
        const QStringList ok = {"port_addr_text=1", "dev_addr_text=1", "reg_addr_text=1", "reg_data_text=1"};
        mdio("mdio nothing typed", {}, "write", portM);
        // 20 hex is 32, one past the limit 1F, which is 31.
        mdio("mdio port 20", QStringList(ok) << "port_addr_text=20", "write", portM);
        mdio("mdio port 0x1", QStringList(ok) << "port_addr_text=0x1", "read", portM);
        mdio("mdio dev empty", QStringList(ok) << "dev_addr_text=", "write", devM);
        mdio("mdio dev 20", QStringList(ok) << "dev_addr_text=20", "read", devM);
        mdio("mdio reg 10000", QStringList(ok) << "reg_addr_text=10000", "write", regM);
        mdio("mdio reg hint", {"port_addr_text=1", "dev_addr_text=1", "reg_data_text=1"}, "read", regM);
        mdio("mdio data 10000", QStringList(ok) << "reg_data_text=10000", "write", dataM);
        mdio("mdio data 0x1", QStringList(ok) << "reg_data_text=0x1", "write", dataM);
        // The limits apply to the value and not to the number of digits: 01F, 0FFFF and 0000f have
        // extra leading zeros and still pass.
        mdio("mdio port 1f, 0FFFF", {"port_addr_text=1f", "dev_addr_text=01F", "reg_addr_text=0FFFF", "reg_data_text=0000f"},
             "write", "CommandInfo: MDIO.write(\"MDIO0\",\"1f\",\"01F\",\"0FFFF\",\"0000f\");");
        mdio("mdio read ignores data", QStringList(ok) << "reg_data_text=zz", "read",
             "CommandInfo: MDIO.read(\"MDIO0\",\"1\",\"1\",\"1\");");
        // "zz" is typed while the field is still enabled, then the switch to clause 22 drops it.
        // The library gets an empty register address and no refusal is posted.
        mdio("mdio clause 22 skips reg", {"reg_addr_text=zz", "clause=22", "port_addr_text=2", "dev_addr_text=3", "reg_data_text=12"},
             "write", "CommandInfo: MDIO.write(\"MDIO0\",\"2\",\"3\",\"\",\"12\");");
        mdio("mdio clause 22 still checks data", {"clause=22", "port_addr_text=2", "dev_addr_text=3"}, "write", dataM);
        mdio("mdio clause 22 read", {"clause=22", "port_addr_text=2", "dev_addr_text=3"}, "read",
             "CommandInfo: MDIO.read(\"MDIO0\",\"2\",\"3\",\"\");");
        // Clause 22 empties the register address, and going back to 45 shows the hint, not the
        // earlier 12. The write is therefore refused until a new address is typed.
        mdio("mdio back at 45, reg gone", {"reg_addr_text=12", "clause=22", "clause=45", "port_addr_text=2", "dev_addr_text=3", "reg_data_text=1"},
             "write", regM);

        // The quad number is the one DRP field read as decimal, so "A" is refused here, while the
        // address and data take hex.
        const QString quadD = "Quad Number is not a valid decimal number between 0 and 2";
        auto drp = [](const char* name, QStringList steps, const char* button, const QString& posted) {
            QTest::newRow(name) << "DRP" << steps << button << posted;
        };
        const QStringList okD = {"quad_no_text=0", "reg_addr_text=1", "reg_data_text=1"};
        drp("drp nothing typed", {}, "write", quadD);
        drp("drp quad 3", QStringList(okD) << "quad_no_text=3", "write", quadD);
        drp("drp quad A", QStringList(okD) << "quad_no_text=A", "read", quadD);
        // Both fields are out of range; the quad number is checked first and alone gets a message.
        drp("drp quad and reg wrong", {"quad_no_text=3", "reg_addr_text=10000"}, "read", quadD);
        drp("drp reg 10000", QStringList(okD) << "reg_addr_text=10000", "write", regM);
        drp("drp reg hint", {"quad_no_text=1"}, "read", regM);
        drp("drp data hint", {"quad_no_text=1", "reg_addr_text=1"}, "write", dataM);
        drp("drp 0002 0FFFF", {"quad_no_text=0002", "reg_addr_text=0FFFF", "reg_data_text=Ab"}, "write",
            // the library echoes the lane index and DRP address it resolved (the quad
            // text reaching it as typed: drpWriteReadAndLanes)
            "CommandInfo: XcvrDRP.write(\"Quads\",\"2\",\"00FFFF\",\"Ab\");");
        // The address is echoed with a leading zero, 1a2 as 01a2, and the data "zz" is ignored
        // because this is a read.
        drp("drp read 1a2", QStringList(okD) << "reg_addr_text=1a2" << "reg_data_text=zz", "read",
            "CommandInfo: XcvrDRP.read(\"Quads\",\"0\",\"01a2\");");
    }
    void fieldChecks()
    {
        QFETCH(QString, kind);
        QFETCH(QStringList, steps);
        QFETCH(QString, button);
        QFETCH(QString, posted);
        std::unique_ptr<QWidget> item(newItem(kind, defaultInterface(kind)));
        fill(item.get(), steps);
        // Emptied after the fields are filled, so the lines compared below come from the button
        // alone.
        console.lines.clear();
        click(item.get(), button + "_button");
        // For an accepted case the echo must be the first line; further lines may follow, though
        // none with "AppError". load() cleared the frames, so the ones found now belong to this
        // case.
        if (posted.startsWith("CommandInfo: ")) {
            QVERIFY2(!console.lines.isEmpty(), "nothing posted");
            QCOMPARE(console.lines.first(), posted);
            QVERIFY(console.matching("AppError").isEmpty());
            QVERIFY(!board.sim->frames().isEmpty());
        } else {
            // Comparing the whole list proves that a single message was posted and that the check
            // stopped at the first bad field.
            QCOMPARE(console.lines, QStringList{"AppError: " + posted});
            QCOMPARE(board.sim->frames(), QStringList());
        }
    }

    void i2cWriteAndReadAreOneTransaction()
    {
        I2CPageItem item;
        item.create_intf("I2C0", QString());
        fill(&item, {"dev_addr_text=50", "reg_addr_text=1", "reg_data_text=a1B2"});
        board.sim->clearFrames();
        click(&item, "write_button");
        // Kept in a copy because framesOf, used below, clears the simulator's record.
        const QStringList pageFrames = board.sim->frames();
        // The first word carries the device address shifted left with the write bit 0: 50 hex
        // becomes a0. Register 01 and the data bytes a1 and b2 follow in the same transaction.
        QCOMPARE(board.sim->control("model 1000 last"), QString("0a0 201 2a1 2b2"));
        // The same texts passed straight to the library must give the same frames, so the page
        // adds no traffic of its own.
        QCOMPARE(pageFrames, framesOf([] { flI2C->write("I2C0", "50", "1", "a1B2"); }));
        // a typed register address stays after the action
        QCOMPARE(edit(&item, "reg_addr_text")->text(), QString("1"));

        // read the two bytes back: shown in black in the data field
        typeInto(edit(&item, "reg_rdata_bcnt_text"), "2");
        // Text that is not hex shows two things at once: a read does not check this field, and a
        // successful one replaces what it holds.
        typeInto(edit(&item, "reg_data_text"), "zz");
        console.lines.clear();
        click(&item, "read_button");
        // The write was typed as a1B2, so the lower case shows that the text was formed from the
        // bytes read back.
        QCOMPARE(edit(&item, "reg_data_text")->text(), QString("a1b2"));
        QCOMPARE(textColour(edit(&item, "reg_data_text")), QColor(Qt::black));
        QCOMPARE(console.matching("CommandInfo: I2C.").size(), 1);
        // The register address is written first under a0, then the device is addressed again as
        // a1, the same address with the read bit set.
        QCOMPARE(board.sim->control("model 1000 last"), QString("0a0 201 0a1 302"));
    }

    void i2cEmptyRegisterAddressKeepsItsHint()
    {
        I2CPageItem item;
        item.create_intf("I2C0", QString());
        board.sim->control("model 1000 slave 50 0 5a");
        fill(&item, {"dev_addr_text=50", "reg_rdata_bcnt_text=1"});
        click(&item, "read_button");
        // value(0) gives an empty string when nothing matches, so a missing echo fails the
        // comparison and does not index out of range.
        QCOMPARE(console.matching("CommandInfo").value(0), QString("CommandInfo: I2C.read(\"I2C0\",\"50\",\"\",\"1\");"));
        // One byte read is shown as two hex digits. The length is what is checked here, not the
        // value.
        QCOMPARE(edit(&item, "reg_data_text")->text().size(), 2);
        // Passing an empty address must not alter the field: the hint stays, still grey, and is
        // not taken for typed text.
        QCOMPARE(edit(&item, "reg_addr_text")->text(), QString("... (HEX)"));
        QCOMPARE(textColour(edit(&item, "reg_addr_text")), QColor(Qt::gray));
    }

    void failedReadLeavesTheDataField_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("intf");
        QTest::addColumn<QString>("fault"); // model command, or empty
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("error");
        const QString missing = "Input Key \"Nope\" could not be found. Valid key should be entered.";
        QTest::newRow("i2c unknown interface") << "I2C" << "Nope" << "" << QStringList{"dev_addr_text=50", "reg_rdata_bcnt_text=1"} << missing;
        QTest::newRow("i2c ready time-out") << "I2C" << "I2C0" << "model 1000 stuck" << QStringList{"dev_addr_text=50", "reg_rdata_bcnt_text=1"}
                                            << "I2C device is not ready before read operation.";
        // No fault command is needed here: device address 33 is enough to bring about the missing
        // acknowledgement.
        QTest::newRow("i2c not acknowledged") << "I2C" << "I2C0" << "" << QStringList{"dev_addr_text=33", "reg_rdata_bcnt_text=1"}
                                              << "Failed to recieve acknowledgement after I2C read request";
        QTest::newRow("mdio unknown interface") << "MDIO" << "Nope" << "" << QStringList{"port_addr_text=1", "dev_addr_text=1", "reg_addr_text=1"} << missing;
        QTest::newRow("mdio ready time-out") << "MDIO" << "MDIO0" << "model 1100 undone" << QStringList{"port_addr_text=1", "dev_addr_text=1", "reg_addr_text=1"}
                                             << "MDIO device is not ready ";
        QTest::newRow("drp unknown interface") << "DRP" << "Nope" << "" << QStringList{"quad_no_text=1", "reg_addr_text=1"} << missing;
        QTest::newRow("drp ready time-out") << "DRP" << "Quads" << "model 1200 stuck" << QStringList{"quad_no_text=1", "reg_addr_text=1"}
                                            << "XcvrDRP device is not ready before read operation.";
    }
    void failedReadLeavesTheDataField()
    {
        QFETCH(QString, kind);
        QFETCH(QString, intf);
        QFETCH(QString, fault);
        QFETCH(QStringList, steps);
        QFETCH(QString, error);
        // An item can be created for the unknown interface "Nope"; the error is expected only when
        // the read button is pressed.
        std::unique_ptr<QWidget> item(newItem(kind, intf));
        fill(item.get(), steps);
        if (!fault.isEmpty())
            board.sim->control(fault);
        // Runs twice on the same item with the fault still in force: first with the grey hint in
        // the data field, then with a typed black 12. Neither text nor colour may change when the
        // read fails.
        for (const QString& data : {QString(), QString("12")}) {
            if (!data.isEmpty())
                typeInto(edit(item.get(), "reg_data_text"), data);
            const QString before = edit(item.get(), "reg_data_text")->text();
            const QColor colour = textColour(edit(item.get(), "reg_data_text"));
            console.lines.clear();
            click(item.get(), "read_button");
            // Looks for the error within the joined lines, since the library may also post its
            // echo; on failure the full console text is printed.
            QVERIFY2(console.lines.join('\n').contains(error), qPrintable(console.lines.join('\n')));
            QCOMPARE(edit(item.get(), "reg_data_text")->text(), before);
            QCOMPARE(textColour(edit(item.get(), "reg_data_text")), colour);
        }
    }

    void mdioBothClauses()
    {
        MDIOPageItem item;
        item.create_intf("MDIO0", QString());
        // clause 45: port 1, device 3, register 10
        fill(&item, {"port_addr_text=1", "dev_addr_text=3", "reg_addr_text=10", "reg_data_text=BEEF"});
        click(&item, "write_button");
        QCOMPARE(board.sim->control("model 1100 last"), QString("c45 w 1 3 10 beef"));
        // Overwrites the written value, so "beef" can return only through the read. It comes back
        // in lower case although BEEF was typed.
        typeInto(edit(&item, "reg_data_text"), "0");
        click(&item, "read_button");
        QCOMPARE(edit(&item, "reg_data_text")->text(), QString("beef"));

        // clause 22: the register address is emptied and disabled, port 2 register 5
        click(&item, "clause_sel_22");
        QVERIFY(!edit(&item, "reg_addr_text")->isEnabled());
        QCOMPARE(edit(&item, "reg_addr_text")->text(), QString());
        // With clause 22 the device address field carries the register number, so 5 typed there is
        // the 5 in "c22 w 2 5 1234".
        fill(&item, {"port_addr_text=2", "dev_addr_text=5", "reg_data_text=1234"});
        board.sim->clearFrames();
        click(&item, "write_button");
        const QStringList pageFrames = board.sim->frames();
        QCOMPARE(board.sim->control("model 1100 last"), QString("c22 w 2 5 1234"));
        QCOMPARE(pageFrames, framesOf([] { flMDIO->write("MDIO0", "2", "5", "", "1234"); }));
        click(&item, "read_button");
        QCOMPARE(edit(&item, "reg_data_text")->text(), QString("1234"));
        // The data field held 1234 before the read as well, so the "r" in the model's record is
        // what shows that a read took place.
        QCOMPARE(board.sim->control("model 1100 last"), QString("c22 r 2 5 1234"));

        // back to 45: enabled, grey hint again
        click(&item, "clause_sel_45");
        QVERIFY(edit(&item, "reg_addr_text")->isEnabled());
        QCOMPARE(edit(&item, "reg_addr_text")->text(), QString("0-FFFF (HEX)"));
        QCOMPARE(textColour(edit(&item, "reg_addr_text")), QColor(Qt::gray));
    }

    void drpWriteReadAndLanes()
    {
        XcvrDRPPageItem item;
        item.create_intf("Lanes4to7", QString());
        // index 2 is lane 6: quad 1, channel 2
        fill(&item, {"quad_no_text=0002", "reg_addr_text=7c", "reg_data_text=1234"});
        // Lanes4to7 starts at lane 4, so index 2 is lane 4 + 2 = 6. With four channels to a quad,
        // 6 splits into quad 1 and channel 2, as the model's record shows below.
        board.sim->clearFrames();
        click(&item, "write_button");
        const QStringList pageFrames = board.sim->frames();
        QCOMPARE(board.sim->control("model 1200 last"), QString("w 1 2 7c 1234"));
        // Counted before the direct library call in the next check, because framesOf clears the
        // frames but not the console.
        QCOMPARE(console.matching("DecodeInfo: XcvrDRP.").size(), 1);
        QCOMPARE(pageFrames, framesOf([] { flXcvrDRP->write("Lanes4to7", "0002", "7c", "1234"); }));
        typeInto(edit(&item, "reg_data_text"), "0");
        click(&item, "read_button");
        QCOMPARE(edit(&item, "reg_data_text")->text(), QString("1234"));
        QCOMPARE(textColour(edit(&item, "reg_data_text")), QColor(Qt::black));

        // a quad number beyond the interface's lane list: the library refuses the
        // text as typed (not "2"), nothing is read or written
        flXcvrDRP->insert("OneLane", "Demo:Bus:DRP0", "5");
        // The item itself accepts 0 to 2, but this interface has a single lane, so index 2 passes
        // the page's check and is refused by the library. The interface is gone after the next
        // load(), which clears the library objects.
        XcvrDRPPageItem shortItem;
        shortItem.create_intf("OneLane", QString());
        fill(&shortItem, {"quad_no_text=0002", "reg_addr_text=7c"});
        const QStringList refused{
            "Error: Input argument \"0002\" has illegal value. Legal values are \"decimal 0 to 0\"."};
        board.sim->clearFrames();
        console.lines.clear();
        click(&shortItem, "read_button");
        QCOMPARE(console.lines, refused);
        QCOMPARE(edit(&shortItem, "reg_data_text")->text(), QString("0-FFFF (HEX)"));
        // The quad number and register address are still in the item from the read, so only the
        // data is needed to get the write past the page's checks.
        fill(&shortItem, {"reg_data_text=1"});
        console.lines.clear();
        click(&shortItem, "write_button");
        QCOMPARE(console.lines, refused);
        // The frames were last cleared before the read, so this covers both refused actions.
        QCOMPARE(board.sim->frames(), QStringList());
    }
};

// Supplies main() with a QApplication, which the widgets need. The class with Q_OBJECT is defined
// in this source file, so the generated moc code has to be included after it.
QTEST_MAIN(TestBusPages)
#include "tst_buspages.moc"
