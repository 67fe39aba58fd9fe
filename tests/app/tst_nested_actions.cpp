// User actions that run inside a long operation: the console's event processing
// lets a page click, a typed command or a package load start while a flash read
// or a register table Read is under way; and what a failing command shows. The
// real window on the demo package, with the simulated board on a pseudo-terminal.
#include "console.h"
#include "workbenchwindow.h"

#include "FpgaLibsCore.h"
#include "FpgaLibsHost.h"
#include "board_sim_client.h"
#include "demo_board.h"
#include "demosource.h"
#include "files.h"

#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScriptEngine>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>

using namespace FpgaLibs;

class TestNestedActions : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<BoardSim> sim;
    std::unique_ptr<WorkbenchWindow> window;

    QString path(const QString& name) const { return dir->filePath(name); }
    template <class T> T* child(const QString& name) const
    {
        T* found = window->findChild<T*>(name);
        if (!found)
            qFatal("no widget %s", qPrintable(name));
        return found;
    }
    QStringList console() const
    {
        return child<QPlainTextEdit>("ConsoleBox")->toPlainText().split('\n');
    }
    QStringList consoleErrors() const { return console().filter(QRegularExpression("^# Error: ")); }
    // Types a command into the console's command line and presses Execute.
    void type(const QString& command) const
    {
        child<QLineEdit>("commandline")->setText(command);
        child<QPushButton>("Execute")->click();
    }
    // Runs the action once, from the console's event processing, as a click that
    // arrives while the next batch of records is shown.
    void whenShowingRecords(std::function<void()> action)
    {
        auto done = std::make_shared<bool>(false);
        auto connection = std::make_shared<QMetaObject::Connection>();
        *connection = connect(flCore, &Core::getMessage, this, [=] {
            if (*done)
                return;
            *done = true;
            disconnect(*connection);
            QMetaObject::invokeMethod(this, action, Qt::QueuedConnection);
        });
    }
    QString global(const QString& name) const
    {
        return flCore->engine->evaluate(QStringLiteral("typeof ") + name).toString();
    }
    // The flash page's Read with the given fields.
    void flashPageRead(const QString& file, const QString& block, const QString& size) const
    {
        child<QLineEdit>("rd_file_path")->setText(file);
        child<QLineEdit>("rd_blk_addr")->setText(block);
        child<QLineEdit>("rd_size")->setText(size);
        child<QPushButton>("rd_button")->click();
    }

private slots:
    void initTestCase()
    {
        Core::setUp();
        sim = std::make_unique<BoardSim>(testsupport::demoSimArgs());
    }

    void init()
    {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        QVERIFY(QFile::copy(WB_DEMO_PACKAGE, path("demo_board.dat")));
        QDir::setCurrent(dir->path());
        WorkbenchWindow::setProgramDirectory(dir->path());
        window = std::make_unique<WorkbenchWindow>();
        type(QString("Host.openUART(\"%1\", \"115200\");").arg(sim->portPath()));
        QCOMPARE(Host::getPort(), 1);
        sim->control("fault none");
    }

    void cleanup()
    {
        window.reset();
        sim->control("fault none");
    }

    // A page's failing call inside a running script: the page shows the error
    // and its failure notice, and the script goes on.
    void pageErrorReachesThePage()
    {
        whenShowingRecords([this] { flashPageRead("page.bin", "zz", "1024"); });
        type("FUP.read(\"Flash0\", \"G18\", \"script.bin\", \"0\", \"104448\");"
             "Register.read(\"Demo:System:Info:DESIGN_ID\");");
        const QStringList shown = console();
        const QString error = "# Error: Input argument \"zz\" has illegal value. Legal values are "
                              "\"a hexadecimal number from 0 to FFFFFFFF\".";
        // In the order of events: the page's call, its error and notice, then the script's end.
        const QStringList expected{"FUP.read(\"Flash0\", \"G18\", \"page.bin\", \"zz\", \"1024\");", error,
                                   "# Read Operation Failed", "# Read Operation Completed",
                                   "Register.read(\"Demo:System:Info:DESIGN_ID\");"};
        int at = -1;
        for (const QString& line : expected) {
            const int next = shown.indexOf(line, at + 1);
            QVERIFY2(next > at, qPrintable(line + "\nnot in order in:\n" + shown.join('\n')));
            at = next;
        }
        QCOMPARE(consoleErrors(), QStringList{error});
        QCOMPARE(QFileInfo(path("script.bin")).size(), 104448);
        QVERIFY(!QFile::exists(path("page.bin")));
        QVERIFY(child<QLineEdit>("commandline")->text().isEmpty());
    }

    // exec typed in the console while a script file runs resolves against the
    // program's folder; the running file's own later exec still resolves
    // against its folder.
    void typedExecIsTopLevel()
    {
        QVERIFY(QDir(dir->path()).mkdir("sub"));
        testsupport::writeFile(path("sub/a.js"),
                               "FUP.read(\"Flash0\", \"G18\", \"a.bin\", \"0\", \"2048\");\nexec(\"c.js\");\n");
        testsupport::writeFile(path("sub/b.js"), "var ranSubB = 1;\n");
        testsupport::writeFile(path("sub/c.js"), "var ranSubC = 1;\n");
        testsupport::writeFile(path("b.js"), "var ranTopB = 1;\n");
        whenShowingRecords([this] { type("exec(\"b.js\");"); });
        type("exec(\"sub/a.js\");");
        QVERIFY2(consoleErrors().isEmpty(), qPrintable(console().join('\n')));
        QCOMPARE(global("ranTopB"), QString("number"));
        QCOMPARE(global("ranSubB"), QString("undefined"));
        QCOMPARE(global("ranSubC"), QString("number"));
    }

    // Each command's uncaught script error shows once, whatever was shown
    // before it; a library error that ended the command shows once.
    void eachCommandShowsItsScriptError()
    {
        type("try { Register.read(\"No:Such:FIELD\"); } catch (e) {} nosuchfunction();");
        QStringList errors = consoleErrors();
        QCOMPARE(errors.size(), 2);
        QVERIFY(errors.at(0).contains("No:Such:FIELD"));
        QVERIFY2(errors.at(1).startsWith("# Error: ReferenceError in <global> (line 1)."),
                 qPrintable(errors.at(1)));

        child<QPushButton>("Clear")->click();
        type("Register.read(\"No:Such:FIELD\");");
        QCOMPARE(consoleErrors().size(), 1);

        // A nested command shows its error while the outer one runs.
        child<QPushButton>("Clear")->click();
        whenShowingRecords([this] { type("Register.read(\"No:Such:FIELD\");"); });
        type("FUP.read(\"Flash0\", \"G18\", \"n.bin\", \"0\", \"1024\"); nosuchfunction2();");
        errors = consoleErrors();
        QVERIFY2(errors.filter("nosuchfunction2").size() == 1, qPrintable(console().join('\n')));
        QCOMPARE(errors.filter("No:Such:FIELD").size(), 1);
    }

    // What a failing command shows: every uncaught throw, a thrown string or
    // number too, and a script's own words around a caught library error; a
    // library error that ends the command, itself or rethrown, shows once.
    void failingCommandShowsWhy_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QStringList>("errors");
        const QString noField = "# Error: Input Key \"No:Such:FIELD\" could not be found\\. Valid key should be entered\\.";
        const QString read = "Register.read(\"No:Such:FIELD\")";
        QTest::newRow("string") << "throw \"lock not reached\";"
                                << QStringList{"# Error: Uncaught exception in <global> \\(line 1\\)\\. lock not reached"};
        QTest::newRow("number") << "\n\nthrow 42;"
                                << QStringList{"# Error: Uncaught exception in <global> \\(line 3\\)\\. 42"};
        QTest::newRow("object") << "throw {code: 3};"
                                << QStringList{"# Error: Uncaught exception in <global> \\(line 1\\)\\. \\[object Object\\]"};
        QTest::newRow("in a function of a script file")
            << "exec(\"lib.js\"); checkLock();"
            << QStringList{"# Error: Uncaught exception in lib.js \\(line 2\\)\\. lock lost"};
        QTest::newRow("Error object") << "throw new Error(\"stop\");"
                                      << QStringList{"# Error: Error in <global> \\(line 1\\)\\.stop"};
        QTest::newRow("script file throws a string")
            << "exec(\"bringup.js\"); Register.read(\"Demo:System:Info:DESIGN_ID\");"
            << QStringList{"# Error: Uncaught exception in bringup.js \\(line 2\\)\\. PLL did not lock"};
        QTest::newRow("own words around a caught error")
            << "try { " + read + "; } catch (e) { throw new Error(\"step 3 failed: \" + e.message); }"
            << QStringList{noField, "# Error: Error in <global> \\(line 1\\)\\.step 3 failed: \\[0:Register:read\\] .*"};
        QTest::newRow("script file's own words")
            << "exec(\"step3.js\");"
            << QStringList{"# Error: Error in step3.js \\(line 1\\)\\.step 3 failed: \\[0:Register:read\\] .*"};
        QTest::newRow("library error rethrown") << "try { " + read + "; } catch (e) { throw e; }"
                                                << QStringList{noField};
        QTest::newRow("library error") << read + ";" << QStringList{noField};
    }

    void failingCommandShowsWhy()
    {
        QFETCH(QString, command);
        QFETCH(QStringList, errors);
        testsupport::writeFile(path("lib.js"), "function checkLock() {\n    throw \"lock lost\";\n}\n");
        testsupport::writeFile(path("bringup.js"), "var pllStarted = 1;\nthrow \"PLL did not lock\";\nvar pllLocked = 1;\n");
        testsupport::writeFile(path("step3.js"), "try { Register.read(\"No:Such:FIELD\"); } catch (e) { "
                                                 "throw new Error(\"step 3 failed: \" + e.message); }\n");
        type(command);
        const QStringList shown = consoleErrors();
        QVERIFY2(shown.size() == errors.size(), qPrintable(console().join('\n')));
        for (int i = 0; i < errors.size(); ++i)
            QVERIFY2(QRegularExpression(QRegularExpression::anchoredPattern(errors.at(i))).match(shown.at(i)).hasMatch(),
                     qPrintable(shown.at(i) + "\ndoes not match\n" + errors.at(i)));
        // A failed command stays in the command line; nothing after the throw ran.
        QCOMPARE(child<QLineEdit>("commandline")->text(), command);
        QVERIFY(!console().contains("Register.read(\"Demo:System:Info:DESIGN_ID\");"));
        QCOMPARE(global("pllLocked"), QString("undefined"));
    }

    // A caught error that a script only keeps is a result, not a failure: the
    // command succeeds and the rest of it runs. The library's record shows where
    // it ends the batch of records.
    void storedErrorIsNotAFailure_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("shownErrors");
        QTest::newRow("typed") << "try { Register.read(\"No:Such:FIELD\"); } catch (e) { last = e; }" << 1;
        QTest::newRow("last statement of a script file")
            << "exec(\"keep.js\"); Register.read(\"Demo:System:Info:DESIGN_ID\");" << 0;
    }

    void storedErrorIsNotAFailure()
    {
        QFETCH(QString, command);
        QFETCH(int, shownErrors);
        testsupport::writeFile(path("keep.js"), "var last;\ntry { Register.read(\"No:Such:FIELD\"); } catch (e) { last = e; }\n");
        type(command);
        const QStringList errors = consoleErrors();
        QVERIFY2(errors.size() == shownErrors && errors.filter("No:Such:FIELD").size() == shownErrors,
                 qPrintable(console().join('\n')));
        QVERIFY(child<QLineEdit>("commandline")->text().isEmpty());
        QCOMPARE(global("last"), QString("object"));
        if (command.startsWith("exec"))
            QVERIFY2(console().contains("# Register.read Name=Demo:System:Info:DESIGN_ID Data=44454d4f"),
                     qPrintable(console().join('\n')));
    }

    // A package chosen during the register table's Read is loaded after the
    // Read has completed.
    void packageLoadWaitsForTableRead()
    {
        sim->control("fault late 5");
        QPointer<QTableWidget> table = child<QTableWidget>("MainRegisterTable");
        child<QPushButton>("SelectAll_Button")->click();
        QVERIFY(table->selectedItems().size() > 10);
        QAction* load = nullptr;
        for (QAction* a : child<QMenu>("menuConfigurationLoad")->actions())
            if (a->text() == "demo_board.dat")
                load = a;
        QVERIFY(load);
        whenShowingRecords([load] { load->trigger(); });
        child<QPushButton>("ReadData_Table")->click();
        const QStringList shown = console();
        QVERIFY2(shown.contains("# Register Read Complete"), qPrintable(shown.join('\n')));
        QVERIFY(shown.contains("# Loading \"demo_board.dat\" once the running operation has ended"));
        QTRY_VERIFY(window->deferredPackage().isEmpty());
        QVERIFY(!table);
    }
};

QTEST_MAIN(TestNestedActions)
#include "tst_nested_actions.moc"
