// Main window: package reader, menu of packages, loading, reload, help lines,
// failing packages, with the real Core, Register and Host.
#include "console.h"
#include "featurefolders.h"
#include "featuretree.h"
#include "packageformat.h"
#include "recordingpage.h"
#include "workbenchwindow.h"

#include "FpgaLibsCore.h"
#include "FpgaLibsRegister.h"

#include <QLayout>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScriptEngine>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <memory>

using namespace FpgaLibs;
using Files = QHash<QString, QString>;

namespace {

// The expected display order: everyFolderInOrder compares the window's pages with titles by
// position, so entry i here and entry i of titles belong together and must be moved together.
const QStringList folders{"HOSTINTERFACE", "REGFILE", "I2C", "MDIO", "MONITORING",
                          "XCVR_DRP", "ETHERNET_TESTER", "ETHERNET_REGRESSION", "FUP"};
// A doubled ampersand is Qt's escape for a plain & on a button. text() returns it still doubled,
// so it has to be doubled here for the comparison in treeTitles() to match.
const QStringList titles{"Host Interface", "Config && Stats", "I2C", "MDIO", "Monitoring",
                         "XCVR DRP", "Ethernet Tester", "Ethernet Regression", "FUP"};

// A small register package with one map row. The base addresses add up along the path in
// hexadecimal: 1000 for Top, 200 for Eth, 10 for Regs and 4 for CTRL give 1214, with the leading 1
// of "1:1000" kept, hence the "1:1214" that regfileOnlyPackage expects.
const PackageFormat::FileList regfileExample{
    {"REGFILE/TREE.csv", "Top,1:1000\nTop:Eth,200\nTop:Eth:Regs,10,eth_regs.csv"},
    {"REGFILE/eth_regs.csv", "4,CTRL,7,0,00,R/W"}};

// Register map size seen by each REGFILE page when its tree hands it the rows.
int registersAtInitializer = -1;

// Stands in for the REGFILE page and notes how full the register map is at the moment the tree
// calls it. This lets a test check the order of loading, which the finished window no longer
// shows.
class RegfileProbePage : public RecordingPage
{
public:
    void FeaturePage_Initializer(QTreeWidget* tree) override
    {
        // Read before the base class runs. The variable lives outside the page because the window
        // creates the page itself, and a test that reads it sets it to -1 first, so -1 means the
        // initializer never ran.
        registersAtInitializer = Register::infoStoreByName.size();
        RecordingPage::FeaturePage_Initializer(tree);
    }
};

} // namespace

class TestWorkbenchWindow : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    // The kits as they were before the override, kept so that everyFolderInOrder can still check
    // which folders have a real page and a real library object.
    QHash<QString, FeatureFolderKit> realKits;

    QString path(const QString& name) const { return dir->filePath(name); }
    // The QVERIFY in here returns from this helper only. The test that called it is marked as
    // failed but runs on.
    void put(const QString& name, const QByteArray& bytes)
    {
        // The local QFile closes at the end of the helper, which flushes the bytes before a window
        // or a tool opens the same file.
        QFile f(path(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // Writes the package with the key the application itself uses, so the window can read it.
    // unreadablePackagesAreReported bypasses this helper to get a package written with another
    // key.
    void putPackage(const QString& name, const PackageFormat::FileList& files)
    {
        put(name, PackageFormat::write(files, PackageFormat::packageKey()));
    }
    // Gives the load menu as texts, with "-" for a separator, so that entries and their order can
    // be compared in one go. The menu is looked up anew at each call.
    static QStringList menu(WorkbenchWindow& w)
    {
        QStringList out;
        for (QAction* a : w.findChild<QMenu*>("menuConfigurationLoad")->actions())
            out << (a->isSeparator() ? QString("-") : a->text());
        return out;
    }
    // Returns null if no entry has exactly this text. The tests trigger the result without a
    // check, so the name passed in must be one the menu shows.
    static QAction* action(WorkbenchWindow& w, const QString& text)
    {
        for (QAction* a : w.findChild<QMenu*>("menuConfigurationLoad")->actions())
            if (a->text() == text)
                return a;
        return nullptr;
    }
    // Empty lines are kept as empty strings, which the help text tests rely on. A console without
    // text gives a list with one empty string, so first() and last() can be used on it.
    static QStringList console(WorkbenchWindow& w)
    {
        return w.consoleWidget()->findChild<QPlainTextEdit*>("ConsoleBox")->toPlainText().split('\n');
    }
    // Uses typeof because it yields "undefined" for a name that does not exist, where naming the
    // variable directly would raise a script error.
    static QString global(const char* name)
    {
        return flCore->engine->evaluate(QString("typeof ") + name).toString();
    }
    static QStringList treeTitles(WorkbenchWindow& w)
    {
        QStringList out;
        for (FeatureTree* t : w.featureTrees())
            out << t->findChild<QPushButton*>("HeaderTree")->text();
        return out;
    }

private slots:
    // Qt Test calls this once before the first test. realPagesLoad calls it again to put the
    // recording pages back after it has worked with the real ones.
    void initTestCase()
    {
        Core::setUp();
        // Recording pages in place of the real ones; the library objects stay real.
        for (const QString& folder : folders) {
            FeatureFolderKit kit = featureFolderKit(folder);
            realKits.insert(folder, kit);
            // The folder is captured by value because the window calls this function long after
            // the loop variable is gone.
            kit.makePage = [folder](PackageFiles*) -> FeaturePage* {
                if (folder == "REGFILE")
                    return new RegfileProbePage;
                return new RecordingPage;
            };
            // Drops the extra widget for each folder, then gives REGFILE a plain one named
            // "filter", which regfileOnlyPackage looks for inside the tree.
            kit.makeExtra = nullptr;
            if (folder == "REGFILE")
                kit.makeExtra = [](FeaturePage* page) {
                    auto* extra = new QWidget(page);
                    extra->setObjectName("filter");
                    return extra;
                };
            overrideFeatureFolderKit(folder, kit);
        }
    }
    // Runs before each test function and before each row of a data-driven one, so no row sees the
    // packages of another.
    void init()
    {
        dir.reset(new QTemporaryDir);
        QVERIFY(dir->isValid());
        // Tests pass bare names such as "p.bin" to the window, and these resolve against the
        // current directory. The program directory is set to the same place, before a window is
        // built.
        QDir::setCurrent(dir->path());
        WorkbenchWindow::setProgramDirectory(dir->path());
    }

    void decrypt_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("result");
        QTest::newRow("empty key") << QByteArray("plain") << QByteArray() << QByteArray("plain");
        QTest::newRow("empty data") << QByteArray() << QByteArray("k") << QByteArray();
        // Each byte is combined with the key byte at its position by exclusive or: 01 with 10
        // gives 11, 02 with 20 gives 22. The third key byte is not used.
        QTest::newRow("key longer than data")
            << QByteArray("\x01\x02", 2) << QByteArray("\x10\x20\x30") << QByteArray("\x11\x22");
        // Zero bytes come out as the key itself, which makes the wrap visible: five bytes with
        // "ab" give "ababa". The length is passed because a QByteArray built from a bare literal
        // would end at the first zero.
        QTest::newRow("key repeats")
            << QByteArray("\x00\x00\x00\x00\x00", 5) << QByteArray("ab") << QByteArray("ababa");
    }
    void decrypt()
    {
        QFETCH(QByteArray, data);
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, result);
        WorkbenchWindow w;
        QByteArray out;
        // Called by name through the meta-object system. invokeMethod returns false when no method
        // with this signature is found, so the QVERIFY also catches a renamed or changed method.
        QVERIFY(QMetaObject::invokeMethod(&w, "decrypt", Q_RETURN_ARG(QByteArray, out),
                                          Q_ARG(QByteArray, data), Q_ARG(QByteArray, key)));
        QCOMPARE(out, result);
    }

    // A record is a name line, one line that is dropped, the content lines and a line holding the
    // marker. Content lines are joined by a line feed with none at the end, so "r1" and "r2"
    // become "r1\nr2".
    void parseInputFile_data()
    {
        QTest::addColumn<QByteArray>("plain");
        QTest::addColumn<Files>("files");
        QTest::newRow("worked example")
            << QByteArray("A/TREE.csv\nx\nr1\nr2\nEndofFile\nB/f\ny\ns1\nEndofFile\n")
            << Files{{"A/TREE.csv", "r1\nr2"}, {"B/f", "s1"}};
        QTest::newRow("empty file") << QByteArray() << Files{};
        QTest::newRow("no marker") << QByteArray("A\nx\nr1\n") << Files{};
        // A record counts only once its marker has been seen. B has a name and content but no
        // marker, so it does not reach the table.
        QTest::newRow("one marker") << QByteArray("A\nx\nr1\nEndofFile\nB\ny\ns\n") << Files{{"A", "r1"}};
        QTest::newRow("name only") << QByteArray("N\nx\nEndofFile") << Files{{"N", ""}};
        // The marker is found anywhere in a line, and the whole line is then lost: "r2" in front
        // of it does not become content.
        QTest::newRow("marker line drops its text")
            << QByteArray("A\nx\nr1\nr2EndofFile\n") << Files{{"A", "r1"}};
        QTest::newRow("rest of marker line ignored")
            << QByteArray("A\nx\nr\nEndofFile trailing\nB\ny\ns\nEndofFile")
            << Files{{"A", "r"}, {"B", "s"}};
        QTest::newRow("later file replaces earlier")
            << QByteArray("A\nx\n1\nEndofFile\nA\nx\n2\nEndofFile\n") << Files{{"A", "2"}};
        // The explicit length keeps the bytes behind the zero in the input, so it is the parser
        // and not the QByteArray constructor that ends the text there.
        QTest::newRow("zero byte ends the text")
            << QByteArray("A\nx\nr1\nEndofFile\n\0B\ny\ns\nEndofFile\n", 35) << Files{{"A", "r1"}};
        // Lines are split at the line feed alone, so the carriage return stays in the content and
        // also in the file name, which becomes part of the lookup key.
        QTest::newRow("carriage returns stay")
            << QByteArray("R/TREE.csv\r\nx\r\nr\r\nEndofFile\n") << Files{{"R/TREE.csv\r", "r\r"}};
        QTest::newRow("utf-8") << QByteArray("\xc3\x84/f\nx\n\xc2\xb5\nEndofFile\n")
                               << Files{{QString::fromUtf8("\xc3\x84/f"), QString::fromUtf8("\xc2\xb5")}};
    }
    void parseInputFile()
    {
        QFETCH(QByteArray, plain);
        QFETCH(Files, files);
        WorkbenchWindow w; // no package in the directory: empty table
        QVERIFY(w.packageFiles().isEmpty());
        // Written after the window exists and under a name without the .dat ending, so that the
        // table compared below comes from the parseInputFile call and not from loading at
        // start-up.
        put("p.bin", PackageFormat::cipher(plain, PackageFormat::packageKey()));
        QVERIFY(QMetaObject::invokeMethod(&w, "parseInputFile", Q_ARG(QString, "p.bin")));
        QCOMPARE(w.packageFiles(), files);
    }

    void packageToolRoundTrip()
    {
#ifndef PACKAGE_TOOL
        QSKIP("package_tool is not part of this build");
#else
        // The contents cover what a text format could lose: a name with a blank, non-ASCII text,
        // an empty line in the middle and a file with nothing in it.
        const Files files{{"REGFILE/TREE.csv", "Top,1:1000\nTop:Eth,200\nTop:Eth:Regs,10,eth_regs.csv"},
                          {"REGFILE/eth_regs.csv", "4,CTRL,7,0,00,R/W\n8,STAT,31,0,0,R/O"},
                          {"HOSTINTERFACE/TREE.csv", "UART\nPCIE"},
                          {"MONITORING/list one.csv", QString::fromUtf8("\xc2\xb5 line\n\nlast")},
                          {"help/empty.txt", ""}};
        QTemporaryDir src;
        for (auto it = files.begin(); it != files.end(); ++it) {
            QDir().mkpath(QFileInfo(src.filePath(it.key())).path());
            QFile f(src.filePath(it.key()));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(it.value().toUtf8());
        }
        QProcess tool;
        tool.start(PACKAGE_TOOL, {"build", src.path(), path("tool.dat")});
        QVERIFY(tool.waitForFinished(10000));
        QVERIFY2(tool.exitCode() == 0, tool.readAllStandardError().constData());
        WorkbenchWindow w; // loads tool.dat at start-up
        QCOMPARE(w.packageFiles(), files);
#endif
    }

    void menuListsAndLoadsFirst()
    {
        putPackage("b.dat", {{"B/x", "b"}});
        putPackage("A.dat", {{"A/x", "a"}});
        putPackage("c.DAT", {{"C/x", "c"}});
        putPackage("x.tar.dat", {{"X/x", "x"}});
        putPackage(".hidden.dat", {{"H/x", "h"}});
        QDir(dir->path()).mkdir("folder.dat");
        WorkbenchWindow w;
        // Names are taken by their exact ending, so "c.DAT" is left out, as are the hidden file
        // and the directory that ends in .dat. A name with two dots stays in.
        QCOMPARE(menu(w), (QStringList{"Refresh", "-", "A.dat", "b.dat", "x.tar.dat"}));
        QCOMPARE(w.packageFiles(), (Files{{"A/x", "a"}}));
        // Compared with the canonical path because the temporary directory may be reached through
        // a symbolic link. Loading must leave the current directory where it was.
        QCOMPARE(QDir::currentPath(), QDir(dir->path()).canonicalPath());
        QVERIFY(w.findChild<QStatusBar*>("statusBar")->isHidden());
        QCOMPARE(w.windowTitle(), QString("Zarvo Application"));
    }

    void noPackage()
    {
        WorkbenchWindow w;
        QCOMPARE(menu(w), (QStringList{"Refresh", "-"}));
        // Two separate steps report here: the search for packages, and then the attempt to load
        // the first menu entry. A later Refresh repeats only the search, hence the single message
        // after its own line below.
        QCOMPARE(console(w), (QStringList{"# dat file not found", "# No Action found in menu"}));
        QVERIFY(w.featurePages().isEmpty());
        QCOMPARE(w.findChild<QStackedWidget*>("stackedWidget")->currentIndex(), -1);
        action(w, "Refresh")->trigger();
        QCOMPARE(console(w).mid(2), (QStringList{"# Refresh Button Clicked", "# dat file not found"}));
    }

    void refreshKeepsLoadedPackage()
    {
        putPackage("a.dat", regfileExample);
        WorkbenchWindow w;
        // value(0) yields null for an empty list, so a missing page fails the QVERIFY instead of
        // stopping the program. The QPointer turns null if Refresh deletes the page.
        QPointer<FeaturePage> page = w.featurePages().value(0);
        QVERIFY(page);
        putPackage("b.dat", {{"B/x", "b"}});
        action(w, "Refresh")->trigger();
        QCOMPARE(menu(w), (QStringList{"Refresh", "-", "a.dat", "b.dat"}));
        QCOMPARE(console(w).last(), QString("# Refresh Button Clicked"));
        QVERIFY(page);
        QCOMPARE(w.packageFiles().value("REGFILE/eth_regs.csv"), QString("4,CTRL,7,0,00,R/W"));
        QVERIFY(flRegister);
    }

    void regfileOnlyPackage()
    {
        putPackage("a.dat", regfileExample);
        // Reset because an earlier test may have left its own count in the variable.
        registersAtInitializer = -1;
        WorkbenchWindow w;
        QCOMPARE(w.featurePages().size(), 1);
        QCOMPARE(treeTitles(w), QStringList{"Config && Stats"});
        FeatureTree* tree = w.featureTrees().first();
        QCOMPARE(tree->findChild<QVBoxLayout*>("verticalLayout")->count(), 3);
        QVERIFY(tree->findChild<QWidget*>("filter"));
        QCOMPARE(global("Register"), QString("object"));
        QCOMPARE(global("Host"), QString("undefined"));
        QVERIFY(flRegister);
        QCOMPARE(flRegister->level, 0);
        QVERIFY(!flHost);
        // The map is filled before the tree hands the page its rows.
        QCOMPARE(registersAtInitializer, 1);
        RegisterInfo* field = Register::infoStoreByName.value("Top:Eth:Regs:CTRL");
        QVERIFY(field);
        QCOMPARE(field->address, QString("1:1214"));
        auto* page = static_cast<RecordingPage*>(w.featurePages().first());
        // The three rows of TREE.csv, counted with their nested levels.
        QCOMPARE(page->initializerRows, 3);
        QCOMPARE(page->calls.size(), 2); // initializer, then the one top-level row
        QCOMPARE(w.findChild<QStackedWidget*>("stackedWidget")->currentIndex(), 0);
        QVERIFY(tree->findChild<QPushButton*>("HeaderTree")->isChecked());
    }

    void regressionOnlyPackageHasNoObject()
    {
        putPackage("r.dat", {{"ETHERNET_REGRESSION/TREE.csv", "Suite,,,,,tests.csv"}});
        WorkbenchWindow w;
        QCOMPARE(treeTitles(w), QStringList{"Ethernet Regression"});
        QCOMPARE(w.featurePages().size(), 1);
        // The search is limited to direct children because library objects can own inner ones, as
        // I2C owns a Register. An empty result shows that the folder created no library object.
        QVERIFY(flCore->findChildren<Base*>(QString(), Qt::FindDirectChildrenOnly).isEmpty());
        for (const char* name : {"Host", "Register", "I2C", "MDIO", "XcvrDRP", "EthernetTester", "FUP"})
            QCOMPARE(global(name), QString("undefined"));
        QVERIFY(!flHost && !flRegister);
    }

    void everyFolderInOrder()
    {
        // Each folder has its page, and its library object where it has one.
        for (const QString& folder : folders) {
            QVERIFY2(realKits.value(folder).makePage, qPrintable(folder));
            QCOMPARE(bool(realKits.value(folder).createObject),
                     folder != "MONITORING" && folder != "ETHERNET_REGRESSION");
        }
        PackageFormat::FileList files = regfileExample;
        for (const QString& folder : folders)
            if (folder != "REGFILE")
                // Interface rows carry the fields their object reads: a path (and lane
                // list) for the bus and flash folders, seven paths for the Ethernet tester.
                files.append({folder + "/TREE.csv", QStringList{"I2C", "MDIO", "XCVR_DRP", "FUP"}.contains(folder)
                                                        ? "row,Top:Eth:Regs,0"
                                                        : folder == "ETHERNET_TESTER" ? "row,,,,,,"
                                                                                      : "row"});
        // Reversed so that the package starts with FUP and ends with REGFILE. The order of the
        // pages must then come from the window and not from the package.
        std::reverse(files.begin(), files.end());
        putPackage("all.dat", files);
        WorkbenchWindow w;
        QCOMPARE(treeTitles(w), titles);
        QCOMPARE(w.featurePages().size(), 9);
        auto* stack = w.findChild<QStackedWidget*>("stackedWidget");
        for (int i = 0; i < 9; ++i)
            QCOMPARE(stack->indexOf(w.featurePages().at(i)), i);
        QCOMPARE(global("Host"), QString("object"));
        QCOMPARE(global("Register"), QString("object"));
        QVERIFY(flHost && flRegister);
        // Only the first tree is open.
        QVERIFY(w.featureTrees().first()->findChild<QPushButton*>("HeaderTree")->isChecked());
        for (int i = 1; i < 9; ++i)
            QVERIFY(!w.featureTrees().at(i)->findChild<QPushButton*>("HeaderTree")->isChecked());
    }

    void reloadBuildsAnewAndFlushesLog()
    {
        putPackage("a.dat", regfileExample);
        put("help.txt", "first\n\nthird\n");
        WorkbenchWindow w;
        QCOMPARE(console(w), (QStringList{"# first", "", "# third"}));
        QPointer<FeatureTree> oldTree = w.featureTrees().first();
        QPointer<Register> oldRegister = flRegister;
        // Sent by hand so that the console holds a line that is not part of the help text. It must
        // be missing from the console after the reload but present in the log.
        emit flCore->newMessage(AppInfo("before reload", NoContext));
        action(w, "a.dat")->trigger();
        // No operation is running here, so the reload happens inside trigger() and the old objects
        // are gone when it returns. The two reloadWaits tests cover the delayed case.
        QVERIFY(!oldTree);
        QVERIFY(!oldRegister);
        QVERIFY(flRegister);
        QCOMPARE(w.featureTrees().size(), 1);
        QCOMPARE(console(w), (QStringList{"# first", "", "# third"}));
        // The lines shown before the reload reached the log.
        QFile log(Console::logFileName);
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QString logged = QString::fromUtf8(log.readAll());
        QVERIFY2(logged.contains("# first\n\n# third\n# before reload\n"), qPrintable(logged));
    }

    void consoleButtonHidesConsole()
    {
        WorkbenchWindow w;
        // isVisible() is true only for a widget whose window is shown, so without this call the
        // checks below would fail whatever the button does.
        w.show();
        auto* button = w.findChild<QPushButton*>("consoleButton");
        QVERIFY(button->isCheckable() && !button->isChecked());
        QVERIFY(w.consoleWidget()->isVisible());
        button->click();
        QVERIFY(!w.consoleWidget()->isVisible());
        button->click();
        QVERIFY(w.consoleWidget()->isVisible());
    }

    void failingFolderIsSkipped()
    {
        // Both rows of regs.csv are named CTRL, at 0 and at 4, so the second one breaks the load
        // of REGFILE after the first has been stored. The folders before and after it must load
        // all the same.
        PackageFormat::FileList files{
            {"HOSTINTERFACE/TREE.csv", "UART"},
            {"REGFILE/TREE.csv", "Top,0\nTop:Regs,10,regs.csv"},
            {"REGFILE/regs.csv", "0,CTRL,7,0,0,R/W\n4,CTRL,7,0,0,R/W"},
            {"MONITORING/TREE.csv", "m"}};
        putPackage("bad.dat", files);
        WorkbenchWindow w;
        QCOMPARE(treeTitles(w), (QStringList{"Host Interface", "Monitoring"}));
        const QStringList shown = console(w);
        QVERIFY2(shown.contains("# Error: Line 2 of REGFILE/regs.csv: Input Key \"Top:Regs:CTRL\" already exists and cannot be entered again."),
                 qPrintable(shown.join('\n')));
        QVERIFY(shown.contains("# Error: The folder \"REGFILE\" of the package could not be loaded and is skipped"));
        QCOMPARE(global("Register"), QString("undefined"));
        QVERIFY(!flRegister);
        // The first CTRL row had already been entered when the second failed, so this shows that
        // the partial map is taken back along with the object.
        QVERIFY(Register::infoStoreByName.isEmpty());
        QCOMPARE(global("Host"), QString("object"));
        // The same from the menu, and the window still works.
        action(w, "bad.dat")->trigger();
        QCOMPARE(treeTitles(w), (QStringList{"Host Interface", "Monitoring"}));
        QCOMPARE(w.findChild<QStackedWidget*>("stackedWidget")->count(), 2);
    }

    void unreadablePackagesAreReported()
    {
        putPackage("a.dat", regfileExample);
        // Sorts behind a.dat, so a good package is loaded at start-up and the test can see it
        // being removed when this one fails.
        put("wrongkey.dat", PackageFormat::write(regfileExample, "otherKEY99"));
        WorkbenchWindow w;
        QVERIFY(flRegister);
        action(w, "wrongkey.dat")->trigger();
        QVERIFY(w.featurePages().isEmpty());
        QVERIFY(!flRegister);
        QCOMPARE(global("Register"), QString("undefined"));
        QVERIFY2(console(w).first().startsWith("# Error: The package \"wrongkey.dat\" holds no file"),
                 qPrintable(console(w).first()));
        QVERIFY(!console(w).join('\n').contains("mopaRUN584"));
        // The menu is not refreshed after the file is deleted, so its entry can still be chosen
        // and the failure shows up when the file is opened.
        QFile::remove(path("a.dat"));
        action(w, "a.dat")->trigger();
        QVERIFY2(console(w).first().startsWith("# Error: unable to open \"a.dat\""),
                 qPrintable(console(w).first()));
    }

    void reloadWaitsForRunningOperation()
    {
        putPackage("a.dat", regfileExample);
        WorkbenchWindow w;
        QPointer<FeatureTree> oldTree = w.featureTrees().first();
        QPointer<Register> oldRegister = flRegister;
        bool triggered = false;
        bool objectAliveAfterTrigger = false;
        // The menu entry is chosen while the console's update runs inside an operation.
        auto connection = connect(flCore, &Core::getMessage, this, [&] {
            // getMessage can arrive more than once during the operation, and choosing the entry
            // posts a message itself. Without this guard the lambda would enter itself again.
            if (triggered)
                return;
            triggered = true;
            action(w, "a.dat")->trigger();
            // Recorded inside the lambda, while the operation is still on the stack. Deleting the
            // objects at this point would pull them from under the running call.
            objectAliveAfterTrigger = !oldRegister.isNull() && !oldTree.isNull();
        });
        flCore->evaluate("sleep(\"0\");", "<global>");
        // The connection is bound to the test object, which outlives this function, while the
        // lambda refers to local variables. It has to be cut before they go out of scope.
        disconnect(connection);
        QVERIFY(triggered);
        QVERIFY(objectAliveAfterTrigger);
        QCOMPARE(w.deferredPackage(), QString("a.dat"));
        QVERIFY(console(w).contains("# Loading \"a.dat\" once the running operation has ended"));
        // The deferred load needs the event loop, which QTRY_VERIFY keeps running while it waits.
        // Until then the old objects must still exist.
        QTRY_VERIFY(w.deferredPackage().isEmpty());
        QVERIFY(!oldTree);
        QVERIFY(!oldRegister);
        QVERIFY(flRegister);
        QCOMPARE(w.featureTrees().size(), 1);
    }

    void reloadWaitsForShownRecords()
    {
        putPackage("a.dat", regfileExample);
        WorkbenchWindow w;
        QPointer<FeaturePage> page = w.featurePages().first();
        bool pageAliveAfterTrigger = false;
        // A page posts a record, and the menu entry is chosen while the console shows it.
        QMetaObject::invokeMethod(
            &w,
            [&] {
                action(w, "a.dat")->trigger();
                pageAliveAfterTrigger = !page.isNull();
            },
            Qt::QueuedConnection);
        emit flCore->newMessage(AppInfo("posted by a page", NoContext));
        // True only if the queued call ran before emit returned, so this also proves that the
        // entry was chosen while the record was being shown.
        QVERIFY(pageAliveAfterTrigger);
        QVERIFY(page);
        QCOMPARE(w.deferredPackage(), QString("a.dat"));
        QTRY_VERIFY(w.deferredPackage().isEmpty());
        QVERIFY(!page);
        QCOMPARE(w.featureTrees().size(), 1);
    }

    void realPagesLoad()
    {
        clearFeatureFolderKitOverrides();
        putPackage("a.dat", PackageFormat::FileList{{"HOSTINTERFACE/TREE.csv", "UART\nPCIE"}} + regfileExample);
        {
            WorkbenchWindow w;
            w.show();
            QCOMPARE(w.featurePages().size(), w.featureTrees().size());
            QCOMPARE(global("Host"), QString("object"));
            QCOMPARE(global("Register"), QString("object"));
            action(w, "a.dat")->trigger();
            QCOMPARE(global("Register"), QString("object"));
        }
        initTestCase();
    }
};

QTEST_MAIN(TestWorkbenchWindow)
#include "tst_workbenchwindow.moc"
