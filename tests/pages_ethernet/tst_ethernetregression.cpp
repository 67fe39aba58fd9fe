// The regression test file reader and the regression table: rows from the
// file, combos, Load and Save Test, and cell validation answered through the
// prompt seam.
#include "ethernetregressionfile.h"
#include "ethernetregressionpage.h"
#include "ethernetregressionpageitem.h"
#include "pagefixture.h"
#include "userprompt.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QtTest>

using namespace EthernetRegression;

namespace {

// Queued in answers, this marker makes the prompt handler return nullopt, so one string list can
// mix typed answers with a cancel at a chosen place.
const char* cancel = "<cancel>";

struct Fixture : PageWithTree<ethernetregressionpage>
{
    // Keys of tests are file names relative to the page's folder, as the fifth column of a tree
    // line gives them. All files are added before build(), since the items read them while the
    // page is set up.
    explicit Fixture(const QString& tree, const QHash<QString, QString>& tests = {})
    {
        files.insert("ETHERNET_REGRESSION/TREE.csv", tree);
        for (auto it = tests.begin(); it != tests.end(); ++it)
            files.insert("ETHERNET_REGRESSION/" + it.key(), it.value());
        build("Ethernet Regression", "ETHERNET_REGRESSION", &files);
    }
    ethernetregressionpageitem* item(int i = 0) const { return page->item(i); }
    QTableWidget* table(int i = 0) const { return item(i)->findChild<QTableWidget*>("mainRegressionTable"); }
    QComboBox* combo(int row, int column, int i = 0) const
    {
        // The cast gives null for a cell without a widget, which the tests use to show that a row
        // added by Load Test has no combos.
        return qobject_cast<QComboBox*>(table(i)->cellWidget(row, column));
    }
    QString cell(int row, int column, int i = 0) const
    {
        QTableWidgetItem* c = table(i)->item(row, column);
        // Keeps a cell without an item apart from a cell whose item has an empty text.
        return c ? c->text() : QStringLiteral("<none>");
    }
    // Both branches make the table emit cellChanged, so validation and its prompts run inside this
    // call and the answers must be queued beforehand. Cells of an added row and of column 0 start
    // without an item; setItem() passes the new one to the table, which owns it.
    void edit(int row, int column, const QString& text, int i = 0) const
    {
        QTableWidgetItem* c = table(i)->item(row, column);
        if (!c)
            table(i)->setItem(row, column, new QTableWidgetItem(text));
        else
            c->setText(text);
    }
    // mode low high inc of one row's payload or wait-cycle lists
    QList<int> payload(int row, int i = 0) const
    {
        // Mode 0 is a single value, 1 is low:high, 2 is low:inc:high and 3 is a random payload.
        // The increment stands in the middle of the text but last here, so "0:2:10" reads as {2,
        // 0, 10, 2}.
        auto* it = item(i);
        return {it->payloadModeList.at(row), it->payloadLowList.at(row), it->payloadHighList.at(row),
                it->payloadIncList.at(row)};
    }
    QList<int> wait(int row, int i = 0) const
    {
        auto* it = item(i);
        return {it->waitCyclesModeList.at(row), it->waitCyclesLowList.at(row), it->waitCyclesHighList.at(row),
                it->waitCyclesIncList.at(row)};
    }
    // The item keeps nine lists beside the table, each indexed by table row. Inserting a row has
    // to insert into all nine at the same index; otherwise the later rows would read and write
    // their neighbours' values.
    bool listsMatchRows(int i = 0) const
    {
        auto* it = item(i);
        const int n = table(i)->rowCount();
        for (int size : {it->testDurationList.size(), it->waitCyclesLowList.size(), it->waitCyclesHighList.size(),
                         it->waitCyclesIncList.size(), it->waitCyclesModeList.size(), it->payloadLowList.size(),
                         it->payloadHighList.size(), it->payloadIncList.size(), it->payloadModeList.size()})
            if (size != n)
                return false;
        return true;
    }
};

// Each row serves certain tests: row 0 has plain values and is the one validation() edits, row 1
// is random, row 2 has a two-part and a three-part range, row 3 has a falling wait range, and row
// 4 uses the third loopback name.
const char* sampleFile = "MAC,Fixed,64,10,100\n"
                         "PCS,Random,1500,10,100\n"
                         "MAC,Fixed,64:1518,0:4:255,1000\n"
                         "MAC,Fixed,5:10,10:5,7\n"
                         "PHY,Fixed,9,9,9";

} // namespace

Q_DECLARE_METATYPE(QList<int>)

class TestEthernetRegression : public QObject
{
    Q_OBJECT

    ConsoleRecorder console;
    // Every prompt is recorded here before it is answered, so cancelled ones count too. The
    // answers are taken from the front of the queue below.
    QList<UserPrompt::TextRequest> asked;
    QStringList answers;

    QStringList infos() const
    {
        QStringList out;
        for (const QString& l : console.matching("AppInfo: "))
            out << l.mid(9);
        return out;
    }

private slots:
    void initTestCase()
    {
        FpgaLibs::Core::setUp();
        console.attach();
        UserPrompt::setTextHandler([this](const UserPrompt::TextRequest& r) -> std::optional<QString> {
            asked << r;
            // An empty queue acts like a cancel, so an unexpected prompt ends there instead of
            // being asked again endlessly. It still shows up in asked.
            if (answers.isEmpty())
                return std::nullopt;
            const QString a = answers.takeFirst();
            if (a == QLatin1String(cancel))
                return std::nullopt;
            return a;
        });
    }
    // The handler captures this and is installed outside the test object, so it is removed before
    // the object goes away.
    void cleanupTestCase() { UserPrompt::setTextHandler({}); }
    // Runs before every test function and every data row, so no unused answer or old console line
    // carries over into the next one.
    void init()
    {
        console.lines.clear();
        asked.clear();
        answers.clear();
    }

    void readerForms_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("lines");
        QTest::addColumn<QStringList>("fields");  // of the first line
        QTest::addColumn<int>("loopback");
        QTest::addColumn<int>("payloadMode");
        QTest::addColumn<QList<int>>("payload");  // mode low high inc
        QTest::addColumn<QList<int>>("wait");
        QTest::addColumn<uint>("duration");
        // With Random the length field is not kept: 1500 is in the text, yet low stays 0 and only
        // the mode becomes 3.
        QTest::newRow("random") << "PCS,Random,1500,10,100" << 1 << QStringList{"PCS", "Random", "1500", "10", "100"}
                                << 1 << 1 << QList<int>{3, 0, 0, 0} << QList<int>{0, 10, 0, 0} << 100u;
        // The number of parts picks the mode: "64:1518" has two and gives mode 1 with increment 0,
        // "0:4:255" has three and gives mode 2 with the middle part as increment.
        QTest::newRow("ranges") << "MAC,Fixed,64:1518,0:4:255,1000" << 1
                                << QStringList{"MAC", "Fixed", "64:1518", "0:4:255", "1000"} << 0 << 0
                                << QList<int>{1, 64, 1518, 0} << QList<int>{2, 0, 255, 4} << 1000u;
        QTest::newRow("final line feed") << "PHY,Fixed,1,2,3\n" << 1 << QStringList{"PHY", "Fixed", "1", "2", "3"}
                                         << 2 << 0 << QList<int>{0, 1, 0, 0} << QList<int>{0, 2, 0, 0} << 3u;
        // Missing fields are filled with empty strings, so a line has five fields however short it
        // is, and the numbers read from empty fields are 0.
        QTest::newRow("short line") << "PHY,Fixed\nMAC,Fixed,1,2,3" << 2 << QStringList{"PHY", "Fixed", "", "", ""}
                                    << 2 << 0 << QList<int>{0, 0, 0, 0} << QList<int>{0, 0, 0, 0} << 0u;
        // Names are matched with their case, so "mac" and "fixed" give index -1. A text of more
        // than three parts leaves mode and values at 0, and the sixth field is dropped.
        QTest::newRow("four parts, sixth field") << "mac,fixed,1:2:3:4,5:6:7:8:9,7,extra" << 1
                                                 << QStringList{"mac", "fixed", "1:2:3:4", "5:6:7:8:9", "7"} << -1
                                                 << -1 << QList<int>{0, 0, 0, 0} << QList<int>{0, 0, 0, 0} << 7u;
        // The blank in front of MAC is kept and spoils the match. Text that is no number counts as
        // 0, but the part count still decides the mode, so "1:x" becomes mode 1 with low 1 and
        // high 0.
        QTest::newRow("blank, text, carriage return")
            << " MAC,Fixed,abc,1:x,5\r" << 1 << QStringList{" MAC", "Fixed", "abc", "1:x", "5\r"} << -1 << 0
            << QList<int>{0, 0, 0, 0} << QList<int>{1, 1, 0, 0} << 5u; // toUInt takes surrounding blanks
        QTest::newRow("empty") << "" << 0 << QStringList() << 0 << 0 << QList<int>() << QList<int>() << 0u;
    }
    void readerForms()
    {
        QFETCH(QString, text);
        QFETCH(int, lines);
        const QList<TestLine> parsed = parseTestFile(text);
        QCOMPARE(parsed.size(), lines);
        // With no lines there is nothing for first() to return, so the row named "empty" ends
        // after the size check.
        if (!lines)
            return;
        const TestLine& l = parsed.first();
        QTEST(l.fields, "fields");
        QTEST(l.loopbackIndex, "loopback");
        QTEST(l.payloadModeIndex, "payloadMode");
        QTEST((QList<int>{l.payload.mode, l.payload.low, l.payload.high, l.payload.inc}), "payload");
        QTEST((QList<int>{l.waitCycles.mode, l.waitCycles.low, l.waitCycles.high, l.waitCycles.inc}), "wait");
        QTEST(uint(l.testDuration), "duration");
    }

    void tableFromFile()
    {
        // The fifth column names the test file; the x columns only fill the places before it. B
        // has no such column and so gets an item without a file.
        Fixture f("A,x,x,x,t1\nB\n", {{"t1", sampleFile}});
        QCOMPARE(f.page->items.size(), 3); // the empty line after the final line feed is a row too
        QVERIFY(f.item(0)->findChild<QLabel*>("headingLabel")->text().contains(">A Regression<"));
        // Each item logs the path it was given as it is built, in row order, and an empty text
        // when the row names no file.
        QCOMPARE(infos(), (QStringList{"ETHERNET_REGRESSION/t1", "", ""}));
        QTableWidget* t = f.table();
        QCOMPARE(t->columnCount(), 6);
        QStringList headers;
        for (int c = 0; c < 6; ++c)
            headers << t->horizontalHeaderItem(c)->text();
        QCOMPARE(headers, (QStringList{"", "Loopback", "Fixed/Random Payload Mode", "Payload Length", "Wait cycles",
                                       "Test Duration"}));
        QVERIFY(t->verticalHeader()->isHidden());
        QCOMPARE(t->rowCount(), 5);
        QVERIFY(f.listsMatchRows());
        QCOMPARE(f.combo(1, 1)->currentText(), QString("PCS"));
        QCOMPARE(f.combo(1, 2)->currentText(), QString("Random"));
        QCOMPARE(f.cell(1, 3), QString("-"));
        // A random payload has no length to type, so its cell is neither enabled nor editable.
        QCOMPARE(t->item(1, 3)->flags(), Qt::ItemFlags(Qt::ItemIsDragEnabled));
        QCOMPARE(t->item(1, 3)->foreground().color(), QColor(Qt::gray));
        QCOMPARE(t->item(2, 4)->textAlignment(), int(Qt::AlignHCenter | Qt::AlignVCenter));
        QCOMPARE(f.payload(1), (QList<int>{3, 0, 0, 0}));
        QCOMPARE(f.wait(2), (QList<int>{2, 0, 255, 4}));
        QCOMPARE(f.item()->testDurationList.at(2), 1000u);
        // No item is created in column 0, so code that reads that column must expect null.
        QCOMPARE(t->item(0, 0), nullptr);
        // The other items: no file name, no table rows.
        QCOMPARE(f.table(1)->rowCount(), 0);
        QCOMPARE(f.table(1)->columnCount(), 6);
        QMetaObject::invokeMethod(f.item(1), "on_saveTestButton_clicked");
        // Save logs one line for each table row, so a table without rows adds nothing to the three
        // lines from the start.
        QCOMPARE(infos().size(), 3);
    }

    void missingAndEmptyFiles()
    {
        Fixture f("A,x,x,x,nothere\nB,x,x,x,empty\nC,x,x,x,short", {{"empty", ""}, {"short", "PCS\n\nMAC,Fixed,1\n"}});
        QCOMPARE(infos(), (QStringList{"ETHERNET_REGRESSION/nothere", "ETHERNET_REGRESSION/empty",
                                       "ETHERNET_REGRESSION/short"}));
        QCOMPARE(f.table(0)->rowCount(), 0);
        QCOMPARE(f.table(1)->rowCount(), 0);
        // The blank line between the two entries is skipped, so the file gives two rows and not
        // three.
        QCOMPARE(f.table(2)->rowCount(), 2);
        QVERIFY(f.listsMatchRows(2));
        QCOMPARE(f.cell(0, 3, 2), QString(""));
        QCOMPARE(f.cell(0, 5, 2), QString(""));
        // The payload mode field is missing in this line, so no entry of the combo is chosen.
        QCOMPARE(f.combo(0, 2, 2)->currentIndex(), -1);
        QCOMPARE(f.payload(1, 2), (QList<int>{0, 1, 0, 0}));
    }

    void combosReportTheirRows()
    {
        Fixture f("A,x,x,x,t1", {{"t1", sampleFile}});
        console.lines.clear();
        f.combo(3, 1)->setCurrentIndex(2);
        QCOMPARE(infos(), QStringList{"Row# 3 Index# 2"});
        QMetaObject::invokeMethod(f.item(), "on_loadTestButton_clicked");
        QCOMPARE(f.table()->rowCount(), 6);
        QVERIFY(f.listsMatchRows());
        // Load Test inserts its row at index 1 and leaves it bare, without combos or items. The
        // rows below move down by one, and their combos must then report the new row number rather
        // than the one they were created with.
        QCOMPARE(f.combo(1, 1), nullptr);
        QCOMPARE(f.cell(1, 3), QString("<none>"));
        console.lines.clear();
        f.combo(4, 1)->setCurrentIndex(0); // the former row 3
        f.combo(0, 1)->setCurrentIndex(1);
        QCOMPARE(infos(), (QStringList{"Row# 4 Index# 0", "Row# 0 Index# 1"}));
    }

    void payloadModeSwitch()
    {
        Fixture f("A,x,x,x,t1", {{"t1", sampleFile}});
        console.lines.clear();
        f.combo(2, 2)->setCurrentIndex(1);
        QCOMPARE(f.cell(2, 3), QString("-"));
        // Switching to Random changes only the mode. Low and high keep 64 and 1518 although the
        // cell now shows "-".
        QCOMPARE(f.payload(2), (QList<int>{3, 64, 1518, 0}));
        f.combo(2, 2)->setCurrentIndex(0);
        // Switching back does not bring "64:1518" back: the cell starts again at 0, and low
        // follows it.
        QCOMPARE(f.cell(2, 3), QString("0"));
        QCOMPARE(f.table()->item(2, 3)->flags(),
                 Qt::ItemIsEditable | Qt::ItemIsDragEnabled | Qt::ItemIsEnabled);
        // Mode 0 with the low the cell shows; high and increment kept.
        QCOMPARE(f.payload(2), (QList<int>{0, 0, 1518, 0}));
        // The page changed the cell itself here, and that must not run the validation, which would
        // log the cell change.
        QCOMPARE(infos(), QStringList());
        QMetaObject::invokeMethod(f.item(), "on_saveTestButton_clicked");
        // The log was empty before the save, so the index of a line equals its table row.
        QCOMPARE(infos().at(2), QString("Row# 2 Low= 0 High= 1518 Increment= 0 Mode= 0"));
    }

    // Every case types into row 0 of the sample file, which holds payload 64 and wait 10. There is
    // one label for each expected prompt, compared letter for letter, so a changed wording in the
    // page has to be changed here as well.
    void validation_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<QStringList>("labels");   // of the dialogs, in order
        QTest::addColumn<QString>("cell");         // afterwards
        QTest::addColumn<QList<int>>("stored");    // mode low high inc of the column's lists
        const QString again = ".\nPlease enter valid payload length.";
        const QList<int> row0payload{0, 64, 0, 0};
        const QList<int> row0wait{0, 10, 0, 0};
        QTest::newRow("wait 256, then 7") << 4 << "256" << QStringList{"7"}
                                          << QStringList{"'Wait Cycles'must be with in 0 - 255" + again} << "7"
                                          << QList<int>{0, 7, 0, 0};
        // The payload limit is tested on both sides: 65534 is refused and 65533, the highest
        // length allowed, is taken.
        QTest::newRow("payload 65534") << 3 << "65534" << QStringList{"65533"}
                                       << QStringList{"'payload length'must be with in 0 - 65533" + again}
                                       << "65533" << QList<int>{0, 65533, 0, 0};
        QTest::newRow("wait abc") << 4 << "abc" << QStringList{"1"}
                                  << QStringList{"Inavlid decimal number 'Wait Cycles'" + again} << "1"
                                  << QList<int>{0, 1, 0, 0};
        // A typed two-part range gets its increment from its direction: -1 for 10:5 and, in the
        // next case, 1 for 5:10. The file reader leaves it at 0 for the same form.
        QTest::newRow("wait 10:5") << 4 << "10:5" << QStringList() << QStringList() << "10:5"
                                   << QList<int>{1, 10, 5, -1};
        QTest::newRow("payload 5:10") << 3 << "5:10" << QStringList() << QStringList() << "5:10"
                                      << QList<int>{1, 5, 10, 1};
        QTest::newRow("payload 10:0:2:10 (three parts)") << 3 << "0:2:10" << QStringList() << QStringList()
                                                         << "0:2:10" << QList<int>{2, 0, 10, 2};
        QTest::newRow("inc 0") << 3 << "0:0:100" << QStringList{"0:1:100"}
                               << QStringList{"'payload length range inc' cannot be 0.\nPlease enter valid payload length."}
                               << "0:1:100" << QList<int>{2, 0, 100, 1};
        // The answer need not have the form of the refused text: a plain 5 replaces the range, and
        // high and increment go to 0.
        QTest::newRow("inc negative") << 3 << "0:-1:100" << QStringList{"5"}
                                      << QStringList{"For 'range low' less than 'range high', 'range inc' cannot be "
                                                     "negative.\nPlease enter valid payload length"}
                                      << "5" << QList<int>{0, 5, 0, 0};
        // From 100 down to 0 the increment must be negative, so 1 is refused.
        QTest::newRow("inc positive") << 3 << "100:1:0" << QStringList{"5"}
                                      << QStringList{"For 'range low' greater than 'range high', 'range inc' cannot "
                                                     "be positive.\nPlease enter valid payload length"}
                                      << "5" << QList<int>{0, 5, 0, 0};
        // The step of 200 is wider than the distance of 100 between low and high.
        QTest::newRow("inc too wide") << 3 << "0:200:100" << QStringList{"5"}
                                      << QStringList{"'payload length range inc' must lie within low-high range.\n"
                                                     "Please enter valid payload length"}
                                      << "5" << QList<int>{0, 5, 0, 0};
        // A low value out of range has one label in a three-part text and another in a two-part
        // text, so each form has its own case.
        QTest::newRow("three-part low name") << 4 << "300:2:3" << QStringList{"3"}
                                             << QStringList{"'Wait Cycles' rane lowmust be with in 0 - 255" + again}
                                             << "3" << QList<int>{0, 3, 0, 0};
        QTest::newRow("two-part low name") << 4 << "300:3" << QStringList{"3"}
                                           << QStringList{"'Wait Cycles' range lowmust be with in 0 - 255" + again}
                                           << "3" << QList<int>{0, 3, 0, 0};
        QTest::newRow("high name") << 4 << "3:300" << QStringList{"3"}
                                   << QStringList{"'Wait Cycles' range highmust be with in 0 - 255" + again} << "3"
                                   << QList<int>{0, 3, 0, 0};
        // An answer equal to the text already in the cell makes no change signal, so asking again
        // cannot depend on that signal alone. Two empty answers and then 8 make three prompts.
        QTest::newRow("empty wait, blank and unchanged answers asked again")
            << 4 << "" << QStringList{"", "", "8"}
            << QStringList{"Wait cycles cannot be left empty. Please enter valid wait cycles",
                           "Wait cycles cannot be left empty. Please enter valid wait cycles",
                           "Wait cycles cannot be left empty. Please enter valid wait cycles"}
            << "8" << QList<int>{0, 8, 0, 0};
        QTest::newRow("empty payload") << 3 << "" << QStringList{"9"}
                                       << QStringList{"Payload length cannot be left blank. Please enter valid payload "
                                                      "length"}
                                       << "9" << QList<int>{0, 9, 0, 0};
        // A text of four parts is neither asked about nor stored: the cell shows it while the
        // lists keep the loaded wait value of 10.
        QTest::newRow("four parts left alone") << 4 << "1:2:3:4" << QStringList() << QStringList() << "1:2:3:4"
                                               << row0wait;
        QTest::newRow("wrong answer asked again")
            << 4 << "256" << QStringList{"300", "2"}
            << QStringList{"'Wait Cycles'must be with in 0 - 255" + again,
                           "'Wait Cycles'must be with in 0 - 255" + again}
            << "2" << QList<int>{0, 2, 0, 0};
        QTest::newRow("cancel restores the loaded text") << 4 << "256" << QStringList{cancel}
                                                         << QStringList{"'Wait Cycles'must be with in 0 - 255" + again}
                                                         << "10" << row0wait;
        // The refused 70000 never becomes the value to return to. After the cancel the cell goes
        // back to 64, the last text that passed.
        QTest::newRow("cancel after an answer restores the last accepted")
            << 3 << "abc" << QStringList{"70000", cancel}
            << QStringList{"Inavlid decimal number 'payload length'" + again,
                           "'payload length'must be with in 0 - 65533" + again}
            << "64" << row0payload;
    }
    void validation()
    {
        QFETCH(int, column);
        QFETCH(QString, text);
        QFETCH(QStringList, answers);
        Fixture f("A,x,x,x,t1", {{"t1", sampleFile}});
        console.lines.clear();
        // The queue must be filled before edit(), which returns only after the last prompt. The
        // local list hides the member of the same name, hence this->.
        this->answers = answers;
        f.edit(0, column, text);
        QStringList labels;
        for (const auto& r : asked) {
            QCOMPARE(r.title, QString("Error: Inavlid payload length"));
            QCOMPARE(r.parent, f.item());
            labels << r.label;
        }
        QTEST(labels, "labels");
        QTEST(f.cell(0, column), "cell");
        QTEST(column == 3 ? f.payload(0) : f.wait(0), "stored");
        // A leftover answer would mean that the page asked fewer times than the case expects.
        QVERIFY(this->answers.isEmpty());
        QVERIFY(f.listsMatchRows());
        // Each check echoes the cell change and the function name.
        const QString echo = column == 3 ? "validatePayloadLength" : "validateWaitCycles";
        // Only the first two lines are compared, because a prompted answer is checked in turn and
        // may log more.
        QCOMPARE(infos().mid(0, 2), (QStringList{QString("on_mainRegressionTable_cellChanged Row# 0 Column# %1").arg(column), echo}));
    }

    void dialogOffersTheOldText()
    {
        Fixture f("A,x,x,x,t1", {{"t1", sampleFile}});
        answers = QStringList{"3"};
        f.edit(0, 4, "1:999");
        QCOMPARE(asked.size(), 1);
        // The prompt starts from the text just refused, not from the loaded 10, so the user can
        // correct what was typed.
        QCOMPARE(asked.first().text, QString("1:999"));
    }

    void testDuration()
    {
        Fixture f("A,x,x,x,t1", {{"t1", sampleFile}});
        console.lines.clear();
        // Larger than a signed 32-bit int can hold (2147483647) but within an unsigned one, so the
        // duration must stay unsigned all the way into its list.
        f.edit(0, 5, "4000000000");
        QCOMPARE(f.item()->testDurationList.at(0), 4000000000u);
        QCOMPARE(infos(), QStringList{"on_mainRegressionTable_cellChanged Row# 0 Column# 5"});
        // All three fail to read as an unsigned number and share one label. Each is prompted once,
        // and the answer reaches both the cell and the list.
        for (const QString bad : {"abc", "-1", ""}) {
            asked.clear();
            answers = QStringList{"12"};
            f.edit(0, 5, bad);
            QCOMPARE(asked.size(), 1);
            QCOMPARE(asked.first().label, QString("Test duration cannot be left empty. Please enter valid wait cycles"));
            QCOMPARE(f.cell(0, 5), QString("12"));
            QCOMPARE(f.item()->testDurationList.at(0), 12u);
        }
        answers = QStringList{cancel};
        f.edit(0, 5, "x");
        // Cancel returns to 12, the last accepted duration, and not to the 100 loaded from the
        // file.
        QCOMPARE(f.cell(0, 5), QString("12"));
        QCOMPARE(f.item()->testDurationList.at(0), 12u);
        console.lines.clear();
        f.edit(0, 0, "note");
        // Column 0 logs the change but has no check behind it, so no function name follows.
        QCOMPARE(infos(), QStringList{"on_mainRegressionTable_cellChanged Row# 0 Column# 0"});
    }

    void loadThenSaveAndEditBelow()
    {
        Fixture f("A,x,x,x,t1", {{"t1", sampleFile}});
        QMetaObject::invokeMethod(f.item(), "on_loadTestButton_clicked");
        QVERIFY(f.listsMatchRows());
        console.lines.clear();
        QMetaObject::invokeMethod(f.item(), "on_saveTestButton_clicked");
        // The added row appears as row 1 with zeros, and the file's rows 1 to 4 are now 2 to 5
        // with their values moved along: 64 and 1518, once in row 2, are in row 3.
        QCOMPARE(infos(), (QStringList{"Row# 0 Low= 64 High= 0 Increment= 0 Mode= 0",
                                       "Row# 1 Low= 0 High= 0 Increment= 0 Mode= 0",
                                       "Row# 2 Low= 0 High= 0 Increment= 0 Mode= 3",
                                       "Row# 3 Low= 64 High= 1518 Increment= 0 Mode= 1",
                                       "Row# 4 Low= 5 High= 10 Increment= 0 Mode= 1",
                                       "Row# 5 Low= 9 High= 0 Increment= 0 Mode= 0"}));
        // An edit below the new row lands on its own row's entries.
        f.edit(4, 3, "6:1:12");
        QCOMPARE(f.payload(4), (QList<int>{2, 6, 12, 1}));
        // The row above keeps its range, which shows that the edit went to index 4 and not one
        // beside it.
        QCOMPARE(f.payload(3), (QList<int>{1, 64, 1518, 0}));
        // The new row itself takes edits.
        f.edit(1, 4, "20");
        QCOMPARE(f.wait(1), (QList<int>{0, 20, 0, 0}));
        QCOMPARE(f.wait(2), (QList<int>{0, 10, 0, 0}));
        // A table without rows stays without rows.
        Fixture empty("A");
        QMetaObject::invokeMethod(empty.item(), "on_loadTestButton_clicked");
        QCOMPARE(empty.table()->rowCount(), 0);
        QVERIFY(empty.listsMatchRows());
    }

    // Four tables on a small page: each shows its whole header texts and five
    // rows; the page scrolls rather than squeezing them.
    void tablesStayReadable()
    {
        Fixture f("A,x,x,x,t1\nB,x,x,x,t1\nC,x,x,x,t1\nD,x,x,x,t1", {{"t1", sampleFile}});
        f.stack.resize(800, 400);
        f.stack.show();
        // Column widths and viewport heights are settled only once the window is laid out, so the
        // test waits before it measures.
        QVERIFY(QTest::qWaitForWindowExposed(&f.stack));
        QApplication::processEvents();
        for (int i = 0; i < 4; ++i) {
            QTableWidget* t = f.table(i);
            const QString mode = t->horizontalHeaderItem(2)->text();
            QVERIFY2(t->columnWidth(2) > t->horizontalHeader()->fontMetrics().horizontalAdvance(mode),
                     qPrintable(QString::number(t->columnWidth(2))));
            // The lower edge of row 4, the fifth row, must lie inside the viewport, so all five
            // rows are seen without scrolling the table.
            QVERIFY2(t->viewport()->height() >= t->rowViewportPosition(4) + t->rowHeight(4),
                     qPrintable(QString("table %1: viewport %2").arg(i).arg(t->viewport()->height())));
        }
    }

    // A selected cell turns its column's header bold: every header, the empty
    // table's too, still fits whole then.
    void headersFitInBold()
    {
        Fixture f("A,x,x,x,t1\nB", {{"t1", sampleFile}});
        f.stack.resize(1000, 600);
        f.stack.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.stack));
        for (int i = 0; i < 2; ++i) {
            QTableWidget* t = f.table(i);
            QHeaderView* header = t->horizontalHeader();
            QVERIFY(header->highlightSections());
            // The sections highlight on selection, so the width needed is measured with the bold
            // font, with the style's header margin added on both sides.
            QFont bold = header->font();
            bold.setBold(true);
            const int margins = 2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
            for (int c = 0; c < t->columnCount(); ++c) {
                // The empty table has no cell to select, so for it only the section width is
                // checked.
                if (t->rowCount())
                    t->setCurrentCell(0, c);
                const QString text = t->horizontalHeaderItem(c)->text();
                const int needed = QFontMetrics(bold).horizontalAdvance(text) + margins;
                QVERIFY2(header->sectionSize(c) >= needed,
                         qPrintable(QString("table %1, \"%2\": %3 < %4").arg(i).arg(text)
                                        .arg(header->sectionSize(c)).arg(needed)));
            }
        }
    }

    // Typed through the table's own editor, into a loaded cell and into the
    // cells of a row that Load Test added: every value cell stays centred.
    void editedCellsKeepTheCentring()
    {
        Fixture f("A,x,x,x,t1", {{"t1", sampleFile}});
        f.stack.resize(1000, 600);
        f.stack.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.stack));
        QTableWidget* t = f.table();
        // The alignment of a cell loaded from the file is the reference that each edited cell is
        // compared with below.
        const QVariant loaded = t->item(0, 3)->data(Qt::TextAlignmentRole);
        QCOMPARE(loaded.toInt(), int(Qt::AlignHCenter | Qt::AlignVCenter));
        QMetaObject::invokeMethod(f.item(), "on_loadTestButton_clicked");
        // Each point is (column, row), so {4, 0} is the wait cell of row 0. Row 1 is the one just
        // added; its cells have no items, so the table has to create them on commit, and those
        // must be centred too.
        const QList<QPair<QPoint, QString>> edits{
            {{4, 0}, "20"}, {{3, 1}, "128"}, {{4, 1}, "1:2:9"}, {{5, 1}, "300"}};
        for (const auto& e : edits) {
            const int column = e.first.x();
            const int row = e.first.y();
            t->setCurrentCell(row, column);
            t->edit(t->model()->index(row, column));
            auto* editor = t->viewport()->findChild<QLineEdit*>();
            QVERIFY2(editor, qPrintable(QString("no editor at %1,%2").arg(row).arg(column)));
            editor->selectAll();
            QTest::keyClicks(editor, e.second);
            QTest::keyClick(editor, Qt::Key_Return); // commits through a queued call
            QTRY_COMPARE(f.cell(row, column), e.second);
            QCOMPARE(t->item(row, column)->data(Qt::TextAlignmentRole), loaded);
        }
        QCOMPARE(f.wait(1), (QList<int>{2, 1, 9, 2}));
        // All four texts are valid, so nothing was asked. The 300 goes into the duration column,
        // where the wait limit of 255 does not apply.
        QVERIFY(asked.isEmpty());
    }
};

QTEST_MAIN(TestEthernetRegression)
#include "tst_ethernetregression.moc"
