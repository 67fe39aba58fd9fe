// The flash update page against the simulated demo board's flash-update
// model: empty fields, each action's messages in order, a program and read
// back round trip, the form disabled during a call, failures with the link
// open and closed, Browse through the prompt seam.
#include "demoboard.h"
#include "files.h"
#include "fuppage.h"
#include "fuppageitem.h"
#include "pagefixture.h"
#include "userprompt.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

using namespace FpgaLibs;

namespace {

// The window in the board's address space that holds the flash registers. Control strings below
// spell the same base in hex without a prefix, as in "model 2000 blocks", so a new base has to be
// changed there too.
constexpr quint64 flashBase = 0x2000, flashSpan = 0xc00;

// Repeatable test data: the same length and seed give the same bytes, so an image can be compared
// after a round trip, and different seeds start different sequences.
QByteArray pattern(int bytes, int seed)
{
    QByteArray data(bytes, '\0');
    quint32 x = 0x12345678u + quint32(seed);
    for (int i = 0; i < bytes; ++i) {
        // Unsigned 32-bit arithmetic wraps, which the generator relies on. The top byte is kept
        // because the low bits of such a sequence repeat after short cycles.
        x = x * 1103515245u + 12345u;
        data[i] = char(x >> 24);
    }
    return data;
}

} // namespace

// One board, one console recorder and one file handler serve the whole run, while each test builds
// its own page. QtTest calls init() and cleanup() around every test function and every data row,
// so state kept in these members has to be reset in init(), or one row would see the lines and
// requests of the row before.
class TestFUPPage : public QObject
{
    Q_OBJECT

    ConsoleRecorder console;
    DemoBoard board;
    QTemporaryDir dir;
    QList<UserPrompt::FileRequest> requests;
    QString answer; // the path the next file dialog returns

    // A page built afresh for one test. It is a local of the test function, so it is gone before
    // cleanup() closes the host.
    struct Fixture : PageWithTree<FUPPage>
    {
        explicit Fixture(const DemoBoard& demo)
        {
            files = demo.files;
            build("FUP", "FUP");
        }
        // The lookups below all go through this item, so none of them may be called once the page
        // has been reset.
        FUPPageItem* item() const { return page->item<FUPPageItem>(0); }
        // findChild matches the type as well as the object name and gives null when nothing fits,
        // so the names passed in must be exactly those the item's widgets carry.
        QLineEdit* edit(const char* name) const { return item()->findChild<QLineEdit*>(name); }
        QPushButton* button(const char* name) const { return item()->findChild<QPushButton*>(name); }
        QFrame* frame() const { return item()->findChild<QFrame*>("frame"); }
        QLabel* heading() const { return item()->findChild<QLabel*>("heading"); }
    };

    QString writeFile(const QString& name, const QByteArray& data)
    {
        return testsupport::writeFile(dir.filePath(name), data);
    }
    // The top-level lines the console would show, the inner Register's and Host's left out.
    QStringList shown() const
    {
        QStringList out;
        // The order of the lines is kept, which lets tests look at the last line and the one
        // before it. The dot matters in the match: the notice "Host Interface is not open."
        // contains "Host" but not "Host.", so it stays in the list.
        for (const QString& l : console.lines)
            if (!l.contains("Register.") && !l.contains("Host."))
                out << l;
        return out;
    }
    // Only frames within the flash window, where board.sim->frames() gives those for any address.
    QStringList flashFrames() { return board.framesAt(flashBase, flashSpan); }

private slots:
    void initTestCase()
    {
        // A failure here returns at once, and QtTest then runs none of the tests.
        QVERIFY(dir.isValid());
        board.start();
        console.attach();
        Host::replyTimeout = 1000;
        // Stands in for the file dialogs: it records what was asked and returns the path in answer
        // at once, so no dialog waits for a user. An empty answer plays the part of a cancelled
        // dialog.
        UserPrompt::setFileHandler([this](const UserPrompt::FileRequest& r) {
            requests << r;
            return answer;
        });
    }
    // The handler captures this, so it is replaced before the test object goes away.
    void cleanupTestCase() { UserPrompt::setFileHandler({}); }
    void init()
    {
        // Formats to "model 2000 reset". Later checks compare the model's complete block list,
        // such as "20 21", so blocks programmed by an earlier test must not remain.
        board.sim->control(QString("model %1 reset").arg(flashBase, 0, 16));
        board.load();
        // Cleared after load(), so that lines posted while loading do not count as the test's own.
        console.lines.clear();
        requests.clear();
        answer.clear();
    }
    void cleanup()
    {
        // Runs after failed tests too, so the link does not stay open into the next init(). flHost
        // may still be null if no host was set up.
        if (flHost)
            flHost->close();
    }

    void headingIsTheInterfaceAlone()
    {
        Fixture f(board);
        QCOMPARE(f.page->items.size(), 1);
        QVERIFY(f.page->findChild<QVBoxLayout*>("verticalLayout_2"));
        QCOMPARE(f.heading()->text(), ItemListPage::headingText("Flash0"));
        QCOMPARE(f.item()->interface_name, QString("Flash0"));
        QVERIFY(f.frame()->isEnabled());
    }

    // A refused action posts the first empty field's notice, sends nothing and
    // leaves the form enabled.
    void emptyFieldsAreRefused_data()
    {
        // Entries are applied in order, so one edit may appear twice: "wr_blk_addr=1" followed by
        // "wr_blk_addr=" leaves a field that was typed in and then emptied, which must be refused
        // just like an untouched one.
        QTest::addColumn<QStringList>("typed"); // edit=text
        // Either a push button to click or a line edit in which Return is pressed.
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("notice");
        QTest::newRow("erase, nothing") << QStringList{} << "erase_button" << "Specify Valid Block Address";
        QTest::newRow("erase, no count") << QStringList{"er_blk_addr=0"} << "erase_button" << "Specify Valid Block Count";
        QTest::newRow("erase, count only") << QStringList{"er_blk_count=1"} << "erase_button" << "Specify Valid Block Address";
        QTest::newRow("program, nothing") << QStringList{} << "wr_button" << "Specify Valid File Path";
        QTest::newRow("program, no address") << QStringList{"wr_file_path=x.bin"} << "wr_button" << "Specify Valid Block Address";
        QTest::newRow("program, emptied address") << QStringList{"wr_file_path=x.bin", "wr_blk_addr=1", "wr_blk_addr="}
                                                  << "wr_button" << "Specify Valid Block Address";
        QTest::newRow("read, nothing") << QStringList{} << "rd_button" << "Specify Valid File Path";
        QTest::newRow("read, no address") << QStringList{"rd_file_path=d.bin", "rd_size=1"} << "rd_button" << "Specify Valid Block Address";
        QTest::newRow("read, no size") << QStringList{"rd_file_path=d.bin", "rd_blk_addr=0"} << "rd_button" << "Specify Size";
        QTest::newRow("Return in a block count") << QStringList{"er_blk_addr=0"} << "er_blk_count" << "Specify Valid Block Count";
        // Address and size are both empty here, and the notice names the address: the fields are
        // checked in a fixed order and only the first gap is reported.
        QTest::newRow("Return in a read size") << QStringList{"rd_file_path=d.bin"} << "rd_size" << "Specify Valid Block Address";
    }
    void emptyFieldsAreRefused()
    {
        QFETCH(QStringList, typed);
        QFETCH(QString, button);
        QFETCH(QString, notice);
        Fixture f(board);
        // Splits at the first equals sign: "er_blk_addr=0" gives the name "er_blk_addr" and the
        // text "0". Everything after that sign belongs to the text.
        for (const QString& t : typed)
            f.item()->findChild<QLineEdit*>(t.section('=', 0, 0))->setText(t.section('=', 1));
        console.lines.clear();
        // The lookup by type tells the two kinds of row apart: for "erase_button" there is no line
        // edit of that name, so the result is null and the click branch runs.
        if (auto* edit = f.item()->findChild<QLineEdit*>(button))
            QTest::keyClick(edit, Qt::Key_Return);
        else
            f.item()->findChild<QPushButton*>(button)->click();
        // Compares the unfiltered lines rather than shown(), so a refused action may not cause
        // even a Register or Host line.
        QCOMPARE(console.lines, QStringList{"AppInfo: " + notice});
        QCOMPARE(board.sim->frames(), QStringList());
        QVERIFY(f.frame()->isEnabled());
    }

    void keptTextsFollowTheirEdits()
    {
        Fixture f(board);
        const struct { QLineEdit* edit; const QString* kept; } pairs[] = {
            {f.edit("er_blk_addr"), &f.item()->erase_blk_addr},   {f.edit("er_blk_count"), &f.item()->erase_blk_count},
            {f.edit("wr_file_path"), &f.item()->prog_file_path},  {f.edit("wr_blk_addr"), &f.item()->prog_blk_addr},
            {f.edit("rd_file_path"), &f.item()->read_file_path},  {f.edit("rd_blk_addr"), &f.item()->read_blk_addr},
            {f.edit("rd_size"), &f.item()->read_size},
        };
        for (const auto& p : pairs) {
            // The kept texts start out null, not merely empty, until the first edit.
            QVERIFY(p.kept->isNull());
            // Typed key by key, with a space and a letter that no address or count would hold: the
            // text is kept as typed, and judging it is left to the action.
            QTest::keyClicks(p.edit, "1 a");
            QCOMPARE(*p.kept, QString("1 a"));
        }
    }

    void browseGoesThroughThePrompt()
    {
        Fixture f(board);
        // Return in a file path opens its dialog and starts nothing.
        answer = dir.filePath("image.bin");
        QTest::keyClick(f.edit("wr_file_path"), Qt::Key_Return);
        // Checked straight after the key press, so the prompt has to be answered within that
        // event.
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].title, QString("Select File"));
        QCOMPARE(requests[0].filter, QString("bin files(*.*)"));
        QCOMPARE(requests[0].dir, QString());
        QVERIFY(!requests[0].save);
        QCOMPARE(requests[0].parent, f.item());
        QCOMPARE(f.item()->prog_file_path, answer);

        answer = dir.filePath("dump.bin");
        QTest::keyClick(f.edit("rd_file_path"), Qt::Key_Return);
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests[1].title, QString("Save File"));
        QCOMPARE(requests[1].proposedName, QString("rd.txt"));
        QCOMPARE(requests[1].filter, QString());
        QVERIFY(requests[1].save);
        QCOMPARE(f.item()->read_file_path, answer);

        // a cancelled dialog changes nothing
        answer.clear();
        // With an empty answer both buttons still ask, which takes the count from 2 to 4, but the
        // paths chosen earlier must survive.
        f.button("wr_file_button")->click();
        f.button("rd_file_button")->click();
        QCOMPARE(requests.size(), 4);
        QCOMPARE(f.item()->prog_file_path, dir.filePath("image.bin"));
        QCOMPARE(f.item()->read_file_path, dir.filePath("dump.bin"));
        QVERIFY(console.lines.isEmpty());
        QCOMPARE(board.sim->frames(), QStringList());
    }

    void eraseProgramAndReadBack()
    {
        Fixture f(board);
        // erase block 0: its erase block holds block 10 too
        QTest::keyClicks(f.edit("er_blk_addr"), "0");
        QTest::keyClicks(f.edit("er_blk_count"), "1");
        f.button("erase_button")->click();
        QCOMPARE(shown(), (QStringList{"CommandInfo: FUP.erase(\"Flash0\", \"G18\", \"0\", \"1\");",
                                        "AppInfo: Erasing Block#1/1 @0x0", "AppInfo: Erase Operation Completed"}));

        // the image, chosen through Browse, at block 10; the frame is disabled while it runs
        const QByteArray image = pattern(2048, 1);
        answer = writeFile("image.bin", image);
        f.button("wr_file_button")->click();
        QTest::keyClicks(f.edit("wr_blk_addr"), "10");
        QList<bool> enabledAtProgress;
        // The slot has to run while the message is being emitted, since it samples the frame's
        // state at that moment. It captures locals by reference, hence the disconnect before the
        // test ends. The AppInfo filter leaves out the CommandInfo record.
        auto watch = connect(flCore, &Core::getMessage, this, [&](QList<Message*> records) {
            for (const Message* m : records)
                if (dynamic_cast<const AppInfo*>(m))
                    enabledAtProgress << f.frame()->isEnabled();
        });
        console.lines.clear();
        QTest::keyClick(f.edit("wr_blk_addr"), Qt::Key_Return);
        QCOMPARE(shown(), (QStringList{"CommandInfo: FUP.program(\"Flash0\", \"G18\", \"" + answer + "\", \"10\");",
                                        "AppInfo: Writing Block#1/2 @0x10", "AppInfo: Program Operation Completed"}));
        // Two samples, one for "Writing Block#1/2" and one for "Program Operation Completed": the
        // form is still disabled when the completion record is shown and is enabled only
        // afterwards.
        QCOMPARE(enabledAtProgress, (QList<bool>{false, false}));
        QVERIFY(f.frame()->isEnabled());
        disconnect(watch);
        // Block addresses are hex and a block holds 1024 bytes, so 2048 bytes from 0x10 fill
        // blocks 10 and 11.
        QCOMPARE(board.sim->control("model 2000 blocks"), QString("10 11"));

        // read back with size 2048 into a file chosen through Browse
        answer = dir.filePath("rd.bin");
        f.button("rd_file_button")->click();
        QTest::keyClicks(f.edit("rd_blk_addr"), "10");
        // The size is a decimal byte count, unlike the hex address beside it: 2048 gives the two
        // blocks of "Reading Block#1/2".
        QTest::keyClicks(f.edit("rd_size"), "2048");
        console.lines.clear();
        f.button("rd_button")->click();
        QCOMPARE(shown(), (QStringList{"CommandInfo: FUP.read(\"Flash0\", \"G18\", \"" + answer + "\", \"10\", \"2048\");",
                                        "AppInfo: Reading Block#1/2 @0x10", "AppInfo: Read Operation Completed"}));
        QCOMPARE(testsupport::readFile(answer), image);
        QVERIFY(f.frame()->isEnabled());
    }

    // Each failure shows the flash object's error, then the page's notice; the
    // form is enabled again.
    void failures_data()
    {
        QTest::addColumn<QString>("fault");    // model command, or "closed" for the link
        QTest::addColumn<QStringList>("typed");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("error");    // part of the flash object's error
        QTest::addColumn<QString>("notice");
        // Whether the flash window saw traffic before the failure. False means that the operation
        // must stop before it touches the flash.
        QTest::addColumn<bool>("framesSent");
        const QStringList erase{"er_blk_addr=0", "er_blk_count=1"};
        QTest::newRow("flash not ready") << "model 2000 fault not-ready" << erase << "erase_button"
                                         << "Flash is not ready!!" << "Erase Operation Failed" << true;
        QTest::newRow("erase times out") << "model 2000 fault never-done" << erase << "erase_button"
                                         << "Flash timed out!!" << "Erase Operation Failed" << true;
        // the board stops answering at the first wait for a block request
        QTest::newRow("board falls silent") << "fault silent nth=2" << erase << "erase_button"
                                            << "The data couldn't be read from host within the given time"
                                            << "Erase Operation Failed" << true;
        QTest::newRow("link closed") << "closed" << erase << "erase_button"
                                     << "The communication port was not found" << "Host Interface is not open." << false;
        QTest::newRow("typo address") << "" << QStringList{"er_blk_addr=1g", "er_blk_count=1"} << "erase_button"
                                      << "1g" << "Erase Operation Failed" << false;
        // A single space is not an empty field, so it passes the page's own check and is turned
        // down only when the value is parsed.
        QTest::newRow("blank address") << "" << QStringList{"wr_file_path=/dev/null", "wr_blk_addr= "} << "wr_button"
                                       << "has illegal value" << "Program Operation Failed" << false;
        QTest::newRow("image missing") << "" << QStringList{"wr_file_path=/nonexistent/x.bin", "wr_blk_addr=0"} << "wr_button"
                                       << "Unable to write to file /nonexistent/x.bin !!" << "Program Operation Failed" << false;
        QTest::newRow("dump not writable") << "" << QStringList{"rd_file_path=/nonexistent/d.bin", "rd_blk_addr=0", "rd_size=1"}
                                           << "rd_button" << "Unable to read from file /nonexistent/d.bin !!"
                                           << "Read Operation Failed" << false;
        // The path lies in the temporary directory, unlike the row above, so the error has to come
        // from the closed link and not from the file.
        QTest::newRow("read link closed") << "closed" << QStringList{"rd_file_path=" + QDir::tempPath() + "/fup_closed.bin", "rd_blk_addr=0", "rd_size=1"}
                                          << "rd_button" << "The communication port was not found" << "Host Interface is not open." << false;
    }
    void failures()
    {
        QFETCH(QString, fault);
        QFETCH(QStringList, typed);
        QFETCH(QString, button);
        QFETCH(QString, error);
        QFETCH(QString, notice);
        QFETCH(bool, framesSent);
        Fixture f(board);
        for (const QString& t : typed)
            f.item()->findChild<QLineEdit*>(t.section('=', 0, 0))->setText(t.section('=', 1));
        // The fault is set only after the page is built and the fields are filled, so it can
        // strike nothing but the action itself.
        if (fault == "closed")
            flHost->close();
        else if (!fault.isEmpty())
            board.sim->control(fault);
        console.lines.clear();
        f.item()->findChild<QPushButton*>(button)->click();
        const QStringList lines = shown();
        // Guards the index size() - 2 below, and prints all lines if there are too few.
        QVERIFY2(lines.size() >= 2, qPrintable(lines.join('\n')));
        QCOMPARE(lines.last(), "AppInfo: " + notice);
        QVERIFY2(lines.at(lines.size() - 2).contains(error), qPrintable(lines.join('\n')));
        // The error must be posted as a record of another kind than the notice, not as a second
        // AppInfo.
        QVERIFY(!lines.at(lines.size() - 2).startsWith("AppInfo"));
        QCOMPARE(!flashFrames().isEmpty(), framesSent);
        QVERIFY(f.frame()->isEnabled());
        // Model faults and board faults are cleared by separate commands: "model 2000 fault
        // never-done" needs the first, "fault silent nth=2" the second. Rows with "closed" or no
        // fault set nothing on the simulator.
        if (fault.startsWith("model"))
            board.sim->control("model 2000 fault none");
        else if (fault.startsWith("fault"))
            board.sim->control("fault none");
    }

    // The page goes (a reload chosen while a progress record is shown) in the
    // middle of a program: the operation runs to its end, the item touches nothing.
    void itemDeletedDuringTheCall()
    {
        Fixture f(board);
        f.edit("wr_file_path")->setText(writeFile("two.bin", pattern(2048, 3)));
        f.edit("wr_blk_addr")->setText("20");
        // Turns null by itself when the item is destroyed, so it can be tested afterwards without
        // touching freed memory.
        QPointer<FUPPageItem> item = f.item();
        auto watch = connect(flCore, &Core::getMessage, this, [&](QList<Message*> records) {
            // The check of f.page makes the removal happen once, even if further progress records
            // arrive.
            for (const Message* m : records)
                if (m->text.startsWith("Writing Block#") && f.page) {
                    f.tree.reset();
                    // The stack takes the raw pointer, so the page must leave it before reset()
                    // destroys the page.
                    f.stack.removeWidget(f.page.get());
                    f.page.reset();
                }
        });
        // Calls the slot by name, so no button that dies with the page is in the middle of its own
        // click. The direct connection runs the whole program before returning, which the checks
        // below depend on.
        QMetaObject::invokeMethod(item, "on_wr_button_clicked", Qt::DirectConnection);
        disconnect(watch);
        // Shows that the page really went during the call; otherwise the two checks below would
        // prove nothing about deletion.
        QVERIFY(!item);
        QCOMPARE(shown().last(), QString("AppInfo: Program Operation Completed"));
        QCOMPARE(board.sim->control("model 2000 blocks"), QString("20 21"));
    }

    // 1 MiB through the pseudo-terminal: progress records while it runs, the
    // form disabled to the end.
    void programOneMebibyte()
    {
        Fixture f(board);
        const QByteArray image = pattern(1024 * 1024, 2);
        f.edit("wr_file_path")->setText(writeFile("big.bin", image));
        f.edit("wr_blk_addr")->setText("0");
        QElapsedTimer clock;
        QList<qint64> progressAt;
        // Drops to false at the first record seen with the form enabled and stays there. With no
        // records it would remain true, so the count of progress records is checked first.
        bool alwaysDisabled = true;
        auto watch = connect(flCore, &Core::getMessage, this, [&](QList<Message*> records) {
            for (const Message* m : records)
                if (m->text.startsWith("Writing Block#")) {
                    progressAt << clock.elapsed();
                    alwaysDisabled = alwaysDisabled && !f.frame()->isEnabled();
                }
        });
        clock.start();
        f.button("wr_button")->click();
        const qint64 total = clock.elapsed();
        disconnect(watch);
        // 1 MiB is 1024 blocks, and every hundredth after the first is reported: 1 + 10 * 100 =
        // 1001 is the last that fits, which makes 11.
        QCOMPARE(progressAt.size(), 11); // blocks 1, 101, ..., 1001
        QVERIFY(alwaysDisabled);
        // Records held back and delivered together at the end would carry about the same time, so
        // a later last one shows progress during the run.
        QVERIFY(progressAt.last() > progressAt.first());
        QVERIFY(f.frame()->isEnabled());
        QCOMPARE(shown().last(), QString("AppInfo: Program Operation Completed"));
        qInfo("1 MiB program: %lld ms, %.2f ms per block", total, double(total) / 1024);
        // Counts the programmed blocks only; the contents are compared in the smaller round trip
        // of eraseProgramAndReadBack().
        QCOMPARE(board.sim->control("model 2000 blocks").split(' ').size(), 1024);
    }
};

// Supplies main() with the application object that widgets need. The moc output is included after
// the class because Q_OBJECT is used in a source file, not in a header.
QTEST_MAIN(TestFUPPage)
#include "tst_fuppage.moc"
