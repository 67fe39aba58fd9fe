// The monitoring page against the simulated board: selection, the sampling
// tick, port loss, write-only fields, read errors and formulas.
#include "lineplotitem.h"
#include "monitoring.h"
#include "monitoringpageitem.h"
#include "pagefixture.h"
#include "plot.h"

#include "FpgaLibsHost.h"
#include "FpgaLibsRegister.h"
#include "board_sim_client.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QTableWidget>
#include <QTimer>
#include <QtTest>

#include <QToolButton>

#include <qwt_plot_curve.h>

using namespace FpgaLibs;

namespace {

// Each line holds a name, a flag and an optional formula in which <A> stands for the reading of
// register A. Nine of the twelve lines become rows: OFF has flag 0, X has no flag and ON2 has flag
// 2, and all three are dropped. B ends in an empty formula, which counts as none.
const char* list1 =
    "A,1\n"
    "B,1,\n"
    "HI,1\n"
    "WO,1\n"
    "ERR,1\n"
    "SUM,1,<A>+<B>\n"
    "HEX,1,(<B>).toString(16)\n"
    "BAD,1,<A>+nope\n"
    "OFF,0\n"
    "X\n"
    "ON2,2\n"
    "CONST,1,6*7";

// The enumerators double as table row indexes, so their order must follow the kept lines of list1.
// A line added there with flag 1 needs its enumerator at the same place here.
enum Row { A, B, HI, WO, ERR, SUM, HEX, BAD, CONST };

} // namespace

// The test functions share one simulated board, one console recorder and one clock for the whole
// run. init() rebuilds the library objects, the register map and the link before each function,
// and a Fixture then builds a new page on top of them. Rows are selected through the table and
// sampled by tick(), after which the cells, the plotted series, the frames the board received and
// the console lines are compared.
class TestMonitoring : public QObject
{
    Q_OBJECT

    ConsoleRecorder console;
    std::unique_ptr<BoardSim> sim;
    // Milliseconds handed to the plots as their time. It is not reset between test functions and
    // only grows.
    qint64 nowMs = 0;

    // A page built from package files held in memory, with its item timers stopped. The helpers
    // take a table row first and the item index last, so value(0, 1) is row 0 of the second item.
    struct Fixture : PageWithTree<monitoring>
    {
        explicit Fixture(const QHash<QString, QString>& more = {})
        {
            // The caller's files go in first, so a list1 given by a test survives the check below,
            // while TREE.csv and list2 are overwritten in any case.
            files = more;
            files.insert("MONITORING/TREE.csv", "Board\nBoard:Group1,BLK,list1\nBoard:Group2,BLK,list2");
            if (!files.contains("MONITORING/list1"))
                files.insert("MONITORING/list1", list1);
            // A duplicate name and a name that init() leaves out of the register map; both still
            // have to get a row.
            files.insert("MONITORING/list2", "A,1\nA,1\nMISSING,1");
            build("Monitoring", "MONITORING", &files);
            for (monitoringpageitem* item : page->items)
                item->timer->stop(); // the test ticks itself
        }
        monitoringpageitem* item(int i = 0) const { return page->items.at(i); }
        QTableWidget* table(int i = 0) const { return item(i)->findChild<QTableWidget*>("registertable"); }
        QString value(int row, int i = 0) const { return table(i)->item(row, 1)->text(); }
        // Goes through the name cell in column 0, because the value cells are not selectable.
        void select(int row, bool on = true, int i = 0) const { table(i)->item(row, 0)->setSelected(on); }
        // Null when the plot holds no series of that name.
        LinePlotItem* series(const QString& name, int i = 0) const { return item(i)->plot->series.value(name); }
        // An absent series and a series without points both give an empty vector. A test that must
        // tell them apart has to ask the plot with contains().
        QVector<double> plotted(const QString& name, int i = 0) const
        {
            LinePlotItem* s = series(name, i);
            return s ? s->values : QVector<double>();
        }
    };

    // One sampling step: the clock moves on by the timer's period before the item samples, so
    // successive points lie one second apart.
    void tick(Fixture& f, int i = 0)
    {
        nowMs += 1000;
        // The slot is looked up by name at run time and the result is ignored, so renaming
        // updateGraph would still compile but leave every tick without effect. The direct
        // connection makes the sampling finish before tick() returns.
        QMetaObject::invokeMethod(f.item(i), "updateGraph", Qt::DirectConnection);
    }
    void openLink() { flHost->openUART(sim->portPath(), "115200"); }

private slots:
    void initTestCase()
    {
        Core::setUp();
        console.attach();
        PlotClock::setSource([this] { return nowMs; });
        // The simulator answers reads of address 30 with an error for the whole run; that is the
        // address init() gives to BLK:ERR.
        sim = std::make_unique<BoardSim>(QStringList{"--fault", "err addr=30"});
    }
    // Some tests clear the core or delete the host, so the library objects and the map are created
    // anew for each function.
    void init()
    {
        flCore->clear();
        QVERIFY(flCore->create<Host>());
        QVERIFY(flCore->create<Register>());
        // The second column is the address in hex, which comes back in the simulator's log:
        // reading BLK:A is logged as "r 00000020".
        const char* fields[][5] = {
            {"BLK:A", "20", "31", "0", "R/O"},  {"BLK:B", "24", "7", "0", "R/W"},
            {"BLK:HI", "28", "31", "0", "R/O"}, {"BLK:WO", "2c", "31", "0", "W/O"},
            {"BLK:ERR", "30", "31", "0", "R/O"},
        };
        for (auto& r : fields)
            flRegister->insert(r[0], r[1], r[2], r[3], r[4]);
        // A reads 48 and B reads 15, from which the expected formula results follow: SUM is 63 and
        // HEX is "f". HI has its top bit set to catch a signed conversion.
        sim->setWord(0x20, 0x30);
        sim->setWord(0x24, 0x0f);
        sim->setWord(0x28, 0x80000001);
        openLink();
        // Both logs are emptied after the link is opened, so a test sees just what it causes
        // itself.
        sim->clearFrames();
        console.lines.clear();
    }
    void cleanup()
    {
        // A test may have deleted the host, and the global pointer is null then.
        if (flHost)
            flHost->close();
    }
    // The clock source captures this object, so it must be taken out before the object goes.
    void cleanupTestCase() { PlotClock::setSource({}); }

    void oneItemPerLeafWithItsList()
    {
        Fixture f;
        // The tree has three lines, but "Board" is a parent without a list of its own, which
        // leaves two items.
        QCOMPARE(f.page->items.size(), 2);
        QCOMPARE(f.item(0)->findChild<QLabel*>("Heading")->text().contains("Board:Group1 Monitoring"), true);
        QCOMPARE(f.item(1)->path, QString("BLK"));
        QCOMPARE(f.item(0)->registerNames,
                 (QList<QString>{"A", "B", "HI", "WO", "ERR", "SUM", "HEX", "BAD", "CONST"}));
        // SUM, HEX, BAD and CONST. BAD counts although it cannot be evaluated, since that shows
        // only when it is sampled.
        QCOMPARE(f.item(0)->formulaByName.keys().size(), 4);
        QVERIFY(!f.item(0)->formulaByName.contains("B"));
        QTableWidget* t = f.table();
        QCOMPARE(t->rowCount(), 9);
        QCOMPARE(t->horizontalHeaderItem(0)->text(), QString("REGISTER NAME"));
        QCOMPARE(t->horizontalHeaderItem(1)->text(), QString("VALUE"));
        QCOMPARE(f.value(SUM), QString("---"));
        QVERIFY(t->item(0, 0)->flags() & Qt::ItemIsSelectable);
        QVERIFY(!(t->item(0, 1)->flags() & Qt::ItemIsSelectable));
        // Neither the repeated A nor the unknown MISSING is dropped.
        QCOMPARE(f.table(1)->rowCount(), 3);
    }

    // A and SUM are rows 0 and 5 and are both red, so a colour does not identify one series; the
    // name does.
    void rowsArePlottedInTheirColours()
    {
        Fixture f;
        f.page->show();
        f.select(A);
        f.select(SUM);
        QCOMPARE(f.item()->plot->LineObject("A")->pen().color(), QColor("red"));
        QCOMPARE(f.item()->plot->LineObject("SUM")->pen().color(), QColor("red"));
        // a click toggles a row's selection
        QTableWidget* t = f.table();
        t->show();
        // visualItemRect() gives viewport coordinates, so the click goes to the viewport and not
        // to the table itself.
        QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, t->visualItemRect(t->item(B, 0)).center());
        QVERIFY(f.item()->plot->contains("B"));
        QCOMPARE(f.item()->plot->LineObject("B")->pen().color(), QColor("blue"));
        QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, t->visualItemRect(t->item(B, 0)).center());
        QVERIFY(!f.item()->plot->contains("B"));
        QVERIFY(f.item()->plot->contains("A"));
    }

    // A selection makes the next tick read without showing or plotting anything; the tick after
    // that reads again and uses its own result.
    void firstTickAfterSelectionReadsWithoutPlotting()
    {
        Fixture f;
        tick(f); // nothing selected: nothing happens
        QCOMPARE(sim->frames(), QStringList{});
        f.select(A);
        tick(f);
        QCOMPARE(sim->frames(), QStringList{"r 00000020"});
        QVERIFY(f.plotted("A").isEmpty());
        QCOMPARE(f.value(A), QString("---"));
        // The word changes between the two ticks. Seeing 0x1234 and not 0x30 proves that the value
        // shown was read in the second tick and not kept from the first.
        sim->setWord(0x20, 0x1234);
        tick(f);
        QCOMPARE(f.value(A), QString("0x1234"));
        QCOMPARE(f.plotted("A"), QVector<double>{0x1234});
        QCOMPARE(console.matching("CommandInfo: Register.read").size(), 2); // one echo per register per tick
        QCOMPARE(console.lines.first(), QString("CommandInfo: Register.read(\"BLK:A\");"));

        // selecting another row makes the next tick read only, for every row
        f.select(B);
        tick(f);
        // A still has its single point from before: selecting B held back the whole item for this
        // tick, not just the new row.
        QCOMPARE(f.plotted("A").size(), 1);
        QVERIFY(f.plotted("B").isEmpty());
        tick(f);
        QCOMPARE(f.plotted("A").size(), 2);
        QCOMPARE(f.plotted("B"), QVector<double>{0x0f});
    }

    void readingsAsTheyArePlotted()
    {
        Fixture f;
        for (int row : {A, HI, WO, ERR})
            f.select(row);
        tick(f);
        // Drops the output of the read-only tick, so the counts below belong to a single tick.
        sim->clearFrames();
        console.lines.clear();
        tick(f);
        // unsigned values stay themselves
        QCOMPARE(f.value(HI), QString("0x80000001"));
        // 0x80000001 is 2147483649 unsigned; taken as a signed 32-bit number it would be plotted
        // as -2147483647.
        QCOMPARE(f.plotted("HI"), QVector<double>{2147483649.0});
        // a write-only field is never read: empty reading, plotted as 0
        QCOMPARE(f.value(WO), QString());
        QCOMPARE(f.plotted("WO"), QVector<double>{0});
        QVERIFY(!sim->frames().contains("r 0000002c"));
        QVERIFY(console.lines.contains("Warning: BLK:WO register is write only"));
        // a failed read shows and plots 0, and the error reaches the console
        QCOMPARE(f.value(ERR), QString("0x0"));
        QCOMPARE(f.plotted("ERR"), QVector<double>{0});
        QCOMPARE(console.matching("Error: The data received from host contains following error").size(), 1);
        // A is read in the same tick as the failing register and still gets its value.
        QCOMPARE(f.value(A), QString("0x30"));
    }

    // Columns: the row to select, the text in its cell, the plotted number and the read frames of
    // one tick in sorted order.
    void formulas_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<double>("plotted");
        QTest::addColumn<QStringList>("reads");
        QTest::newRow("number") << int(SUM) << "63" << 63.0 << QStringList{"r 00000020", "r 00000024"};
        // B is 15 and the script returns the text "f". The cell shows the text as it is, while the
        // plot takes it as hexadecimal and gets 15.
        QTest::newRow("hex text") << int(HEX) << "f" << 15.0 << QStringList{"r 00000024"};
        QTest::newRow("no reference") << int(CONST) << "42" << 42.0 << QStringList{};
        // The reference to A is read although the script then fails on the unknown name; the cell
        // shows the error and the plot gets 0.
        QTest::newRow("script error") << int(BAD) << "ReferenceError: Can't find variable: nope" << 0.0
                                      << QStringList{"r 00000020"};
    }
    void formulas()
    {
        QFETCH(int, row);
        QFETCH(QString, shown);
        QFETCH(double, plotted);
        QFETCH(QStringList, reads);
        Fixture f;
        f.select(row);
        tick(f);
        sim->clearFrames();
        tick(f);
        QCOMPARE(f.value(row), shown);
        const QString name = f.table()->item(row, 0)->text();
        QCOMPARE(f.plotted(name), QVector<double>{plotted});
        // the references are read, though no selected row names them
        QStringList frames = sim->frames();
        // Sorted because the test does not fix the order in which the operands are read.
        frames.sort();
        QCOMPARE(frames, reads);
        // deselecting clears the cell through the references; without one it keeps its result
        f.select(row, false);
        QCOMPARE(f.value(row), reads.isEmpty() ? shown : QString("---"));
    }

    // The notice appears on the first tick without a port and is held back until a tick has found
    // the port open again.
    void portLossIsReportedOncePerLoss()
    {
        Fixture f;
        f.select(A);
        tick(f);
        const QString lost = "AppInfo: Communication Port is not Opened!";
        flHost->close();
        for (int i = 0; i < 3; ++i)
            tick(f);
        QCOMPARE(console.matching(lost).size(), 1);
        openLink();
        sim->clearFrames();
        tick(f);
        QCOMPARE(sim->frames(), QStringList{"r 00000020"});
        // The ticks without a port added no point. The one value comes from the tick after
        // reopening, which plots at once because the read-only tick had already passed before the
        // loss.
        QCOMPARE(f.plotted("A").size(), 1);
        flHost->close();
        tick(f);
        tick(f);
        QCOMPARE(console.matching(lost).size(), 2);
        // an idle item says nothing
        Fixture idle;
        QMetaObject::invokeMethod(idle.item(), "updateGraph", Qt::DirectConnection);
        QCOMPARE(console.matching(lost).size(), 2);
    }

    // A is wanted by its own row and by SUM, so it must be read until the last of the two is
    // deselected.
    void aSharedRegisterKeepsBeingReadForTheOtherRow()
    {
        Fixture f;
        f.select(A);
        f.select(SUM);
        tick(f);
        tick(f);
        QCOMPARE(f.value(SUM), QString("63"));
        f.select(SUM, false);
        QCOMPARE(f.value(SUM), QString("---"));
        sim->setWord(0x20, 0x40);
        // Deselecting a row does not bring back a read-only tick: the new 0x40 is shown at once.
        tick(f);
        QCOMPARE(f.value(A), QString("0x40"));
        QCOMPARE(f.plotted("A").last(), 64.0);

        // and the other way round: the formula keeps its operand
        f.select(SUM);
        tick(f);
        f.select(A, false);
        QCOMPARE(f.value(A), QString("---"));
        // 0x50 is 80, and with 15 from B the sum becomes 95, which shows that A is still read
        // after its own row was deselected.
        sim->setWord(0x20, 0x50);
        tick(f);
        QCOMPARE(f.value(SUM), QString("95"));
        QCOMPARE(f.plotted("SUM").last(), 95.0);

        f.select(SUM, false);
        // With the last reader gone, the read list, the reader counts and the selection flag must
        // all be back at their empty state, or later ticks would go on reading.
        QVERIFY(f.item()->registersToRead.isEmpty());
        QVERIFY(f.item()->readerCount.isEmpty());
        QVERIFY(!f.item()->rowsSelected);
    }

    // The plot keeps one series per name, so two rows called A share it, and it may go only when
    // neither row is selected.
    void rowsOfOneNameShareTheirSeries()
    {
        Fixture f;
        QTableWidget* t = f.table(1);
        t->item(1, 0)->setSelected(true); // the second "A"
        QVERIFY(f.item(1)->plot->contains("A"));
        t->item(0, 0)->setSelected(true);
        t->item(1, 0)->setSelected(false);
        QVERIFY(f.item(1)->plot->contains("A")); // the first row still wants it
        tick(f, 1);
        tick(f, 1);
        QCOMPARE(f.value(0, 1), QString("0x30"));
        QCOMPARE(f.plotted("A", 1), QVector<double>{0x30});
    }

    // Hiding an item also drops its selection, its series and its reads. Checking it again shows
    // it empty; the earlier selection does not come back.
    void uncheckingTheTreeRowHidesAndClearsTheItem()
    {
        Fixture f;
        f.page->show();
        f.select(A);
        f.select(SUM);
        tick(f);
        tick(f);
        f.row("Group1")->setCheckState(0, Qt::Unchecked);
        QVERIFY(f.item(0)->isHidden());
        QVERIFY(!f.item(1)->isHidden());
        QVERIFY(f.table()->selectedItems().isEmpty());
        QVERIFY(f.item()->plot->series.isEmpty());
        QVERIFY(f.item()->plottedRegisters.isEmpty());
        QVERIFY(f.item()->registersToRead.isEmpty());
        QCOMPARE(f.value(A), QString("---"));
        // The frames of the earlier ticks are dropped so that the next tick can be seen to send
        // nothing.
        sim->clearFrames();
        tick(f);
        QCOMPARE(sim->frames(), QStringList{});
        f.row("Group1")->setCheckState(0, Qt::Checked);
        QVERIFY(!f.item(0)->isHidden());
        QVERIFY(f.table()->selectedItems().isEmpty());
        // unchecking the parent row hides both
        f.row("Board")->setCheckState(0, Qt::Unchecked);
        QVERIFY(f.item(0)->isHidden() && f.item(1)->isHidden());
    }

    void withoutARegisterMapTheItemSaysSo_data()
    {
        QTest::addColumn<QString>("regfileTree");
        QTest::addColumn<QString>("notice");
        // A null string means that no tree file is put into the package at all.
        QTest::newRow("no folder") << QString()
                                   << "AppInfo: No register map is loaded: the package has no REGFILE folder.";
        // The folder is there but was skipped because it failed to load.
        QTest::newRow("folder failed") << "Top,0,blk.csv"
                                       << "AppInfo: No register map is loaded: the package's register map "
                                          "failed to load; see the console.";
    }
    void withoutARegisterMapTheItemSaysSo()
    {
        QFETCH(QString, regfileTree);
        QFETCH(QString, notice);
        // Replaces the objects made by init() with a host alone, so no register map exists while
        // the port is open.
        flCore->clear();
        QVERIFY(flCore->create<Host>());
        QVERIFY(!flRegister);
        openLink();
        console.lines.clear();
        QHash<QString, QString> package;
        if (!regfileTree.isNull())
            package.insert("REGFILE/TREE.csv", regfileTree);
        Fixture f(package);
        f.select(A);
        tick(f);
        tick(f);
        // The whole console is compared, not just matching lines. Building the page must be
        // silent, and the second tick must not repeat the notice.
        QCOMPARE(console.lines, QStringList{notice});
        QVERIFY(f.plotted("A").isEmpty());
    }


    void neverEndingFormulaIsStoppedOnce()
    {
        const QString loop = "var n = 0; while (true) { n++; }";
        // The loop has no comma, since a comma separates the fields of a list line. SUM sits after
        // it to show that later rows are still evaluated: 48 + 1 is 49.
        Fixture f({{"MONITORING/list1", "A,1\nLOOP,1," + loop + "\nSUM,1,<A>+1"}});
        for (int row = 0; row < 3; ++row)
            f.select(row);
        tick(f); // reads only
        bool served = false;
        // Can fire only if events are processed while the formula runs, because tick() itself does
        // not return to an event loop. 100 ms lies well inside the formula's limit of 500 ms.
        QTimer::singleShot(100, [&] { served = true; });
        QElapsedTimer clock;
        clock.start();
        tick(f);
        QVERIFY2(served, "no events were served while the formula ran");
        // Leaves wide room above the 500 ms limit for slow machines, yet still fails if the
        // formula is not stopped.
        QVERIFY(clock.elapsed() < 3000);
        const QString stopped = "Error: the formula did not end within 500 ms";
        QCOMPARE(f.value(1), stopped);
        QCOMPARE(f.plotted("LOOP"), QVector<double>{0});
        // the item goes on with its other rows
        QCOMPARE(f.value(0), QString("0x30"));
        QCOMPARE(f.value(2), QString("49"));
        tick(f);
        QCOMPARE(f.value(1), stopped);
        QCOMPARE(f.plotted("SUM"), (QVector<double>{49, 49}));
        // LOOP stays selected through two evaluating ticks, but the console gets its message once;
        // the cell keeps showing the text.
        QCOMPARE(console.matching("AppError"),
                 QStringList{"AppError: The formula \"" + loop
                             + "\" of the row \"LOOP\" did not end within 500 ms and was stopped"});
    }

    void scriptsCannotDeleteTheLibraryObjects_data()
    {
        QTest::addColumn<QString>("command");
        QTest::newRow("Register") << "Register.deleteLater();";
        QTest::newRow("Host") << "Host.deleteLater();";
    }
    void scriptsCannotDeleteTheLibraryObjects()
    {
        QFETCH(QString, command);
        // Publishing makes both objects reachable from scripts under the names that the commands
        // use.
        flCore->publish(flHost);
        flCore->publish(flRegister);
        Register* const reg = flRegister;
        Host* const host = flHost;
        try {
            flCore->evaluate(command, QStringLiteral("<console>"));
        } catch (const Message&) {
            // refused: the slot is not there for scripts
        }
        // A deferred deletion waits for the event loop, which does not run here. Delivering it by
        // hand makes a deletion that did get scheduled happen now, so that the pointer checks
        // would notice it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(flRegister, reg);
        QCOMPARE(flHost, host);
        Fixture f;
        f.select(A);
        tick(f);
        sim->clearFrames();
        tick(f);
        QCOMPARE(f.value(A), QString("0x30"));
        QCOMPARE(sim->frames(), QStringList{"r 00000020"});

        // Deleted by any other path, an object takes its global pointer with it.
        host->deleteLater();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!flHost);
        QCOMPARE(flRegister, reg);
        sim->clearFrames();
        tick(f);
        QCOMPARE(sim->frames(), QStringList{"r 00000020"});
    }

    // Values, curves and zoom steps change what an item shows, and none of that may move or resize
    // the item, its table or its plot.
    void itemsKeepTheirPlaceWhileThePlotChanges()
    {
        // A page shorter than its items, so they sit at their smallest size.
        Fixture f;
        f.stack.resize(1000, 400);
        f.stack.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.stack));
        // Lets pending layout work finish, in two passes because handling one event can post
        // another, then returns six rectangles, three for each item.
        auto layout = [&] {
            QCoreApplication::processEvents();
            QCoreApplication::processEvents();
            QList<QRect> rects;
            for (int i = 0; i < 2; ++i)
                rects << f.item(i)->geometry() << f.table(i)->geometry() << f.item(i)->plot->geometry();
            return rects;
        };
        const QList<QRect> start = layout();
        // The second round repeats the steps on a plot whose series have been added and removed
        // once.
        for (int round = 0; round < 2; ++round) {
            f.select(A);
            f.select(SUM);
            QCOMPARE(layout(), start);
            for (int k = 0; k < 3; ++k) {
                tick(f);
                QCOMPARE(layout(), start);
            }
            f.item()->plot->zoomInButton->click();
            QCOMPARE(layout(), start);
            f.select(A, false);
            f.select(SUM, false);
            QCOMPARE(layout(), start);
            f.item()->plot->zoomOutButton->click();
            QCOMPARE(layout(), start);
        }
    }

    void eachItemSamplesWithItsOwnSecondTimer()
    {
        Fixture f;
        for (monitoringpageitem* item : f.page->items) {
            QVERIFY(item->timer->interval() == 1000);
            QVERIFY(!item->timer->isSingleShot());
        }
        // The fixture stops its timers, so an item made without it is needed to see that sampling
        // starts on construction.
        monitoringpageitem fresh;
        QVERIFY(fresh.timer->isActive());
        QCOMPARE(fresh.timer->interval(), 1000);
    }
};

// The class with Q_OBJECT is declared in this source file, so the generated moc code has to be
// included after it.
QTEST_MAIN(TestMonitoring)
#include "tst_monitoring.moc"
