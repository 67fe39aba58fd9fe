// The register table page, its actions and its filter panel, built by the real
// navigation tree from a small package, against the simulated board.
#include "featuretree.h"
#include "regfilefilter.h"
#include "regfilepage.h"
#include "userprompt.h"

#include "FpgaLibsCore.h"
#include "FpgaLibsHost.h"
#include "FpgaLibsRegister.h"

#include "board_sim_client.h"
#include "recordlog.h"

#include <QCheckBox>
#include <QFocusEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QtTest>

#include <deque>
#include <memory>

using namespace FpgaLibs;

namespace {

using Files = QHash<QString, QString>;

// Rows of the table this package gives (addresses padded to four digits):
//  0 header 1:1210 | 1 CTRL_EN | 2 CTRL_MODE | 3 CTRL_STAT (R/O)
//  4 DATA 1:1214 | 5 WO_CMD 1:1218 (W/O) | 6 FLAG 1:121c (R/O) | 7 WO_CMD2 1:1218
//  8 BADINIT 1:1220 | 9 WIDEINIT 1:1224
// 10 header 1:1244 | 11 HI | 12 LO (R/O) | 13 header 1:1240 | 14 LANE0 | 15 LANE1
// 16 DUPF 1:1240 (other leaf, not merged) | 17 LOWF 1:001f | 18 OUTF 0:0120 (R/O)
Files fixture()
{
    Files f;
    // The second column is a hex offset that adds up along the path: Top 1000, Blk 200 and Regs 10
    // give 1:1210. A line with a third column names the file holding that leaf's fields. Outer and
    // Mid carry different bar prefixes on purpose, and Spare has no file, so it yields no rows.
    f["REGFILE/TREE.csv"] = "Top,1:1000\n"
                            "Top:Blk,200\n"
                            "Top:Blk:Regs,10,regs.csv\n"
                            "Top:Blk:Misc,40,misc.csv\n"
                            "Top:Blk:Dup,40,dup.csv\n"
                            "Low,1:0\n"
                            "Low:Regs,1f,low.csv\n"
                            "Outer,0:20\n"
                            "Outer:Mid,1:100\n"
                            "Outer:Mid:Blk,0,outer.csv\n"
                            "Spare,1:30";
    // Columns are the word offset within the leaf, the field name, high bit, low bit, initial data
    // in hex and access type. Two initial values are bad on purpose: zz is not hex, and 1f is 31,
    // which does not fit the four bits 3:0. WO_CMD2 returns to offset 8 after FLAG, so its word is
    // split over non-consecutive lines.
    f["REGFILE/regs.csv"] = "0,CTRL_EN,0,0,1,R/W\n"
                            "0,CTRL_MODE,3,1,2,R/W\n"
                            "0,CTRL_STAT,7,4,3,R/O\n"
                            "4,DATA,15,0,abcd,R/W\n"
                            "8,WO_CMD,7,0,0,W/O\n"
                            "c,FLAG,0,0,0,R/O\n"
                            "8,WO_CMD2,15,8,0,R/W\n"
                            "10,BADINIT,3,0,zz,R/W\n"
                            "14,WIDEINIT,3,0,1f,R/W\n";
    // Offset 4 comes before offset 0, so the table must follow the file's order and not sort by
    // address. The 00ff of LANE0 keeps its leading zeros on display, which later checks use to
    // tell equal values from equal texts.
    f["REGFILE/misc.csv"] = "4,HI,7,4,0,R/W\n"
                            "4,LO,3,0,3,R/O\n"
                            "0,LANE0,7,0,00ff,R/W\n"
                            "0,LANE1,15,8,0,R/W";
    // Dup starts at the same address as Misc, so DUPF occupies the upper half of the word that
    // also holds LANE0 and LANE1. It must still stay outside their group, because groups end at a
    // leaf boundary.
    f["REGFILE/dup.csv"] = "0,DUPF,31,16,0,R/W";
    f["REGFILE/low.csv"] = "0,LOWF,31,0,0,R/W";
    f["REGFILE/outer.csv"] = "0,OUTF,7,0,0,R/O";
    return f;
}

// Path prefix of the fields in regs.csv, with its trailing colon, so that Top + "DATA" is the full
// name found in the table's name column.
const QString Top = QStringLiteral("Top:Blk:Regs:");

} // namespace

// The core, the register map and the simulated board are set up once for the whole run, while the
// page, filter panel and tree are rebuilt around each test. Edits and filters therefore never
// carry over, but the board does, so a test that depends on the content of a word sets that word
// first.
class RegfileTest : public QObject
{
    Q_OBJECT

    Core* core = nullptr;
    std::unique_ptr<BoardSim> sim;
    // Both the register map and the page get a pointer to this hash, so it has to stay alive and
    // in place while they are in use.
    Files files;
    std::unique_ptr<testsupport::RecordLog> log;  // every dispatched record
    QList<testsupport::Seen> buildRecords;        // those of building the page

    // Answers of the text dialogs, in order; nullopt answers Cancel.
    std::deque<std::optional<QString>> answers;
    // The text requests received since init(), in order. The handler also uses the length of this
    // list to stop endless questions.
    QList<UserPrompt::TextRequest> asked;
    int choice = -1;
    QList<UserPrompt::ChoiceRequest> boxes;

    // Owns the page once it has been added. The raw pointers below are valid only between init()
    // and cleanup(), and tree is deleted by hand.
    std::unique_ptr<QStackedWidget> stack;
    RegfilePage* page = nullptr;
    regfilefilter* filter = nullptr;
    FeatureTree* tree = nullptr;

    QTableWidget* t() { return page->table(); }
    template <class T>
    T* child(const char* name)
    {
        // The page is searched before the filter panel, so a name present in both gives the page's
        // widget. A missing name aborts the run through qFatal, which spares the callers a null
        // check.
        T* w = page->findChild<T*>(name);
        if (!w)
            w = filter->findChild<T*>(name);
        if (!w)
            qFatal("no widget %s", name);
        return w;
    }

    // Looks a field up by its full path and also finds hidden rows. Group header rows cannot be
    // looked up this way, since their text is a count that changes with the filter; the tests
    // address them by number.
    int rowOf(const QString& name)
    {
        for (int r = 0; r < t()->rowCount(); ++r)
            if (t()->item(r, 2)->text() == name)
                return r;
        qFatal("no row %s", qPrintable(name));
    }
    QString data(int row) { return t()->item(row, 3)->text(); }
    QString colour(int row)
    {
        // A cell without a background brush gives "none", which keeps it apart from a cell
        // explicitly painted white (#ffffff), the colour of an unedited value.
        const QVariant bg = t()->item(row, 3)->data(Qt::BackgroundRole);
        return bg.isValid() ? bg.value<QBrush>().color().name() : QStringLiteral("none");
    }
    // Setting the text goes through the page's own change handling before the call returns:
    // checking, any dialogs, normalising, colouring and merging into the header. Replies for the
    // dialogs must therefore be queued in answers beforehand.
    void edit(int row, const QString& text) { t()->item(row, 3)->setText(text); }
    void select(const QList<int>& rows)
    {
        // Only the name column is selectable, hence column 2. The old selection is dropped first,
        // so the given rows are the whole selection. Going through the selection model needs no
        // visible row or mouse position.
        t()->clearSelection();
        for (int r : rows)
            t()->selectionModel()->select(t()->model()->index(r, 2), QItemSelectionModel::Select);
    }
    QList<int> shownRows()
    {
        QList<int> rows;
        for (int r = 0; r < t()->rowCount(); ++r)
            if (!t()->isRowHidden(r))
                rows.append(r);
        return rows;
    }
    QStringList shownFields()
    {
        // Leaves out the group headers and keeps the last part of the path, so Top:Blk:Regs:DATA
        // becomes DATA. Use shownRows() where the headers matter.
        QStringList names;
        for (int r : shownRows())
            if (page->bitHighList.at(r) != "MERGED")
                names.append(t()->item(r, 2)->text().section(':', -1));
        return names;
    }
    // Texts of the records of one class that the console shows (top level or the pages').
    QStringList texts(const QString& cls, const QList<testsupport::Seen>* from = nullptr)
    {
        // The level is the part of the context before its first colon. Records of deeper levels
        // are dropped, so calls made inside other library calls do not disturb the expected lists.
        // Without a list of its own the method searches the whole log since init().
        QStringList out;
        for (const testsupport::Seen& r : from ? *from : log->all()) {
            const QString level = r.context.section(':', 0, 0);
            if (r.cls == cls && (level == "0" || level == "-"))
                out.append(r.text);
        }
        return out;
    }
    // Error records of any level (the console shows them all).
    QStringList errors()
    {
        QStringList out;
        for (const testsupport::Seen& r : log->all())
            if (r.cls.endsWith("Error"))
                out.append(r.text);
        return out;
    }
    QStringList frames()
    {
        // Reading also empties the list, so a call returns the board traffic since the previous
        // call. Comparing the same traffic twice needs a local copy.
        const QStringList f = sim->frames();
        sim->clearFrames();
        return f;
    }
    void allTypes()
    {
        // Clicking toggles, and a fresh page starts with only RO checked, so this works once per
        // test and before any other click on these boxes. A failing QVERIFY here leaves only this
        // helper, although the test is still recorded as failed.
        child<QCheckBox>("RW")->click();
        child<QCheckBox>("WO")->click();
        QVERIFY(page->RW_checked && page->WO_checked && page->RO_checked);
    }
    void focus(QLineEdit* box, QEvent::Type type)
    {
        // The event is delivered straight to the box, so its focus handling runs without a
        // visible, active window. The box does not really gain the keyboard focus.
        QFocusEvent event(type);
        QApplication::sendEvent(box, &event);
    }
    void typeAddress(const QString& text)
    {
        // The focus event comes first because it removes the grey hint, as it would when a user
        // clicks into the box. Setting the text then applies the filter at once, so rows can be
        // compared right after the call.
        QLineEdit* box = child<QLineEdit>("SearchBoxAddress");
        focus(box, QEvent::FocusIn);
        box->setText(text);
    }
    void typeName(const QString& text)
    {
        QLineEdit* box = child<QLineEdit>("SearchBox");
        focus(box, QEvent::FocusIn);
        box->setText(text);
    }
    QTreeWidgetItem* treeItem(const QString& path)
    {
        // Column 1 of the tree holds the full path, which is unique where the visible name may not
        // be: Regs appears under both Top:Blk and Low. The iterator also visits collapsed
        // branches.
        for (QTreeWidgetItemIterator it(tree->mainTree()); *it; ++it)
            if ((*it)->text(1) == path)
                return *it;
        qFatal("no tree item %s", qPrintable(path));
    }

private slots:
    void initTestCase()
    {
        // The order matters: the log attaches to the core before the modules are created, the
        // register map is filled before a page is built from the same files, and the simulator has
        // to exist before its port can be opened.
        core = Core::setUp();
        log.reset(new testsupport::RecordLog(core));
        QVERIFY(core->create<Host>());
        QVERIFY(core->create<Register>());
        files = fixture();
        flRegister->populate(files.value("REGFILE/TREE.csv"), &files);
        sim.reset(new BoardSim());
        flHost->openUART(sim->portPath(), "115200");
        QCOMPARE(Host::getPort(), 1);

        // Takes the place of the modal text dialog, which would otherwise block the run. The
        // request is recorded first, then answered from the queue. An empty queue means Cancel,
        // and so does the 21st request, which ends a page that keeps asking about the same bad
        // entry.
        UserPrompt::setTextHandler([this](const UserPrompt::TextRequest& request) -> std::optional<QString> {
            asked.append(request);
            if (answers.empty() || asked.size() > 20)
                return std::nullopt;
            const std::optional<QString> answer = answers.front();
            answers.pop_front();
            return answer;
        });
        // Returns the index of the button to press in the request's button list. The same index
        // can mean different buttons: 1 is "Edited" in the write box but "None" in the read box.
        UserPrompt::setChoiceHandler([this](const UserPrompt::ChoiceRequest& request) {
            boxes.append(request);
            return choice;
        });
    }

    void init()
    {
        // Cleared before building and again after the copy below, so buildRecords holds just the
        // records of construction and the log starts empty for the test body.
        log->clear();
        // Built as the main window builds the REGFILE folder.
        stack.reset(new QStackedWidget);
        // The page comes first because the filter panel is constructed on it, and the tree comes
        // last because it takes the page, the stack and the filter panel.
        page = new RegfilePage(&files, nullptr);
        stack->addWidget(page);
        filter = new regfilefilter(page, page);
        tree = new FeatureTree(page, "Config && Stats", "REGFILE", stack.get(), 0, &files, filter, nullptr);
        buildRecords = log->all();
        log->clear();
        answers.clear();
        asked.clear();
        boxes.clear();
        choice = -1;
        sim->clearFrames();
    }

    void cleanup()
    {
        // The tree was built on the page and the filter panel, so it goes while both still exist.
        // The closing check catches an action that left its wait cursor behind, whichever way it
        // ended.
        delete tree;
        stack.reset();  // deletes the page and its filter
        QCOMPARE(QApplication::overrideCursor(), nullptr);
    }

    // ---- building ------------------------------------------------------

    void buildsRowsHeadersAndAddresses()
    {
        // The sixteen fields of the five field files plus three group headers.
        QCOMPARE(t()->rowCount(), 19);
        QCOMPARE(t()->columnCount(), 4);
        QCOMPARE(t()->horizontalHeaderItem(1)->text(), QString("Address (Hex)"));
        QCOMPARE(t()->horizontalHeaderItem(2)->text(), QString("Register Name"));
        QCOMPARE(t()->horizontalHeaderItem(3)->text(), QString("Data"));
        QVERIFY(t()->isColumnHidden(0));
        QVERIFY(t()->verticalHeader()->isHidden());

        // Header rows: runs of two or more rows of one word within one leaf.
        QCOMPARE(page->bitHighList.count("MERGED"), 3);
        // A header belongs to no leaf and has no access type of its own, so its path and type
        // entries are empty strings. The lists keep an entry for it all the same, so that table
        // row and list index stay equal.
        for (int h : {0, 10, 13}) {
            QCOMPARE(page->bitHighList.at(h), QString("MERGED"));
            QCOMPARE(page->regDataList.at(h), QString("0x0"));
            QCOMPARE(data(h), QString("0x0"));
            QCOMPARE(page->regTypeList.at(h), QString());
            QCOMPARE(page->regPathList.at(h), QString());
            QVERIFY(t()->item(h, 2)->font().bold());
            QCOMPARE(t()->item(h, 2)->font().pointSize(), 11);
            QCOMPARE(t()->columnSpan(h, 1), 1);
        }
        // For a header the low-bit list holds the number of fields in its group, not a bit number.
        // The address cell spans the header and its fields: 1 + 3 = 4 rows here, 1 + 2 = 3 for the
        // group at row 10.
        QCOMPARE(page->bitLowList.at(0), QString("3"));
        QCOMPARE(t()->rowSpan(0, 1), 4);
        QCOMPARE(t()->rowSpan(10, 1), 3);
        // The hidden column 0 links a field to the row number of its header, which is how an edit
        // can find the header to merge into. Fields outside a group have empty text there.
        for (int r : {1, 2, 3})
            QCOMPARE(t()->item(r, 0)->text(), QString("0"));
        for (int r : {14, 15})
            QCOMPARE(t()->item(r, 0)->text(), QString("13"));
        // WO_CMD and WO_CMD2 share a word on non-consecutive lines; LANE1 and DUPF
        // share one across two leaves: no header for either.
        for (int r : {5, 7, 16})
            QCOMPARE(t()->item(r, 0)->text(), QString());
        QCOMPARE(t()->item(16, 2)->text(), QString("Top:Blk:Dup:DUPF"));

        // Addresses: bar prefix kept, hex digits padded to the widest.
        const QStringList addresses = {"1:1210", "1:1210", "1:1210", "1:1210", "1:1214", "1:1218", "1:121c",
                                       "1:1218", "1:1220", "1:1224", "1:1244", "1:1244", "1:1244", "1:1240",
                                       "1:1240", "1:1240", "1:1240", "1:001f", "0:0120"};
        for (int r = 0; r < 19; ++r)
            QCOMPARE(t()->item(r, 1)->text(), addresses.at(r));
        // The address shown is the word the register map accesses.
        for (int r = 0; r < 19; ++r) {
            if (page->bitHighList.at(r) == "MERGED")
                continue;
            // The two addresses are compared as numbers after the colon because the table pads
            // them: 001f on screen and 1f in the register map are both 31. The bar prefix must
            // match as text.
            const RegisterInfo* field = Register::infoStoreByName.value(t()->item(r, 2)->text());
            QVERIFY(field);
            const QString shown = t()->item(r, 1)->text();
            QCOMPARE(shown.section(':', 0, 0), field->address.section(':', 0, 0));
            QCOMPARE(shown.section(':', 1).toUInt(nullptr, 16), field->address.section(':', 1).toUInt(nullptr, 16));
        }

        // Field rows: name, data, lists, tool tips and flags.
        QCOMPARE(t()->item(2, 2)->text(), Top + "CTRL_MODE");
        QCOMPARE(data(2), QString("0x2"));
        QCOMPARE(page->regPathList.at(2), QString("Top:Blk:Regs"));
        QCOMPARE(page->bitHighList.at(2), QString("3"));
        QCOMPARE(page->bitLowList.at(2), QString("1"));
        QCOMPARE(t()->item(2, 3)->toolTip(), QString("Data Bits: 3:1\nReg Type: R/W"));
        QCOMPARE(t()->item(1, 1)->toolTip(), QString("Data Bit: 0\nReg Type: R/W"));
        QCOMPARE(t()->item(0, 2)->toolTip(), QString());
        QCOMPARE(data(14), QString("0x00ff"));
        QVERIFY(t()->item(2, 3)->flags() & Qt::ItemIsEditable);
        QVERIFY(!(t()->item(3, 3)->flags() & Qt::ItemIsEditable));  // R/O
        QVERIFY(t()->item(0, 3)->flags() & Qt::ItemIsEditable);     // header
        QVERIFY(t()->item(2, 2)->flags() & Qt::ItemIsSelectable);
        // Since just the name cell can be selected, a selected row adds one item to
        // selectedItems(), and the counts further down rely on that.
        for (int c : {0, 1, 3})
            QVERIFY(!(t()->item(2, c)->flags() & Qt::ItemIsSelectable));
        QVERIFY(!(t()->item(0, 2)->flags() & Qt::ItemIsSelectable));
        QCOMPARE(t()->item(0, 1)->textAlignment(), int(Qt::AlignCenter));
    }

    void checksInitialDataAndWritesTreeBookkeeping()
    {
        // Initial data that is no value of its bits is shown as 0x0, with a notice.
        QCOMPARE(data(8), QString("0x0"));
        // The last known value must be replaced as well as the text on screen, since cancelling an
        // entry restores the cell from it.
        QCOMPARE(page->regDataList.at(8), QString("0x0"));
        QCOMPARE(data(9), QString("0x0"));

        // Column 4 holds the bar prefix and column 5 the summed hex address. Columns 6 and 7 hold
        // the leaf's table rows as a half-open range: Regs covers 0 up to but not including 10,
        // and Dup covers just row 16.
        QTreeWidgetItem* regs = treeItem("Top:Blk:Regs");
        QCOMPARE(regs->text(4), QString("1:"));
        QCOMPARE(regs->text(5), QString("1210"));
        QCOMPARE(regs->toolTip(0), QString("1210"));
        QCOMPARE(regs->text(6), QString("0"));
        QCOMPARE(regs->text(7), QString("10"));
        QCOMPARE(treeItem("Top:Blk:Dup")->text(6), QString("16"));
        QCOMPARE(treeItem("Top:Blk:Dup")->text(7), QString("17"));
        // The outermost bar wins.
        QTreeWidgetItem* mid = treeItem("Outer:Mid");
        // Outer is 0:20 and Mid is 1:100. The offsets add up to 120, while the bar comes from the
        // outermost level, so the inner 1: is ignored.
        QCOMPARE(mid->text(4), QString("0:"));
        QCOMPARE(mid->text(5), QString("120"));
        // A leaf that names no register block keeps the bar of its own address.
        QTreeWidgetItem* spare = treeItem("Spare");
        QCOMPARE(spare->text(4), QString("1:"));
        QCOMPARE(spare->text(5), QString("30"));
        QCOMPARE(spare->toolTip(0), QString("30"));
        // An empty range at the end of the table: first and past-the-last row are both 19, so a
        // loop over this leaf's rows does nothing.
        QCOMPARE(spare->text(6), QString("19"));
        QCOMPARE(spare->text(7), QString("19"));
    }

    void buildNoticesBadInitialData()
    {
        // Uses the saved construction records, because init() has already emptied the live log.
        const QStringList notices = texts("AppInfo", &buildRecords);
        QVERIFY2(notices.contains("Initial data \"zz\" of register Top:Blk:Regs:BADINIT is not a value of its bits, shown as 0x0"),
                 qPrintable(notices.join('|')));
        QVERIFY(notices.contains("Initial data \"1f\" of register Top:Blk:Regs:WIDEINIT is not a value of its bits, shown as 0x0"));
        QCOMPARE(notices.size(), 2);
    }

    // ---- filter --------------------------------------------------------

    void filterStartsWithReadOnlyRows()
    {
        QCOMPARE(page->register_data_type, QString("all"));
        QVERIFY(page->RO_checked && !page->WO_checked && !page->RW_checked);
        QVERIFY(child<QCheckBox>("RO")->isChecked());
        QVERIFY(!child<QCheckBox>("RW")->isChecked() && !child<QCheckBox>("WO")->isChecked());
        QVERIFY(child<QRadioButton>("All")->isChecked());
        QCOMPARE(shownFields(), (QStringList{"CTRL_STAT", "FLAG", "LO", "OUTF"}));
        // Rows 0 and 10 are headers, shown because CTRL_STAT and LO in their groups are read only.
        // Header 13 stays hidden, as LANE0 and LANE1 are both R/W and neither is shown.
        QCOMPARE(shownRows(), (QList<int>{0, 3, 6, 10, 12, 18}));
        QCOMPARE(t()->item(0, 2)->text(), QString("(Multiple 1/3 visible)"));
        QCOMPARE(t()->item(10, 2)->text(), QString("(Multiple 1/2 visible)"));
        QCOMPARE(t()->item(3, 1)->foreground().color(), QColor(Qt::black));
        QCOMPARE(t()->item(4, 1)->foreground().color(), QColor(Qt::white));
        // Being hidden by the filter does not make a row inactive. The state changes with the
        // leaf's check box in the tree, and the two conditions are kept apart.
        for (const QString& state : page->rowStateList)
            QCOMPARE(state, QString("ACTIVE_ROW"));

        // Hints in both boxes; they never count as search texts.
        QLineEdit* name = child<QLineEdit>("SearchBox");
        QLineEdit* address = child<QLineEdit>("SearchBoxAddress");
        QCOMPARE(name->text(), QString("Enter register name to search"));
        QCOMPARE(address->text(), QString("Enter address(HEX) to search"));
        QCOMPARE(name->palette().color(QPalette::Text), QColor(Qt::gray));
        QVERIFY(page->regNameToSearch.isEmpty() && page->regAddressToSearch.isEmpty());
        focus(name, QEvent::FocusIn);
        QCOMPARE(name->text(), QString());
        QCOMPARE(name->palette().color(QPalette::Text), QColor(Qt::black));
        focus(name, QEvent::FocusOut);
        QCOMPARE(name->text(), QString("Enter register name to search"));
        QVERIFY(page->regNameToSearch.isEmpty());
        // A box with text keeps it on leaving.
        typeName("lane");
        focus(name, QEvent::FocusOut);
        QCOMPARE(name->text(), QString("lane"));
        QCOMPARE(page->regNameToSearch, QString("lane"));
    }

    void addressSearch_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("fields");  // shown field rows
        QTest::addColumn<QList<int>>("headers");  // shown header rows
        const QStringList all = {"CTRL_EN", "CTRL_MODE", "CTRL_STAT", "DATA",  "WO_CMD", "FLAG", "WO_CMD2",
                                 "BADINIT", "WIDEINIT",  "HI",        "LO",    "LANE0",  "LANE1", "DUPF",
                                 "LOWF",    "OUTF"};
        // The search is a case-insensitive comparison of text with the padded address, after any
        // 0x has been taken out. Both 1f and 001f therefore find LOWF at 1:001f.
        QTest::newRow("0x1F") << "0x1F" << QStringList{"LOWF"} << QList<int>{};
        QTest::newRow("1f") << "1f" << QStringList{"LOWF"} << QList<int>{};
        // Once 0x is removed the text is 1:1f. The table shows 1:001f, which does not contain it,
        // so nothing matches even though the two are numerically equal.
        QTest::newRow("1:0x1f is 1:1f") << "1:0x1f" << QStringList{} << QList<int>{};
        QTest::newRow("001f") << "001f" << QStringList{"LOWF"} << QList<int>{};
        QTest::newRow("1244") << "1244" << QStringList{"HI", "LO"} << QList<int>{10};
        // Nothing is left after removing 0x, and an empty search matches every row.
        QTest::newRow("0x matches all") << "0x" << all << QList<int>{0, 10, 13};
        QTest::newRow("bar 0") << "0:" << QStringList{"OUTF"} << QList<int>{};
        // OUTF, the last field, is the only one on bar 0, so the first fifteen names are expected.
        QTest::newRow("1:") << "1:" << QStringList(all.mid(0, 15)) << QList<int>{0, 10, 13};
    }

    void addressSearch()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, fields);
        QFETCH(QList<int>, headers);
        // Opens the access-type filter completely, so a row missing afterwards can only have been
        // hidden by the address.
        allTypes();
        typeAddress(text);
        QCOMPARE(shownFields(), fields);
        QList<int> shownHeaders;
        for (int r : shownRows())
            if (page->bitHighList.at(r) == "MERGED")
                shownHeaders.append(r);
        QCOMPARE(shownHeaders, headers);
        QVERIFY(texts("AppInfo").isEmpty());
    }

    void badAddressChangesNothing_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("bar 2") << "2:10";
        QTest::newRow("two bars") << "0:12:34";
        QTest::newRow("not hex") << "g1";
        // A pattern closed with $ would let this through, because $ also matches just before a
        // final line feed. The whole text has to be checked.
        QTest::newRow("trailing line feed") << "1f\n";
    }

    void badAddressChangesNothing()
    {
        QFETCH(QString, text);
        allTypes();
        // Narrows the table first: 121 fits 1210, 1214, 1218 and 121c, which are rows 0 to 7. With
        // all rows shown, a rejected address that wrongly reset the filter would go unnoticed.
        typeAddress("121");
        const QList<int> before = shownRows();
        typeAddress(text);
        QCOMPARE(shownRows(), before);
        QCOMPARE(texts("AppInfo"), QStringList{"Address must be a valid Hexadecimal number"});
    }

    void nameSearchAndGroupCounts()
    {
        allTypes();
        typeName("lane");
        QCOMPARE(shownFields(), (QStringList{"LANE0", "LANE1"}));
        QCOMPARE(shownRows(), (QList<int>{13, 14, 15}));
        // The count is the number of visible fields over the size of the group, and it is
        // rewritten whenever the filter changes, as the 1/2 for LANE1 shows.
        QCOMPARE(t()->item(13, 2)->text(), QString("(Multiple 2/2 visible)"));
        typeName("LANE1");
        QCOMPARE(shownRows(), (QList<int>{13, 15}));
        QCOMPARE(t()->item(13, 2)->text(), QString("(Multiple 1/2 visible)"));
        typeName("data");
        QCOMPARE(shownFields(), QStringList{"DATA"});  // headers hidden by any name search
        typeName("");
        QCOMPARE(t()->item(13, 2)->text(), QString("(Multiple 2/2 visible)"));
        QCOMPARE(shownRows().size(), 19);
    }

    void dataTypesAndAccessTypes()
    {
        allTypes();
        // Selected with nothing selected hides every row.
        child<QRadioButton>("Selected")->click();
        QCOMPARE(page->register_data_type, QString("selected"));
        QVERIFY(shownRows().isEmpty());
        // The earlier click filtered by an empty selection. These rows are selected while hidden,
        // and clicking the already active button again applies the filter to the new selection.
        select({rowOf(Top + "DATA"), rowOf(Top + "CTRL_EN")});
        child<QRadioButton>("Selected")->click();
        QCOMPARE(shownFields(), (QStringList{"CTRL_EN", "DATA"}));
        QCOMPARE(t()->item(0, 2)->text(), QString("(Multiple 1/3 visible)"));

        // Edited shows only the rows that differ from their last known value.
        edit(rowOf(Top + "DATA"), "0x1");
        edit(rowOf("Top:Blk:Misc:LANE0"), "255");  // the same value as 0x00ff
        child<QRadioButton>("Edited")->click();
        QCOMPARE(shownFields(), QStringList{"DATA"});
        child<QRadioButton>("All")->click();
        QCOMPARE(shownRows().size(), 19);

        // All three boxes were on, so one click on each turns them off and no access type is left
        // to show.
        for (const char* box : {"RW", "RO", "WO"})
            child<QCheckBox>(box)->click();
        QVERIFY(shownRows().isEmpty());
        child<QCheckBox>("WO")->click();
        QCOMPARE(shownFields(), QStringList{"WO_CMD"});
    }

    void uncheckedLeafRowsAreInactive()
    {
        allTypes();
        QTreeWidgetItem* regs = treeItem("Top:Blk:Regs");
        // Regs covers rows 0 to 9, so unchecking it takes ten of the nineteen rows away. Checking
        // it again must bring back both the active state and the rows.
        regs->setCheckState(0, Qt::Unchecked);
        for (int r = 0; r < 10; ++r) {
            QVERIFY(t()->isRowHidden(r));
            QCOMPARE(page->rowStateList.at(r), QString("UNACTIVE_ROW"));
        }
        QCOMPARE(shownRows().size(), 9);
        // The filter never shows them while the leaf is unchecked.
        typeName("CTRL");
        QVERIFY(shownRows().isEmpty());
        typeName("");
        regs->setCheckState(0, Qt::Checked);
        QCOMPARE(page->rowStateList.at(0), QString("ACTIVE_ROW"));
        QCOMPARE(shownRows().size(), 19);
        // Unchecking a parent reaches every leaf below it.
        treeItem("Top")->setCheckState(0, Qt::Unchecked);
        QCOMPARE(shownFields(), (QStringList{"LOWF", "OUTF"}));
    }

    // ---- editing -------------------------------------------------------

    void validation_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QStringList>("replies");  // "<cancel>" cancels
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("colour");
        QTest::addColumn<QStringList>("dialogs");  // title and label of each dialog shown
        const QString data = Top + "DATA";
        // Each expected dialog is written as title, bar and label, the form in which validation()
        // joins the recorded requests. The %1 is replaced by the rejected value.
        const QString error1 = "Error1: Invalid Entry|Entered value \"%1\" is invalid number.\nEnter correct value";
        const QString error2 = "Error2: Invalid Entry|Entered value \"%1\" is exceeding register width.\nEnter correct value";
        // Entries follow the C rules for number bases: 0x means hex, a leading 0 means octal and
        // anything else decimal. So 010 becomes 0x8 and 300 becomes 0x12c. Accepted text is
        // rewritten as lower-case hex.
        QTest::newRow("octal 010") << data << "010" << QStringList{} << "0x8" << "#caff70" << QStringList{};
        QTest::newRow("decimal") << data << "300" << QStringList{} << "0x12c" << "#caff70" << QStringList{};
        QTest::newRow("same value, other text") << data << "0xABCD" << QStringList{} << "0xabcd" << "#ffffff"
                                                << QStringList{};
        // 43981 is 0xabcd, the initial value. The edited colour depends on the number and not on
        // how it was typed, so the cell stays white.
        QTest::newRow("same value, decimal") << data << "43981" << QStringList{} << "0xabcd" << "#ffffff"
                                             << QStringList{};
        QTest::newRow("leading zeros equal") << "Top:Blk:Misc:LANE0" << "0xff" << QStringList{} << "0xff"
                                             << "#ffffff" << QStringList{};
        QTest::newRow("09 is no octal, cancel") << data << "09" << QStringList{"<cancel>"} << "0xabcd" << "#ffffff"
                                                << QStringList{error1.arg("09")};
        // Three dialogs for one entry: the typed abc, the reply abc again, and the empty reply.
        // The third label still quotes abc, so an empty reply does not replace the rejected text.
        QTest::newRow("same text asks again") << data << "abc" << QStringList{"abc", "", "<cancel>"} << "0xabcd"
                                              << "#ffffff" << QStringList{error1.arg("abc"), error1.arg("abc"), error1.arg("abc")};
        QTest::newRow("corrected") << data << "abc" << QStringList{"0x12"} << "0x12" << "#caff70"
                                   << QStringList{error1.arg("abc")};
        // CTRL_MODE has three bits, so its largest value is 7. The message quotes the converted
        // number, 0x12c for the typed 300, because the entry was valid as a number and failed only
        // on width.
        QTest::newRow("too wide, cancel") << Top + "CTRL_MODE" << "300" << QStringList{"<cancel>"} << "0x2"
                                          << "#ffffff" << QStringList{error2.arg("0x12c")};
        QTest::newRow("too wide, corrected") << Top + "CTRL_MODE" << "8" << QStringList{"7"} << "0x7" << "#caff70"
                                             << QStringList{error2.arg("0x8")};
        QTest::newRow("32 bits fit") << "Low:Regs:LOWF" << "0xffffffff" << QStringList{} << "0xffffffff"
                                     << "#caff70" << QStringList{};
        // A value past 32 bits fails as a number before any width is compared, hence Error1 and
        // not Error2, even though the field itself is 32 bits wide.
        QTest::newRow("beyond 32 bits") << "Low:Regs:LOWF" << "0x100000000" << QStringList{"<cancel>"} << "0x0"
                                        << "#ffffff" << QStringList{error1.arg("0x100000000")};
        QTest::newRow("negative") << data << "-1" << QStringList{"<cancel>"} << "0xabcd" << "#ffffff"
                                  << QStringList{error1.arg("-1")};
        // Cancel restores the checked initial value, never a bad one.
        QTest::newRow("bad initial data, cancel") << Top + "BADINIT" << "x" << QStringList{"<cancel>"} << "0x0"
                                                  << "#ffffff" << QStringList{error1.arg("x")};
    }

    void validation()
    {
        QFETCH(QString, field);
        QFETCH(QString, entry);
        QFETCH(QStringList, replies);
        QFETCH(QString, text);
        QFETCH(QString, colour);
        // QFETCH declares a local variable called colour, which hides the member function of that
        // name; the call below therefore needs this->.
        const QString wantedColour = colour;
        QFETCH(QStringList, dialogs);
        for (const QString& r : replies)
            answers.push_back(r == "<cancel>" ? std::optional<QString>() : std::optional<QString>(r));
        const int row = rowOf(field);
        edit(row, entry);
        QCOMPARE(data(row), text);
        QCOMPARE(this->colour(row), wantedColour);
        QStringList shown;
        for (const auto& a : asked) {
            shown.append(a.title + "|" + a.label);
            QCOMPARE(a.parent, static_cast<QWidget*>(page));
        }
        QCOMPARE(shown, dialogs);
        // Together with the dialog list this proves that the questions matched the prepared
        // replies exactly, with none left over.
        QVERIFY(answers.empty());
        QVERIFY(texts("AppInfo").isEmpty());
    }

    void fieldEditsMergeIntoHeader()
    {
        // The header starts at 0x0 and takes over just the bits of the edited field: 2 placed at
        // bits 3:1 is 0x4. CTRL_EN already shows 0x1 but joins only when it is edited itself,
        // which gives 0x5.
        edit(rowOf(Top + "CTRL_MODE"), "2");
        QCOMPARE(data(0), QString("0x4"));
        edit(rowOf(Top + "CTRL_EN"), "1");
        QCOMPARE(data(0), QString("0x5"));
        edit(rowOf(Top + "CTRL_MODE"), "0");
        QCOMPARE(data(0), QString("0x1"));
        // A rejected entry leaves the header alone.
        answers.push_back(std::nullopt);
        // 9 does not fit three bits. Restoring 0x2 counts as a change of the cell like any other,
        // so its bits return to the header: 0x1 with 0x4 gives 0x5.
        edit(rowOf(Top + "CTRL_MODE"), "9");
        QCOMPARE(data(0), QString("0x5"));  // Cancel restored 0x2, which is merged again
        QCOMPARE(data(rowOf(Top + "CTRL_MODE")), QString("0x2"));
    }

    void headerEntriesSplitIntoFields()
    {
        // HI 7:4 R/W and LO 3:0 R/O holding 0x3: the writable bits come from the entry.
        edit(10, "0x5");
        // Bits 7:4 of 0x5 are 0, so HI becomes 0. LO is read only and keeps 0x3, and the header is
        // then rebuilt from its fields as 0x3, not left at the typed value.
        QCOMPARE(data(11), QString("0x0"));
        QCOMPARE(data(12), QString("0x3"));
        QCOMPARE(data(10), QString("0x3"));
        // HI takes the upper digit a, while the 7 meant for LO is ignored in favour of its 0x3.
        // The header therefore reads 0xa3.
        edit(10, "0xa7");
        QCOMPARE(data(11), QString("0xa"));
        QCOMPARE(colour(11), QString("#caff70"));
        QCOMPARE(data(10), QString("0xa3"));

        edit(13, "0xffff");
        QCOMPARE(data(14), QString("0xff"));
        QCOMPARE(colour(14), QString("#ffffff"));  // equals 0x00ff
        QCOMPARE(data(15), QString("0xff"));
        QCOMPARE(colour(15), QString("#caff70"));
        QCOMPARE(data(13), QString("0xffff"));
        // Editing one lane replaces its own byte in the header: 0x12 at bits 15:8 over the 0xff of
        // LANE0 gives 0x12ff.
        edit(15, "0x12");
        QCOMPARE(data(13), QString("0x12ff"));

        // Cancel on a header restores 0x0, and that entry clears the word's writable fields.
        answers.push_back(std::nullopt);
        edit(13, "xyz");
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked.first().title, QString("Error1: Invalid Entry"));
        QCOMPARE(data(13), QString("0x0"));
        // Both lanes are now 0, but LANE0 differs from its last known 0x00ff and turns green,
        // while LANE1 is back at its initial 0 and turns white.
        QCOMPARE(data(14), QString("0x0"));
        QCOMPARE(colour(14), QString("#caff70"));
        QCOMPARE(data(15), QString("0x0"));
        QCOMPARE(colour(15), QString("#ffffff"));
    }

    void singleBitToggle()
    {
        const int en = rowOf(Top + "CTRL_EN");
        const int flag = rowOf(Top + "FLAG");
        QCheckBox* toggle = child<QCheckBox>("Toggle_BitData");
        // Double clicks do nothing while the toggle is off.
        emit t()->cellDoubleClicked(en, 3);
        QCOMPARE(data(en), QString("0x1"));
        toggle->click();
        QVERIFY(page->BitData_toggle_checked);
        // With the toggle on, single-bit cells lose their edit flag, so a double click flips the
        // bit and opens no editor. Wider fields such as CTRL_MODE stay editable as before.
        QVERIFY(!(t()->item(en, 3)->flags() & Qt::ItemIsEditable));
        QVERIFY(t()->item(rowOf(Top + "CTRL_MODE"), 3)->flags() & Qt::ItemIsEditable);
        emit t()->cellDoubleClicked(en, 3);
        QCOMPARE(data(en), QString("0x0"));
        QCOMPARE(colour(en), QString("#caff70"));
        QCOMPARE(data(0), QString("0x0"));
        emit t()->cellDoubleClicked(en, 3);
        QCOMPARE(data(en), QString("0x1"));
        QCOMPARE(colour(en), QString("#ffffff"));
        // Only a double click on the data column flips the bit; one on the name column is ignored.
        emit t()->cellDoubleClicked(en, 2);
        QCOMPARE(data(en), QString("0x1"));
        emit t()->cellDoubleClicked(flag, 3);  // read only
        QCOMPARE(data(flag), QString("0x0"));
        // Switching off gives the edit flag back to writable bits only. FLAG is also a single bit,
        // but it is read only and must not become editable here.
        toggle->click();
        QVERIFY(t()->item(en, 3)->flags() & Qt::ItemIsEditable);
        QVERIFY(!(t()->item(flag, 3)->flags() & Qt::ItemIsEditable));
    }

    // ---- actions -------------------------------------------------------

    void writeOneCallPerWord()
    {
        allTypes();
        edit(rowOf(Top + "CTRL_EN"), "0");
        edit(rowOf(Top + "CTRL_MODE"), "5");
        edit(rowOf(Top + "DATA"), "0x1234");
        // Seeded with the value before the click, since valueChanged reports changes only. Four
        // selected rows make steps of 25, and the bar is hidden after the action.
        QList<int> progress{child<QProgressBar>("progressBar")->value()};
        connect(child<QProgressBar>("progressBar"), &QProgressBar::valueChanged, this,
                [&](int v) { progress.append(v); });
        select({1, 2, 3, 4});
        // The arrow is back before the completion record is posted.
        bool waitAtCompletion = true;
        const QMetaObject::Connection watch = connect(core, &Core::newMessage, this, [&](const Message& m) {
            if (m.text == "Register Write Complete")
                waitAtCompletion = QApplication::overrideCursor() != nullptr;
        });
        child<QPushButton>("WriteData_Table")->click();
        // The core outlives this test and the handler refers to a local variable, so the
        // connection has to be cut before the function returns.
        disconnect(watch);
        QVERIFY(!waitAtCompletion);

        // Selected fields of one word share a single call, with names and values in matching
        // order. CTRL_STAT is passed along although it is read only.
        QCOMPARE(texts("CommandInfo"),
                 (QStringList{"Register.write(\"Top:Blk:Regs:CTRL_EN Top:Blk:Regs:CTRL_MODE Top:Blk:Regs:CTRL_STAT\","
                              "\"0x0 0x5 0x3\");",
                              "Register.write(\"Top:Blk:Regs:DATA\",\"0x1234\");"}));
        // CTRL_EN 0 at bit 0 and CTRL_MODE 5 at bits 3:1 give 0xa. The 3 of the read-only
        // CTRL_STAT is not in the frame; with it the word would be 0x3a.
        QCOMPARE(frames(), (QStringList{"w 00001210 0000000a", "w 00001214 00001234"}));
        QCOMPARE(progress, (QList<int>{0, 25, 50, 75}));
        QVERIFY(child<QProgressBar>("progressBar")->isHidden());
        QVERIFY(texts("AppInfo").contains("Register Write Complete"));
        for (int r : {1, 2, 3, 4})
            QCOMPARE(colour(r), QString("#ffffff"));
        // After a successful write the written values become the last known ones, which is why the
        // cells lose their edited colour.
        QCOMPARE(page->regDataList.at(2), QString("0x5"));
        QCOMPARE(page->regDataList.at(4), QString("0x1234"));
        QCOMPARE(sim->word(0x1214), 0x1234u);
        QCOMPARE(QApplication::overrideCursor(), nullptr);
    }

    void writeOfOneFieldReadsSharedWord()
    {
        allTypes();
        sim->setWord(0x1240, 0xab00);
        edit(rowOf("Top:Blk:Misc:LANE0"), "0x12");
        select({rowOf("Top:Blk:Misc:LANE0")});
        child<QPushButton>("WriteData_Table")->click();
        // LANE0 is only the low byte of its word, so the board is read first and the other bits
        // are kept: 0xab00 with 0x12 in the low byte is written as 0xab12.
        QCOMPARE(frames(), (QStringList{"r 00001240", "w 00001240 0000ab12"}));
        QCOMPARE(texts("CommandInfo").filter("Register.write").size(), 1);
    }

    void failingSecondWordKeepsFirst()
    {
        allTypes();
        const int data = rowOf(Top + "DATA");
        const int lane = rowOf("Top:Blk:Misc:LANE0");
        edit(data, "0x1");
        edit(lane, "0x2");
        // The fault hits the read that precedes the write of LANE0, as that field shares its word.
        // DATA needs no such read and has already been written by then.
        sim->control("fault nonhex addr=1240 once");
        select({data, lane});
        child<QPushButton>("WriteData_Table")->click();
        QCOMPARE(frames(), (QStringList{"w 00001214 00000001", "r 00001240"}));
        QCOMPARE(colour(data), QString("#ffffff"));
        QCOMPARE(page->regDataList.at(data), QString("0x1"));
        // The failed field keeps its edited colour and its old last known value, so the user still
        // sees what has not reached the board and can write it again.
        QCOMPARE(colour(lane), QString("#caff70"));
        QCOMPARE(page->regDataList.at(lane), QString("0x00ff"));
        QVERIFY(!texts("AppInfo").contains("Register Write Complete"));
        QCOMPARE(errors().size(), 1);
        QCOMPARE(errors().first(), QString("The data received from host is corrupt"));
        QVERIFY(child<QProgressBar>("progressBar")->isHidden());
        QCOMPARE(QApplication::overrideCursor(), nullptr);
    }

    void hiddenRowsAreNeverWritten()
    {
        allTypes();
        const int data = rowOf(Top + "DATA");
        edit(data, "0x77");
        // The rows are selected while visible and then hidden by the filter. They remain selected,
        // but the action counts only visible rows, so it acts as if nothing were selected and
        // opens the box.
        select({data, rowOf("Low:Regs:LOWF")});
        child<QCheckBox>("RW")->click();  // hides both
        choice = 2;                         // "None"
        child<QPushButton>("WriteData_Table")->click();
        QCOMPARE(frames(), QStringList());
        QCOMPARE(texts("AppInfo"), QStringList{"No Register Selected to Write"});
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes.first().buttons, (QStringList{"All", "Edited", "None"}));
        QCOMPARE(boxes.first().defaultButton, 0);
        QCOMPARE(boxes.first().icon, QMessageBox::Question);
        QCOMPARE(boxes.first().informativeText,
                 QString("No Register Selected for Write.\nWhich Registers you want to select ?"));

        // Rows of an unchecked leaf neither.
        child<QCheckBox>("RW")->click();
        select({data});
        treeItem("Top:Blk:Regs")->setCheckState(0, Qt::Unchecked);
        child<QPushButton>("WriteData_Table")->click();
        QCOMPARE(frames(), QStringList());
        QCOMPARE(boxes.size(), 2);
    }

    void noSelectionBoxSelects()
    {
        allTypes();
        edit(rowOf(Top + "DATA"), "0x5");
        edit(rowOf("Low:Regs:LOWF"), "0x6");
        choice = 1;  // "Edited"
        // Choosing from the box only makes the selection and ends the action without touching the
        // board. A second click is needed to write, which lets the user look at the rows first.
        child<QPushButton>("WriteData_Table")->click();
        QCOMPARE(frames(), QStringList());
        QList<int> selected;
        for (QTableWidgetItem* item : t()->selectedItems())
            selected.append(item->row());
        std::sort(selected.begin(), selected.end());
        QCOMPARE(selected, (QList<int>{rowOf(Top + "DATA"), rowOf("Low:Regs:LOWF")}));
        child<QPushButton>("WriteData_Table")->click();
        QCOMPARE(frames(), (QStringList{"w 00001214 00000005", "w 0000001f 00000006"}));

        // Read offers "All" and "None"; "All" selects every shown field row.
        t()->clearSelection();
        choice = 0;
        child<QPushButton>("ReadData_Table")->click();
        QCOMPARE(boxes.last().buttons, (QStringList{"All", "None"}));
        QCOMPARE(boxes.last().informativeText,
                 QString("No Register Selected for Read.\nWhich Registers you want to select ?"));
        QVERIFY(texts("AppInfo").contains("No Register Selected to Read"));
        // Nineteen rows less the three headers, which cannot be selected.
        QCOMPARE(t()->selectedItems().size(), 16);
        QCOMPARE(frames(), QStringList());
    }

    void readFillsRowsAndHeader()
    {
        allTypes();
        // 0xa5 splits into bit 0 = 1, bits 3:1 = 2 and bits 7:4 = 0xa, the three values expected
        // below.
        sim->setWord(0x1210, 0xa5);
        sim->setWord(0x1218, 0x3400);
        const int wo = rowOf(Top + "WO_CMD");
        edit(wo, "0x7");
        edit(rowOf(Top + "CTRL_MODE"), "0");
        select({1, 2, 3, wo, rowOf(Top + "WO_CMD2")});
        child<QPushButton>("ReadData_Table")->click();
        // WO_CMD and WO_CMD2 are not neighbours in the table but share word 1218, and one read
        // serves both. Of 0x3400 only the upper byte 0x34 is shown, in WO_CMD2.
        QCOMPARE(frames(), (QStringList{"r 00001210", "r 00001218"}));
        QCOMPARE(texts("CommandInfo").filter("Register.read").size(), 2);
        QCOMPARE(data(1), QString("0x1"));
        QCOMPARE(data(2), QString("0x2"));
        QCOMPARE(data(3), QString("0xa"));
        QCOMPARE(data(0), QString("0xa5"));  // merged into the header
        for (int r : {1, 2, 3})
            QCOMPARE(colour(r), QString("#ffffff"));
        QCOMPARE(page->regDataList.at(3), QString("0xa"));
        // The write-only field keeps its text and colour.
        QCOMPARE(data(wo), QString("0x7"));
        QCOMPARE(colour(wo), QString("#caff70"));
        QCOMPARE(data(rowOf(Top + "WO_CMD2")), QString("0x34"));
        QVERIFY(texts("AppInfo").contains("Register Read Complete"));
        QVERIFY(child<QProgressBar>("progressBar")->isHidden());
    }

    void readFailureEndsAction()
    {
        allTypes();
        sim->control("fault empty addr=1214 once");
        const int dataRow = rowOf(Top + "DATA");
        select({dataRow, rowOf("Low:Regs:LOWF")});
        child<QPushButton>("ReadData_Table")->click();
        // The action stops at the first failure, so the word of LOWF is not requested, and the
        // DATA cell keeps its old text.
        QCOMPARE(frames(), QStringList{"r 00001214"});
        QCOMPARE(data(dataRow), QString("0xabcd"));
        QVERIFY(!texts("AppInfo").contains("Register Read Complete"));
        QCOMPARE(errors().size(), 1);
        QVERIFY(child<QProgressBar>("progressBar")->isHidden());
        QCOMPARE(QApplication::overrideCursor(), nullptr);
    }

    void poll()
    {
        allTypes();
        QPushButton* button = child<QPushButton>("PollData_Table");
        // Polling works on a single register, so the button is enabled only while exactly one row
        // is selected.
        QVERIFY(!button->isEnabled());
        const int low = rowOf("Low:Regs:LOWF");
        select({low});
        QVERIFY(button->isEnabled());
        sim->setWord(0x1f, 0x1234);

        // The two dialogs ask for the expected data and then the time-out. Both replies are passed
        // on as typed, so 1234 is taken as hex without a prefix and matches the word set above.
        answers = {QString("1234"), QString("50")};
        button->click();
        QCOMPARE(asked.size(), 2);
        QCOMPARE(asked.at(0).title, QString("Register Polling"));
        QCOMPARE(asked.at(0).label, QString("For Register \"Low:Regs:LOWF\".\nEnter Expected Data?\n"));
        QCOMPARE(asked.at(0).text, QString());
        QCOMPARE(asked.at(1).title, QString("QInputDialog::getText()"));
        QCOMPARE(asked.at(1).label, QString("and Timeout ?\n"));
        QCOMPARE(texts("CommandInfo"), QStringList{"Register.poll(\"Low:Regs:LOWF\",\"1234\",\"50\");"});
        QCOMPARE(frames(), (QStringList{"r 0000001f", "r 0000001f"}));

        // A time-out ends the action quietly; the table is unchanged.
        answers = {QString("99"), QString("20")};
        button->click();
        QCOMPARE(texts("TimeoutError").size(), 1);
        QCOMPARE(errors().size(), 1);
        // How many reads fit into the time-out depends on the machine's speed, so only a lower
        // limit is checked. The single error counted above is the time-out record itself.
        QVERIFY(frames().size() >= 2);
        QCOMPARE(data(low), QString("0x0"));

        // Cancel or an empty answer stops before the board is touched.
        answers = {std::nullopt};
        button->click();
        answers = {QString("1"), QString("")};
        button->click();
        QCOMPARE(frames(), QStringList());

        // The selected row hidden by the filter: nothing to poll.
        child<QCheckBox>("RW")->click();
        // The button follows the selection and not the visibility, so it stays enabled for a
        // hidden row. The click itself must then find nothing to poll and ask no question.
        QVERIFY(button->isEnabled());
        asked.clear();
        button->click();
        QVERIFY(asked.isEmpty());
        QCOMPARE(frames(), QStringList());

        select({low, rowOf(Top + "DATA")});
        QVERIFY(!button->isEnabled());
    }

    void selectAndUnselectAll()
    {
        allTypes();
        child<QPushButton>("SelectAll_Button")->click();
        QCOMPARE(t()->selectedItems().size(), 16);
        for (QTableWidgetItem* item : t()->selectedItems())
            QCOMPARE(item->column(), 2);
        // The button named pushButton is the one that clears the selection.
        child<QPushButton>("pushButton")->click();
        QVERIFY(t()->selectedItems().isEmpty());
    }
};

QTEST_MAIN(RegfileTest)
#include "tst_regfile.moc"
