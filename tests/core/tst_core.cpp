// Records, queue and dispatch, operation frame, script host and object factory,
// with the real QtScript engine.
#include "FpgaLibsCore.h"
#include "FpgaLibsHost.h"
#include "recordlog.h"

#include <QDir>
#include <QFile>
#include <QScriptEngine>
#include <QTemporaryDir>
#include <QtTest>

#include <typeinfo>

using namespace FpgaLibs;
using testsupport::Seen;

// Library objects made for the tests: a top-level probe owning an inner one.
class InnerProbe : public Base
{
    Q_OBJECT
public:
    using Base::Base;
    // Each probe class has its own mutex. Probe::work calls inner->work while its own operation is
    // still open, and a QMutex is not recursive by default, so one mutex shared by both classes
    // would leave that nested call waiting for itself.
    static QMutex mutex;
public slots:
    QString work(QString mode)
    {
        // The lambda captures by reference, so it may only run inside this call; runOperation
        // turns the value it returns into the result of the slot.
        return runOperation(this, "work", &mutex, [&](Operation& op) {
            op.post<CommandInfo>(QStringLiteral("InnerProbe.work(\"") + mode + "\");");
            if (mode == QLatin1String("error"))
                op.post<FatalError>(QStringLiteral("inner broke"));
            return QStringLiteral("inner ok");
        });
    }
};
QMutex InnerProbe::mutex;

class Probe : public Base
{
    Q_OBJECT
public:
    Probe(QScriptEngine* engine, int level, QObject* parent) : Base(engine, level, parent)
    {
        // The probe is the parent and so owns inner. The level is one higher, which is why inner
        // records carry the context "1:InnerProbe:work" and the outer ones "0:Probe:work".
        inner = new InnerProbe(engine, level + 1, this);
        // Signal to signal: what inner emits is emitted again by this probe, so a listener
        // connected only to the outer object also receives the inner records.
        connect(inner, &Base::newMessage, this, &Base::newMessage);
        ++constructed;
    }
    InnerProbe* inner;
    static QMutex mutex;
    // Static, so it counts over the whole test run. Tests compare it with a value read beforehand
    // and not with a fixed number.
    static int constructed;
    static int cleared;
    void clear() override { ++cleared; }
public slots:
    // The mode decides how many records a call makes, and the batch sizes in the tests depend on
    // it: a plain mode such as "a" gives two, while "warn", "error" and "appinfo" give three.
    QString work(QString mode)
    {
        return runOperation(this, "work", &mutex, [&](Operation& op) {
            op.post<CommandInfo>(QStringLiteral("Probe.work(\"") + mode + "\");");
            op.post<DecodeInfo>(QStringLiteral("Probe.work Name=x"));
            if (mode == QLatin1String("warn"))
                op.post<Warning>(QStringLiteral("careful"));
            if (mode == QLatin1String("error"))
                op.post<FatalError>(QStringLiteral("broke"));
            // The failure starts one level down, while this operation is still open, so the error
            // has to pass through both operations.
            if (mode == QLatin1String("inner"))
                inner->work(QStringLiteral("error"));
            if (mode == QLatin1String("appinfo"))
                op.post<AppInfo>(QStringLiteral("progress"));
            return QStringLiteral("done");
        });
    }
};
QMutex Probe::mutex;
int Probe::constructed = 0;
int Probe::cleared = 0;

// Its immediate base is Probe and not Base; createAndClear uses it to see create() refuse such a
// class.
class NotDirectlyBase : public Probe
{
    Q_OBJECT
public:
    using Probe::Probe;
};

class CoreTest : public QObject
{
    Q_OBJECT
    Core* core = nullptr;
    // Holds one entry in batches for each dispatched batch, so its size tells how often the
    // console was called and not how many records there were.
    testsupport::RecordLog* log = nullptr;

    // An unknown name gives an invalid QScriptValue, which the isValid() checks rely on to see
    // that an object has left the script.
    QScriptValue global(const char* name) { return core->engine->globalObject().property(name); }

private slots:
    // Runs once, before the first test. The core, its engine and the log are then shared by all
    // tests, so script variables set by one test are still there in the next.
    void initTestCase()
    {
        core = Core::setUp();
        log = new testsupport::RecordLog(core);
    }
    // Runs before each test. The order matters: the core is cleared first because create() refuses
    // a second Probe, and the log is emptied after that so nothing from the clearing is counted.
    // Publishing last gives scripts the name Probe.
    void init()
    {
        core->clear();
        log->batches.clear();
        QVERIFY(core->create<Probe>());
        core->publish(core->findChild<Probe*>(QString(), Qt::FindDirectChildrenOnly));
    }
    // Looks only at direct children of the core and gives null once the core has been cleared, so
    // call it anew after a clear instead of keeping the pointer.
    Probe* probe() { return core->findChild<Probe*>(QString(), Qt::FindDirectChildrenOnly); }

    void recordTexts()
    {
        // The context is split at its colons into level, component and function. A dash is kept as
        // a plain value, and an empty middle part, as in "0::write", stays empty without shifting
        // the function.
        QCOMPARE(Message("t", "-:-:-").level, QString("-"));
        QCOMPARE(Message("t", "-:-:-").function, QString("-"));
        Message m("t", "1:Host:read");
        QCOMPARE(m.level + m.component + m.function, QString("1Hostread"));
        Message empty("t", "0::write");
        QCOMPARE(empty.component, QString());
        QCOMPARE(empty.function, QString("write"));
        // The fixed texts take the device name from the component part of the context, here I2C,
        // so a wrong context also gives a wrong message.
        QCOMPARE(InfoStoreLockError("0:I2C:insert").text, QString("I2C database is locked. "));
        MissingKeyError missing("eth0", "0:I2C:read");
        QCOMPARE(missing.text, QString("Input Key \"eth0\" could not be found. Valid key should be entered."));
        QCOMPARE(missing.key, QString("eth0"));
        QCOMPARE(InfoStoreKeyExistError("k", "-:-:-").text,
                 QString("Input Key \"k\" already exists and cannot be entered again."));
        IllegalArgumentError illegal("G20", "G18", "-:-:-");
        QCOMPARE(illegal.text, QString("Input argument \"G20\" has illegal value. Legal values are \"G18\"."));
        QCOMPARE(illegal.value + illegal.legalValues, QString("G20G18"));
        QCOMPARE(TimedOutPreOpReadyError("0:I2C:write").text,
                 QString("I2C device is not ready before write operation."));
        QCOMPARE(TimedOutPostOpReadyError("1:MDIO:read").text,
                 QString("MDIO device is not ready after read operation."));
    }

    void recordsThrowAsTheirOwnClass()
    {
        // Informational records and warnings do not throw.
        CommandInfo("a", "-:-:-").throwMessage();
        DecodeInfo("a", "-:-:-").throwMessage();
        AppInfo("a", "-:-:-").throwMessage();
        Warning("a", "-:-:-").throwMessage();

        // Throws m and tells whether a handler for the type of tag catches it. The tag pointer
        // only carries a type and is never dereferenced, so null will do. The typeid comparison
        // shows that the full class was thrown even when it is caught through a base: a
        // TimeoutError caught as Error must still be a TimeoutError.
        auto caughtAs = [](const Message& m, auto* tag) {
            using T = std::remove_pointer_t<decltype(tag)>;
            try {
                m.throwMessage();
            } catch (const T& e) {
                return e.context == m.context && e.text == m.text && typeid(e) == typeid(m);
            } catch (...) {
            }
            // Reached when another type was thrown and also when throwMessage() returned without
            // throwing.
            return false;
        };
        TimeoutError timeout("late", "0:Register:poll");
        QVERIFY(caughtAs(timeout, (TimeoutError*)nullptr));
        QVERIFY(caughtAs(timeout, (CriticalError*)nullptr));
        QVERIFY(caughtAs(timeout, (Error*)nullptr));
        QVERIFY(caughtAs(timeout, (Message*)nullptr));
        QVERIFY(!caughtAs(timeout, (RuntimeError*)nullptr));
        MissingKeyError missing("k", "0:Register:read");
        QVERIFY(caughtAs(missing, (MissingKeyError*)nullptr));
        QVERIFY(caughtAs(missing, (RuntimeError*)nullptr));
        QVERIFY(caughtAs(FatalError("f", "1:Host:read"), (FatalError*)nullptr));
        QVERIFY(caughtAs(ScriptError("s", "0:Core:exec"), (Error*)nullptr));
        QVERIFY(caughtAs(AppError("a", "-:-:-"), (AppError*)nullptr));
        QVERIFY(caughtAs(InfoStoreLockError("0:I2C:clear"), (RuntimeError*)nullptr));
        QVERIFY(caughtAs(IllegalArgumentError("v", "l", "-:-:-"), (IllegalArgumentError*)nullptr));
        // The two bus time-outs are critical errors, apart from each other and from TimeoutError.
        const TimedOutPreOpReadyError before("0:I2C:read");
        QVERIFY(caughtAs(before, (TimedOutPreOpReadyError*)nullptr));
        QVERIFY(caughtAs(before, (CriticalError*)nullptr));
        QVERIFY(!caughtAs(before, (TimedOutPostOpReadyError*)nullptr));
        QVERIFY(!caughtAs(before, (TimeoutError*)nullptr));
        // newMessage() gives a heap copy that the unique_ptr owns. Its source is a temporary that
        // is gone after this statement, so the copy has to hold its own text and fields.
        std::unique_ptr<Message> afterCopy(TimedOutPostOpReadyError("0:XcvrDRP:write").newMessage());
        QVERIFY(dynamic_cast<TimedOutPostOpReadyError*>(afterCopy.get()));
        QCOMPARE(afterCopy->text, QString("XcvrDRP device is not ready after write operation."));

        // Heap copies keep class and added fields.
        std::unique_ptr<Message> copy(InfoStoreKeyExistError("key1", "0:MDIO:insert").newMessage());
        auto* exist = dynamic_cast<InfoStoreKeyExistError*>(copy.get());
        QVERIFY(exist);
        QCOMPARE(exist->key, QString("key1"));
        QCOMPARE(exist->context, QString("0:MDIO:insert"));
    }

    void callFromCppDispatchesOneBatchThenThrows()
    {
        // A warning does not throw, so the caller still gets the return value and all three
        // records arrive as one batch.
        QCOMPARE(probe()->work("warn"), QString("done"));
        QCOMPARE(log->batches.size(), 1);
        QCOMPARE(log->batches[0], (QList<Seen>{{"CommandInfo", "0:Probe:work", "Probe.work(\"warn\");"},
                                         {"DecodeInfo", "0:Probe:work", "Probe.work Name=x"},
                                         {"Warning", "0:Probe:work", "careful"}}));
        log->batches.clear();

        // Without this flag the test would pass silently if no exception came, since the checks in
        // the handler would never run.
        bool thrown = false;
        try {
            probe()->work("error");
        } catch (const FatalError& e) {
            thrown = true;
            QCOMPARE(e.text, QString("broke"));
            // The console had the batch before the caller's handler ran.
            QCOMPARE(log->batches.size(), 1);
        }
        QVERIFY(thrown);
        QCOMPARE(log->batches[0].last(), (Seen{"FatalError", "0:Probe:work", "broke"}));
        QCOMPARE(log->batches[0].size(), 3);
        QVERIFY(core->messageQueue.isEmpty());
        // The class lock was released.
        QVERIFY(Probe::mutex.tryLock());
        Probe::mutex.unlock();
    }

    void scriptCallsWaitForTheEvaluation()
    {
        // Both calls belong to one evaluation, so their records are collected: 2 + 2 = 4 in a
        // single batch, with the echo of the second call at index 2.
        core->evaluate("Probe.work('a'); Probe.work('b');", "<global>");
        QCOMPARE(log->batches.size(), 1);
        QCOMPARE(log->batches[0].size(), 4);
        QCOMPARE(log->batches[0][2].text, QString("Probe.work(\"b\");"));
    }

    void appInfoDispatchesAtOnceDuringAScript()
    {
        // Seven records in two batches: the AppInfo takes everything queued so far with it, 2 + 3
        // = 5, and the last call's two wait for the end of the evaluation.
        core->evaluate("Probe.work('a'); Probe.work('appinfo'); Probe.work('c');", "<global>");
        QCOMPARE(log->batches.size(), 2);
        QCOMPARE(log->batches[0].size(), 5); // a's two records, then appinfo's three
        QCOMPARE(log->batches[0].last().cls, QString("AppInfo"));
        QCOMPARE(log->batches[1].size(), 2);
    }

    void errorInScriptStopsItWithContextAndText()
    {
        // Set to false first, so that a later false means the second script line never ran and not
        // merely that the variable is unknown.
        core->engine->globalObject().setProperty("after", false);
        try {
            core->evaluate("var r = Probe.work('inner');\nafter = true;", "<global>");
            // QFAIL records the failure and returns from the test function; it does not throw, so
            // the handler below cannot swallow it.
            QFAIL("no ScriptError");
        } catch (const ScriptError& e) {
            // The text is built from the script name, the line, the context of the failed record
            // in brackets and its text. The ScriptError itself gets the context of evaluate, so
            // the origin of the failure is found only in the text.
            QCOMPARE(e.text, QString("Error in <global> (line 1). [1:InnerProbe:work] inner broke"));
            QCOMPARE(e.context, QString("0:Core:evaluate"));
        }
        QCOMPARE(global("after").toBool(), false);
        QCOMPARE(log->batches.size(), 1);
        // The last record is the original FatalError. The ScriptError thrown by the outermost
        // evaluation goes to the caller only and is not in the batch.
        QCOMPARE(log->batches[0].last(), (Seen{"FatalError", "1:InnerProbe:work", "inner broke"}));

        try {
            core->evaluate("x = ;", "<global>");
            QFAIL("no ScriptError");
        } catch (const ScriptError& e) {
            QVERIFY2(e.text.startsWith("SyntaxError in <global> (line "), qPrintable(e.text));
        }
        try {
            // alert() stops the script like an error does, so the assignment after it is not
            // reached.
            core->evaluate("alert('stop here'); after = true;", "<global>");
            QFAIL("no ScriptError");
        } catch (const ScriptError& e) {
            QVERIFY(e.text.endsWith("[0:Core:alert] stop here"));
        }
        QCOMPARE(global("after").toBool(), false);
    }

    void cppCallDuringAnUnrelatedScriptThrowsToItsCaller()
    {
        bool caught = false;
        // Stays at -1 if the handler is never entered, which cannot be confused with a real count.
        int batchesAtCatch = -1;
        Core::setInformHandler([&](const QString&) {
            // A timer tick or page action while a script waits in inform().
            try {
                probe()->work("error");
            } catch (const FatalError&) {
                caught = true;
                batchesAtCatch = log->batches.size();
            }
        });
        // The first call leaves two records waiting. The failing call inside inform() must have
        // them dispatched before its exception reaches the C++ caller, although the evaluation has
        // not ended.
        core->evaluate("Probe.work('a'); inform('hi'); var ok = 1;", "<global>");
        // The lambda refers to local variables of this test, so it must be removed before they go
        // out of scope.
        Core::setInformHandler(nullptr);
        QVERIFY(caught);
        QCOMPARE(batchesAtCatch, 1); // shown before the caller's handler ran
        QCOMPARE(global("ok").toInt32(), 1); // the script was not disturbed
    }

    void nestedDispatchShowsEachRecordOnce()
    {
        int outer = 0;
        // The nested call dispatches too and enters this lambda again. The counter lets only the
        // first entry make a call; without it the calls would nest without end.
        auto c = connect(core, &Core::getMessage, this, [&](QList<Message*>) {
            if (outer++ == 0)
                probe()->work("a"); // a page action run from the console's event processing
        });
        probe()->work("b");
        disconnect(c);
        QCOMPARE(log->batches.size(), 2);
        // Two calls with two records each make four. The sum shows that none is lost or shown
        // twice, while the split between the batches is left open.
        QCOMPARE(log->batches[0].size() + log->batches[1].size(), 4);
        QVERIFY(core->messageQueue.isEmpty());
    }

    void throwingReaderDoesNotEscapeTheGuard()
    {
        // The reader throws while the FatalError is already unwinding the stack. An exception
        // leaving a destructor at that moment would end the process through std::terminate, so the
        // reader's error must be absorbed and FatalError must be what the caller catches.
        auto c = connect(core, &Core::getMessage, this, [](QList<Message*>) {
            throw RuntimeError("reader failed", "-:-:-");
        });
        bool caught = false;
        try {
            probe()->work("error"); // dispatch happens during unwinding
        } catch (const FatalError&) {
            caught = true;
        }
        disconnect(c);
        QVERIFY(caught);
        QVERIFY(core->messageQueue.isEmpty());
    }

    void bitMaskTable_data()
    {
        // The arguments are a value, new bits and a mask: mask bits that are set take the new
        // bits, the others keep the value. For "merge", abc without f0f leaves 0b0, fff with f0f
        // gives f0f, together fbf, padded to an even length as 0fbf.
        QTest::addColumn<QString>("call");
        QTest::addColumn<QString>("result");
        QTest::newRow("merge") << "BitMask('abc','fff','f0f')" << "0fbf";
        QTest::newRow("pad") << "BitMask('5','0','0')" << "05";
        QTest::newRow("word") << "BitMask('12345678','0000ffff','0000ff00')" << "1234ff78";
        QTest::newRow("2^31 counts as 0") << "BitMask('80000000','ffffffff','0')" << "00";
        // The number 16 becomes the text "16" and is then read as hex, so it comes back as 16 and
        // not as 10.
        QTest::newRow("number read as hex") << "BitMask(16,0,0)" << "16";
        QTest::newRow("not hex") << "BitMask('xyz','1','0')" << "00";
        QTest::newRow("negative keeps sign") << "BitMask('-1','0','0')" << "-1";
        // The minus sign counts in the length: "-1" has two characters and stays as it is, "-10"
        // has three and gets a leading zero.
        QTest::newRow("negative padded") << "BitMask('-10','0','0')" << "0-10";
    }
    void bitMaskTable()
    {
        QFETCH(QString, call);
        QFETCH(QString, result);
        // Runs on the engine directly, so the result value can be compared.
        QCOMPARE(core->engine->evaluate(call).toString(), result);
        QVERIFY(log->batches.isEmpty()); // no echo
    }

    void sleepEchoesAndWaits()
    {
        QElapsedTimer timer;
        timer.start();
        // Each evaluate() is an evaluation of its own, hence two batches. A missing argument is
        // echoed as "undefined".
        core->evaluate("sleep(120)", "<global>");
        QVERIFY(timer.elapsed() >= 120);
        core->evaluate("sleep()", "<global>");
        QCOMPARE(log->batches.size(), 2);
        QCOMPARE(log->batches[0], (QList<Seen>{{"CommandInfo", "-:-:-", "sleep(\"120\");"}}));
        QCOMPARE(log->batches[1][0].text, QString("sleep(\"undefined\");"));
    }

    void execNestsAndReportsFailures()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // The current directory belongs to the whole process, so it is kept here and put back at
        // the end.
        const QString old = QDir::currentPath();
        QDir::setCurrent(dir.path());
        // The folder is made first because QFile::open does not create one. The file is closed
        // when f goes out of scope, so its text is on disk before a script reads it.
        auto write = [&](const QString& name, const QByteArray& text) {
            QDir().mkpath(QFileInfo(name).path());
            QFile f(name);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(text);
        };
        // a.js names lib/b.js, but the file lies in scripts/lib: a nested path is resolved from
        // the directory of the script that contains it, not from the current directory.
        write("scripts/a.js", "exec('lib/b.js');\nfunction fromA() { return 7; }\nvar a = 1;\n");
        write("scripts/lib/b.js", "var b = 2;\n");
        write(dir.path() + "/abs/c.js", "var c = 3;\n");
        write("scripts/abs.js", QByteArray("exec('") + (dir.path() + "/abs/c.js").toUtf8() + "');\n");
        write("scripts/bad.js", "var d = 4;\nProbe.work('error');\n");
        write("scripts/outer.js", "exec('missing.js');\n");

        core->evaluate("exec('scripts/a.js')", "<global>");
        QCOMPARE(global("b").toInt32(), 2);
        QCOMPARE(global("a").toInt32(), 1);
        // Defined at global scope, as an included script would.
        QCOMPARE(core->engine->evaluate("fromA()").toInt32(), 7);
        QVERIFY(core->scriptDirs.isEmpty());
        QCOMPARE(log->batches.size(), 1);
        // The echo is posted before the file is run, so the outer exec comes ahead of the nested
        // one.
        QCOMPARE(log->batches[0][0], (Seen{"CommandInfo", "0:Core:exec", "exec(\"scripts/a.js\");"}));
        QCOMPARE(log->batches[0][1].text, QString("exec(\"lib/b.js\");"));

        // An absolute path in a nested file is used as given.
        core->evaluate("exec('scripts/abs.js')", "<global>");
        QCOMPARE(global("c").toInt32(), 3);

        try {
            core->evaluate("\nexec('scripts/bad.js')", "<global>");
            QFAIL("no ScriptError");
        } catch (const ScriptError& e) {
            QCOMPARE(e.text, QString("Error in <global> (line 2). [0:Core:exec] Error in bad.js (line 2). "
                                     "[0:Probe:work] broke"));
        }
        QVERIFY(core->scriptDirs.isEmpty()); // balanced after a failure
        const QList<Seen>& last = log->batches.last();
        // The ScriptError of the nested exec is recorded in the batch, unlike the one evaluate
        // throws to its caller.
        QCOMPARE(last.last(), (Seen{"ScriptError", "0:Core:exec",
                                    "Error in bad.js (line 2). [0:Probe:work] broke"}));

        try {
            core->evaluate("exec('scripts/outer.js')", "<global>");
            QFAIL("no ScriptError");
        } catch (const ScriptError& e) {
            QVERIFY2(e.text.endsWith("[0:Core:exec] The given file could not be found"), qPrintable(e.text));
        }
        QVERIFY(core->scriptDirs.isEmpty());
        // Must come before dir is destroyed, since its destructor removes the directory that would
        // otherwise still be current.
        QDir::setCurrent(old);
    }

    void globalPointersNeverDangle()
    {
        QVERIFY(core->create<Host>());
        Host* host = core->findChild<Host*>(QString(), Qt::FindDirectChildrenOnly);
        QCOMPARE(flHost, host);
        // Do not use host after this call. From here on the global pointer must read null and the
        // script name must be gone, while the other objects of the core stay.
        core->clearObject(host);
        QCOMPARE(flHost, static_cast<Host*>(nullptr));
        QVERIFY(!global("Host").isValid());
        QVERIFY(probe()); // the other objects stay
        QVERIFY(core->create<Host>());
        QVERIFY(flHost);
        // The second way to lose the object: clearing the whole core has to reset the global
        // pointer as well.
        core->clear();
        QCOMPARE(flHost, static_cast<Host*>(nullptr));
    }

    void createAndClear()
    {
        const int before = Probe::constructed;
        QVERIFY(!core->create<Probe>()); // already held
        QCOMPARE(Probe::constructed, before + 1); // built, then refused
        QCOMPARE(core->findChildren<Probe*>(QString(), Qt::FindDirectChildrenOnly).size(), 1);
        QVERIFY(!core->create<NotDirectlyBase>());
        QCOMPARE(probe()->level, 0);
        QCOMPARE(probe()->inner->level, 1);

        // Each record reaches the queue once and throws once.
        int queued = 0;
        // Counts records over all batches. A failing call makes three, CommandInfo, DecodeInfo and
        // FatalError; an error queued twice would make it four.
        auto c = connect(core, &Core::getMessage, this, [&](QList<Message*> r) { queued += r.size(); });
        QVERIFY_EXCEPTION_THROWN(probe()->work("error"), FatalError);
        disconnect(c);
        QCOMPARE(queued, 3);

        const int cleared = Probe::cleared;
        QVERIFY(global("Probe").isQObject());
        core->clear();
        QCOMPARE(Probe::cleared, cleared + 1);
        QVERIFY(!global("Probe").isValid());
        // findChildren searches the whole tree by default, so this also shows that the inner
        // probes are gone.
        QVERIFY(core->findChildren<Base*>().isEmpty());
        try {
            // After the clear the name is unknown to the script, so the call ends in a
            // ReferenceError and never reaches a deleted object.
            core->evaluate("Probe.work('a')", "<global>");
            QFAIL("no ScriptError");
        } catch (const ScriptError& e) {
            QVERIFY(e.text.startsWith("ReferenceError in <global> (line 1)."));
        }
        core->clear(); // nothing to clear
    }
};

int main(int argc, char** argv)
{
    // The application object has to exist before the tests start and must outlive them.
    QApplication app(argc, argv);
    CoreTest test;
    // qExec returns 0 when all tests passed and otherwise a non-zero value, which becomes the exit
    // status.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_core.moc"
