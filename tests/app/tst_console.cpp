// Console: display and log rules, the log cap, history, Execute, Load, Save.
#include "console.h"
#include "userprompt.h"

#include "FpgaLibsCore.h"

#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScriptEngine>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QtTest>

using namespace FpgaLibs;

// Answers of the file dialogs and the Save question, given in place of a person.
struct DialogAnswers
{
    // The file handler serves both directions: request.save picks the answer, and only the title
    // of an open request is kept.
    enum SaveMode { SaveAll, SaveCommandsOnly };
    QString openAnswer, saveAnswer;
    SaveMode mode = SaveAll;
    QString openTitle;
    // Lets a test prove that the question was not asked, which the answer alone could not show.
    int saveModeAsked = 0;

    // The handlers capture this, so the object has to stay alive until uninstall removes them.
    void install()
    {
        UserPrompt::setFileHandler([this](const UserPrompt::FileRequest& request) {
            if (request.save)
                return saveAnswer;
            openTitle = request.title;
            return openAnswer;
        });
        UserPrompt::setChoiceHandler([this](const UserPrompt::ChoiceRequest&) {
            ++saveModeAsked;
            // The answer is an index: 0 saves everything, 1 the commands only.
            return mode == SaveAll ? 0 : 1;
        });
    }
    static void uninstall()
    {
        UserPrompt::setFileHandler(nullptr);
        UserPrompt::setChoiceHandler(nullptr);
    }
};

// Drives the console from outside: records go in through the getMessage signal of flCore, clicks
// and keys through child widgets found by object name, and the results are read from the text box
// and the log file. Renaming one of those widgets makes findChild return null and breaks the
// helpers.
class TestConsole : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    DialogAnswers dialogs;

    // Splitting an empty text still yields one entry, so a cleared box equals a list with a single
    // empty string, not an empty list.
    static QStringList lines(Console& c)
    {
        return c.findChild<QPlainTextEdit*>("ConsoleBox")->toPlainText().split('\n');
    }
    static QLineEdit* commandLine(Console& c) { return c.findChild<QLineEdit*>("commandline"); }
    static void click(Console& c, const char* name)
    {
        QTest::mouseClick(c.findChild<QPushButton*>(name), Qt::LeftButton);
    }
    // The records are deleted as soon as the emit returns, so a receiver must be done with them by
    // then.
    static void batch(QList<Message*> records)
    {
        emit flCore->getMessage(records);
        qDeleteAll(records);
    }
    // The marker text keeps a log that cannot be opened apart from one that is merely empty, which
    // several checks expect.
    static QString logText()
    {
        QFile f(Console::logFileName);
        if (!f.open(QIODevice::ReadOnly))
            return QStringLiteral("<no log>");
        return QString::fromUtf8(f.readAll());
    }
    // The logged lines of every block of the log, with the blocks' frames checked.
    static QList<QStringList> logBlocks()
    {
        const QString rule = "# " + QString(85, '=');
        QList<QStringList> blocks;
        QStringList all = logText().split('\n');
        // The line feed at the end of the file leaves an empty last entry that belongs to no
        // block.
        if (all.last().isEmpty())
            all.removeLast();
        for (int i = 0; i < all.size();) {
            if (all.at(i) != rule || i + 1 >= all.size()
                || !all.at(i + 1).startsWith("# Following commands were logged on "))
                return {{"bad block at line " + QString::number(i)}};
            int end = all.indexOf(rule, i + 2);
            if (end < 0)
                return {{"unterminated block"}};
            blocks << all.mid(i + 2, end - i - 2);
            i = end + 1;
        }
        return blocks;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        // The log is looked up by its bare name, so the current directory has to be the temporary
        // one before a console is created.
        QDir::setCurrent(dir.path());
        Core::setUp();
        dialogs.install();
    }
    void cleanupTestCase() { DialogAnswers::uninstall(); }

    void formatting_data()
    {
        QTest::addColumn<bool>("error");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("info empty") << false << "" << "";
        QTest::newRow("info one line") << false << "a" << "# a";
        QTest::newRow("info two lines") << false << "a\nb" << "# a\n# b";
        // A final line feed does not start a further line, so no lone "# " follows, whereas the
        // empty line in the middle of the next row does get one.
        QTest::newRow("info final line feed") << false << "a\n" << "# a\n";
        QTest::newRow("info empty middle") << false << "a\n\nb" << "# a\n# \n# b";
        QTest::newRow("error empty") << true << "" << "";
        QTest::newRow("error one line") << true << "x" << "# Error: x";
        // Only the first line carries the error word; the following ones look like information.
        QTest::newRow("error two lines") << true << "x\ny" << "# Error: x\n# y";
    }
    void formatting()
    {
        QFETCH(bool, error);
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(error ? Console::errorText(text) : Console::informationText(text), shown);
    }

    void displayAndLogRules()
    {
        Console c;
        QCOMPARE(lines(c), QStringList{""});
        // A context starting with 1 marks an inner record: "inner" appears neither in the box nor
        // later in the log block. The AppInfo without text still takes up a line of its own.
        batch({new CommandInfo("Host.read(\"10\");", "0:Host:read"),
               new DecodeInfo("l1\nl2", "0:Host:read"),
               new AppInfo("", NoContext),
               new DecodeInfo("inner", "1:Host:read"),
               new Warning("w", "0:Register:read")});
        QCOMPARE(lines(c), (QStringList{"Host.read(\"10\");", "# l1", "# l2", "", "# w"}));
        // The log stays empty because the lines are held in memory until an error closes a batch.
        QCOMPARE(logText(), QString());

        // An error in the middle is logged, not shown; an inner one too.
        batch({new FatalError("inner broke", "1:Host:read"), new CommandInfo("after", "0:X:y")});
        QCOMPARE(lines(c).last(), QString("after"));
        // Still nothing written: the error was not the last record of its batch.
        QCOMPARE(logText(), QString());

        // Display off: only the closing error is shown; the block takes every line.
        click(c, "pushButton");
        QCOMPARE(c.findChild<QPushButton*>("pushButton")->text(), QString("Enable"));
        batch({new CommandInfo("hidden", "0:a:b"), new FatalError("boom\nmore", "0:Host:write")});
        // Six lines were there before, five from the first batch and "after", so mid(6) leaves
        // just what this batch added.
        QCOMPARE(lines(c).mid(6), (QStringList{"# Error: boom", "# more"}));
        // All three batches end up in one block of ten lines, including "hidden", since switching
        // the display off does not stop the logging.
        QCOMPARE(logBlocks(), (QList<QStringList>{{"Host.read(\"10\");", "# l1", "# l2", "", "# w",
                                                  "# Error: inner broke", "after", "hidden",
                                                  "# Error: boom", "# more"}}));
        QCOMPARE(c.loggedLineCount(), 0);
        click(c, "pushButton");
        QCOMPARE(c.findChild<QPushButton*>("pushButton")->text(), QString("Disable"));
    }

    void newestLineInViewFromItsStart()
    {
        Console c;
        c.resize(400, 200);
        c.show();
        QVERIFY(QTest::qWaitForWindowExposed(&c));
        auto* box = c.findChild<QPlainTextEdit*>("ConsoleBox");
        // The 300 extra characters make each line wider than the 400 pixel window, so a view that
        // followed the line's end would be scrolled to the right.
        for (int i = 0; i < 40; ++i)
            batch({new CommandInfo(QString("line%1 ").arg(i) + QString(300, 'x'), "0:X:y")});
        QTest::qWait(50);
        QCOMPARE(box->horizontalScrollBar()->value(), 0);
        QCOMPARE(box->verticalScrollBar()->value(), box->verticalScrollBar()->maximum());
        // Without this check the one above could pass with nothing to scroll, when value and
        // maximum are both 0.
        QVERIFY(box->verticalScrollBar()->maximum() > 0);
    }

    void logCap()
    {
        Console c;
        for (int i = 0; i < 6000; ++i)
            batch({new CommandInfo(QString("cmd%1").arg(i), "0:X:y")});
        // One line more than the cap is held: with a cap of 5000 these are cmd999 to cmd5999. The
        // error below pushes out cmd999, which leaves cmd1000 to cmd5999 plus the error, again
        // 5001 lines.
        QCOMPARE(c.loggedLineCount(), Console::maxLoggedLines + 1);
        batch({new Error("end", "0:X:y")});
        const QList<QStringList> blocks = logBlocks();
        QCOMPARE(blocks.size(), 1);
        QCOMPARE(blocks.first().size(), Console::maxLoggedLines + 1);
        QCOMPARE(blocks.first().first(), QString("cmd1000"));
        QCOMPARE(blocks.first().last(), QString("# Error: end"));
    }

    void pendingLinesWrittenOnClearAndExit()
    {
        {
            // A new console starts the log afresh, so blocks from earlier tests do not turn up in
            // the comparisons below.
            Console c;
            batch({new CommandInfo("one", "0:X:y")});
            click(c, "Clear");
            QCOMPARE(lines(c), QStringList{""});
            QCOMPARE(logBlocks(), QList<QStringList>{{"one"}});
            click(c, "Clear"); // nothing pending: no empty block
            // Still pending when the scope ends; the destructor of the console has to write it as
            // a second block.
            batch({new AppInfo("two", NoContext)});
        }
        QCOMPARE(logBlocks(), (QList<QStringList>{{"one"}, {"# two"}}));
    }

    void history()
    {
        Console c;
        auto* box = c.findChild<QPlainTextEdit*>("ConsoleBox");
        QLineEdit* line = commandLine(c);
        // The walk starts on the last line and Up looks above it, so the first Up gives cmdB and
        // the second jumps over "# a" to cmdA, where it stays. Down goes back the same way and
        // comes to rest on the last line, although that one is an indented comment.
        box->setPlainText("cmdA\n# a\ncmdB\n  # b");
        auto key = [&](Qt::Key k) {
            QTest::keyClick(line, k);
            return line->text();
        };
        QCOMPARE(key(Qt::Key_Up), QString("cmdB"));
        QCOMPARE(key(Qt::Key_Up), QString("cmdA"));
        QCOMPARE(key(Qt::Key_Up), QString("cmdA"));
        QCOMPARE(key(Qt::Key_Down), QString("cmdB"));
        QCOMPARE(key(Qt::Key_Down), QString("  # b"));
        QCOMPARE(key(Qt::Key_Down), QString("  # b"));

        // No command above the start: Up stays.
        box->setPlainText("# only\ncmd");
        QCOMPARE(key(Qt::Key_Up), QString("cmd"));
        box->setPlainText("single");
        QCOMPARE(key(Qt::Key_Up), QString("single"));
        QCOMPARE(key(Qt::Key_Down), QString("single"));

        // A new batch restarts at the end.
        box->setPlainText("x1\nx2\nx3");
        // This first Up gives x2, so the next one reaches x1.
        key(Qt::Key_Up);
        QCOMPARE(key(Qt::Key_Up), QString("x1"));
        // x4 is now the last line and the walk begins there again, so Up gives x3; without the
        // restart it would stay at x1.
        batch({new CommandInfo("x4", "0:X:y")});
        QCOMPARE(key(Qt::Key_Up), QString("x3"));
        // Other keys pass.
        line->clear();
        QTest::keyClicks(line, "ab");
        QCOMPARE(line->text(), QString("ab"));
    }

    void hint()
    {
        Console c;
        QLineEdit* line = commandLine(c);
        QCOMPARE(line->text(), QString(Console::hintText));
        // The focus events are sent straight to the line, so the test does not depend on the
        // window being active.
        QFocusEvent in(QEvent::FocusIn), out(QEvent::FocusOut);
        QApplication::sendEvent(line, &in);
        QCOMPARE(line->text(), QString());
        QApplication::sendEvent(line, &out);
        QCOMPARE(line->text(), QString(Console::hintText));
        line->setText("typed");
        QApplication::sendEvent(line, &in);
        QApplication::sendEvent(line, &out);
        QCOMPARE(line->text(), QString("typed"));
    }

    void execute()
    {
        Console c;
        QLineEdit* line = commandLine(c);
        line->setText("var executed = 6 * 7;");
        click(c, "Execute");
        QCOMPARE(line->text(), QString());
        // The command ran in the engine of flCore, so its variable can be read back there.
        QCOMPARE(flCore->engine->evaluate("executed").toInt32(), 42);

        // Return in an empty line evaluates an empty program.
        QTest::keyClick(line, Qt::Key_Return);
        QCOMPARE(line->text(), QString());
        QCOMPARE(lines(c), QStringList{""});

        // A failing command stays in the line and its error is shown and logged.
        line->setText("var (");
        QTest::keyClick(line, Qt::Key_Return);
        // Keeping the text lets the user correct the command; a successful one clears the line.
        QCOMPARE(line->text(), QString("var ("));
        // Just the start is compared, because the line number and the parser's wording follow.
        QVERIFY2(lines(c).last().startsWith("# Error: SyntaxError in <global> (line "),
                 qPrintable(lines(c).last()));
        QCOMPARE(logBlocks().size(), 1);

        // The records of a command come first, then its failure.
        line->setText("exec(\"missing.js\");");
        click(c, "Execute");
        const QStringList shown = lines(c);
        // The last two lines show the order: the record of the command itself, then the error it
        // caused.
        QCOMPARE(shown.at(shown.size() - 2), QString("exec(\"missing.js\");"));
        QCOMPARE(shown.last(), QString("# Error: The given file could not be found"));
        // Its error record told the user: the script error is not shown a second time.
        QVERIFY(!shown.join('\n').contains("[0:Core:exec]"));
    }

    void loadQuotesPath_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("plain") << "plain.js";
        QTest::newRow("quote and backslash") << "q\"uo\\te.js";
        // A raw line feed would break the script string, so it has to be escaped in the exec
        // command.
        QTest::newRow("line feed") << "line\nfeed.js";
        // Pasted in unescaped, this name would end the string early and turn the rest into code:
        // exec("x"), then injected=1, then ("").
        QTest::newRow("injection") << "x\");injected=1;(\"";
    }
    void loadQuotesPath()
    {
        QFETCH(QString, name);
        QTemporaryDir scripts;
        const QString path = scripts.filePath(name);
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("loadedValue = 'ran';\n");
        f.close();

        Console c;
        // The engine is shared by all rows, so a value left by an earlier row could otherwise fake
        // a success or a failure.
        flCore->engine->evaluate("loadedValue = undefined; injected = undefined;");
        dialogs.openAnswer = path;
        click(c, "Load");
        QCOMPARE(dialogs.openTitle, QString("Select Script File for Execution"));
        QLineEdit* line = commandLine(c);
        QVERIFY(line->text().startsWith("exec(\""));
        QCOMPARE(line->palette().color(QPalette::Active, QPalette::Text), QColor(Qt::black));
        click(c, "Execute");
        QCOMPARE(line->text(), QString());
        QCOMPARE(flCore->engine->evaluate("loadedValue").toString(), QString("ran"));
        QCOMPARE(flCore->engine->evaluate("typeof injected").toString(), QString("undefined"));

        // A cancelled dialog changes nothing.
        line->setText("kept");
        dialogs.openAnswer.clear();
        click(c, "Load");
        QCOMPARE(line->text(), QString("kept"));
    }

    void save()
    {
        Console c;
        auto* box = c.findChild<QPlainTextEdit*>("ConsoleBox");
        box->setPlainText("Host.read(\"10\");\n# decoded\nRegister.write(\"a#b\",\"1\");\n\nlast");
        QTemporaryDir out;

        dialogs.saveAnswer = out.filePath("all.js");
        dialogs.mode = DialogAnswers::SaveAll;
        click(c, "Save");
        QFile all(dialogs.saveAnswer);
        QVERIFY(all.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(all.readAll()), box->toPlainText());

        dialogs.saveAnswer = out.filePath("cmds.js");
        dialogs.mode = DialogAnswers::SaveCommandsOnly;
        click(c, "Save");
        QFile cmds(dialogs.saveAnswer);
        QVERIFY(cmds.open(QIODevice::ReadOnly));
        // A # anywhere drops the line, not only at its start: the Register.write line goes because
        // of "a#b". The empty line is kept, and "last" gains a line feed that the full save does
        // not add.
        QCOMPARE(QString::fromUtf8(cmds.readAll()), QString("Host.read(\"10\");\n\nlast\n"));

        // Cancelled: nothing asked.
        const int asked = dialogs.saveModeAsked;
        dialogs.saveAnswer.clear();
        click(c, "Save");
        QCOMPARE(dialogs.saveModeAsked, asked);

        // A file that cannot be written: the user is told in the console.
        dialogs.saveAnswer = out.path(); // a directory
        click(c, "Save");
        QVERIFY2(lines(c).last().startsWith("# Error: The console could not be saved to \""),
                 qPrintable(lines(c).last()));
    }

    // The real question box of Save: its texts, and Return takes "Commands Only".
    void saveQuestion_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("mode");
        QTest::newRow("All") << "All" << int(DialogAnswers::SaveAll);
        QTest::newRow("Return") << "" << int(DialogAnswers::SaveCommandsOnly);
        QTest::newRow("Commands Only") << "Commands Only" << int(DialogAnswers::SaveCommandsOnly);
    }
    void saveQuestion()
    {
        QFETCH(QString, answer);
        QFETCH(int, mode);
        // The real box; the file name still comes from the test.
        UserPrompt::setChoiceHandler(nullptr);
        QTemporaryDir out;
        dialogs.saveAnswer = out.filePath("saved.js");
        Console c;
        auto* consoleBox = c.findChild<QPlainTextEdit*>("ConsoleBox");
        consoleBox->setPlainText("Host.read(\"10\");\n# decoded");
        QString informative, defaultText;
        QStringList buttons;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        bool parentless = false;
        // The click on Save blocks in the modal box, so the answer has to come from a timer that
        // runs inside the box's own event loop and polls until the box is visible.
        QTimer poll;
        connect(&poll, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            poll.stop();
            // The properties are only copied here and compared once the box is closed: a failed
            // QCOMPARE returns at once and would leave the box open and the test hanging.
            informative = box->informativeText();
            icon = box->icon();
            parentless = box->parentWidget() == nullptr;
            for (QAbstractButton* b : box->buttons())
                buttons << b->text();
            defaultText = box->defaultButton() ? box->defaultButton()->text() : QString();
            if (answer.isEmpty()) {
                // The key goes to the box, not to a button, so it is the default button that
                // answers.
                QTest::keyClick(box, Qt::Key_Return);
                return;
            }
            for (QAbstractButton* b : box->buttons())
                if (b->text() == answer)
                    b->click();
        });
        poll.start(10);
        click(c, "Save");
        // Comes before the first check, since a failing one leaves the function and later tests
        // would then meet the real box.
        dialogs.install();
        QFile saved(dialogs.saveAnswer);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        const QString commandsOnly = "Host.read(\"10\");\n";
        // Both sides are booleans: for "All" the saved text must differ from the commands alone.
        QCOMPARE(QString::fromUtf8(saved.readAll()) == commandsOnly,
                 mode == int(DialogAnswers::SaveCommandsOnly));
        QCOMPARE(informative, QString("What you want to save ?"));
        QCOMPARE(icon, QMessageBox::Question);
        QVERIFY(parentless);
        // The order of the buttons depends on the platform, so they are sorted before the
        // comparison.
        buttons.sort();
        QCOMPARE(buttons, (QStringList{"All", "Commands Only"}));
        QCOMPARE(defaultText, QString("Commands Only"));
    }

    void worksWithoutLog()
    {
        QTemporaryDir other;
        QDir::setCurrent(other.path());
        QDir().mkdir(Console::logFileName); // cannot be opened as a file
        {
            Console c;
            batch({new CommandInfo("still shown", "0:X:y"), new Error("e", "0:X:y")});
            QCOMPARE(lines(c), (QStringList{"still shown", "# Error: e"}));
            // Even though the log cannot be opened, the error empties the pending lines, so they
            // do not pile up.
            QCOMPARE(c.loggedLineCount(), 0);
        }
        // The console is already destroyed here; going back now keeps later tests out of a
        // directory that is removed when this function returns.
        QDir::setCurrent(dir.path());
    }
};

// Widgets need a QApplication, which this main creates. The moc file is included below because the
// Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestConsole)
#include "tst_console.moc"
