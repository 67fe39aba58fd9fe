// The real program under Xvfb on the demo package, with the simulated demo
// board changing its counters and a sine-like register: opens the port on the
// host interface page, selects three registers and a formula on the monitoring
// page, lets them run for 15 s, marks a point, pauses and keeps a screenshot.
// Clicks and keys are real X input (xdotool); the wbprobe plugin tells where
// the widgets are and what they show.
#include "board_sim_client.h"
#include "demo_board.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRect>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <functional>

namespace {

struct Widget
{
    QString cls, parentCls, name;
    QRect rect;
    bool enabled = false;
    QString text, extra;
};
struct Cell
{
    int table = 0, row = 0, col = 0;
    QRect rect;
    bool selected = false;
    QString text;
};
struct PlotInfo
{
    int index = 0;
    QRect canvas;
    int curves = 0, markers = 0;
};
struct Snapshot
{
    QList<Widget> widgets;
    QList<Cell> cells;
    QList<PlotInfo> plots;

    const Widget* widget(const std::function<bool(const Widget&)>& pred) const
    {
        for (const Widget& w : widgets)
            if (pred(w))
                return &w;
        return nullptr;
    }
    const Widget* named(const QString& name) const
    {
        return widget([&](const Widget& w) { return w.name == name; });
    }
    const Cell* cell(int table, int row, int col) const
    {
        for (const Cell& c : cells)
            if (c.table == table && c.row == row && c.col == col)
                return &c;
        return nullptr;
    }
    const Cell* nameCell(int table, const QString& text) const
    {
        for (const Cell& c : cells)
            if (c.table == table && c.col == 0 && c.text == text)
                return &c;
        return nullptr;
    }
    QString console() const
    {
        const Widget* w = named("ConsoleBox");
        return w ? w->text : QString();
    }
};

QString unescape(const QString& text)
{
    QString out;
    for (int i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            const QChar c = text[++i];
            out += c == 'n' ? QChar('\n') : c == 't' ? QChar('\t') : c == 'r' ? QChar('\r') : c;
        } else {
            out += text[i];
        }
    }
    return out;
}

QRect rectOf(const QStringList& f, int at)
{
    return QRect(f[at].toInt(), f[at + 1].toInt(), f[at + 2].toInt(), f[at + 3].toInt());
}

} // namespace

class E2EMonitoring : public QObject
{
    Q_OBJECT

    QProcess xvfb;
    QProcess program;
    QString display;
    QTemporaryDir dir;
    std::unique_ptr<BoardSim> sim;
    QString probeFile;

    Snapshot snapshot() const
    {
        Snapshot s;
        QFile f(probeFile);
        if (!f.open(QIODevice::ReadOnly))
            return s;
        for (const QString& line : QString::fromUtf8(f.readAll()).split('\n')) {
            const QStringList p = line.split('\t');
            if (p[0] == "W" && p.size() >= 10) {
                Widget w{p[1], p[2], p[3], rectOf(p, 4), p[8] == "1", unescape(p[9]),
                         p.size() > 10 ? p[10] : QString()};
                s.widgets << w;
            } else if (p[0] == "C" && p.size() >= 10) {
                s.cells << Cell{p[1].toInt(), p[2].toInt(), p[3].toInt(), rectOf(p, 4), p[8] == "1",
                                unescape(p[9])};
            } else if (p[0] == "P" && p.size() >= 8) {
                s.plots << PlotInfo{p[1].toInt(), rectOf(p, 2), p[6].toInt(), p[7].toInt()};
            }
        }
        return s;
    }

    // Polls the probe until pred holds; the last snapshot in *last.
    bool waitFor(const std::function<bool(const Snapshot&)>& pred, int ms, Snapshot* last = nullptr)
    {
        QElapsedTimer t;
        t.start();
        Snapshot s;
        do {
            s = snapshot();
            if (pred(s)) {
                if (last)
                    *last = s;
                return true;
            }
            QTest::qWait(100);
        } while (t.elapsed() < ms);
        if (last)
            *last = s;
        return false;
    }

    QString xdoOutput;
    void xdo(const QStringList& args)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", display);
        p.setProcessEnvironment(env);
        p.start("xdotool", args);
        QVERIFY2(p.waitForFinished(10000) && p.exitCode() == 0,
                 qPrintable(args.join(' ') + ": " + p.readAllStandardError()));
        xdoOutput = QString::fromLatin1(p.readAllStandardOutput());
    }
    void click(const QPoint& at)
    {
        xdo({"mousemove", "--sync", QString::number(at.x()), QString::number(at.y())});
        xdo({"click", "1"});
        QTest::qWait(150);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        dir.setAutoRemove(qEnvironmentVariableIsEmpty("E2E_KEEP"));
        probeFile = dir.filePath("probe.txt");

        // X server on a free display
        xvfb.setProcessChannelMode(QProcess::SeparateChannels);
        xvfb.start("Xvfb", {"-displayfd", "1", "-screen", "0", "1600x1000x24", "-nolisten", "tcp"});
        QVERIFY2(xvfb.waitForStarted(5000), "Xvfb does not start");
        QElapsedTimer t;
        t.start();
        while (!xvfb.canReadLine() && t.elapsed() < 10000)
            xvfb.waitForReadyRead(200);
        display = ":" + QString::fromLatin1(xvfb.readLine()).trimmed();
        QVERIFY2(display.size() > 1, "Xvfb gave no display");

        // the demo board: counters and a sine-like temperature sensor
        QStringList simArgs;
        for (const char* const* a = WB_DEMO_SIM_ARGS; *a; ++a)
            simArgs << QString::fromUtf8(*a);
        sim = std::make_unique<BoardSim>(simArgs);

        // the program with the package beside it, as installed
        const QString exe = dir.filePath("fpga_workbench");
        QVERIFY(QFile::copy(FPGA_WORKBENCH, exe));
        QVERIFY(QFile::copy(WB_DEMO_PACKAGE, dir.filePath(QFileInfo(WB_DEMO_PACKAGE).fileName())));
        QVERIFY(QFile::copy(WB_DEMO_DIR "/help.txt", dir.filePath("help.txt")));

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", display);
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("QT_QPA_GENERIC_PLUGINS", "wbprobe");
        env.insert("QT_PLUGIN_PATH", PROBE_PLUGIN_PATH);
        env.insert("WBPROBE_OUT", probeFile);
        program.setProcessEnvironment(env);
        program.setWorkingDirectory(dir.path());
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start(exe, QStringList());
        QVERIFY(program.waitForStarted(5000));
    }

    void monitorsARunningBoard()
    {
        Snapshot s;
        QVERIFY2(waitFor([](const Snapshot& s) { return s.named("textbox_PortID"); }, 20000, &s),
                 "the host interface page does not show");
        // no window manager here: give the window the whole screen, as maximised
        xdo({"search", "--sync", "--onlyvisible", "--pid", QString::number(program.processId())});
        for (const QString& id : xdoOutput.split('\n', Qt::SkipEmptyParts)) {
            xdo({"windowmove", id, "0", "0"});
            xdo({"windowsize", id, "1600", "1000"});
        }
        QVERIFY(waitFor([](const Snapshot& s) { return s.named("WorkbenchWindow")->rect.width() == 1600; }, 5000,
                        &s));

        // host interface page: type the board's port and press Return
        const Widget* port = s.named("textbox_PortID");
        click(port->rect.center());
        xdo({"key", "--clearmodifiers", "ctrl+a"});
        xdo({"type", "--delay", "5", sim->portPath()});
        xdo({"key", "Return"});
        const QString opened = "Port \"" + sim->portPath() + "\" Opened";
        QVERIFY2(waitFor([&](const Snapshot& s) { return s.console().contains(opened); }, 10000, &s),
                 qPrintable("console: " + s.console().right(500)));

        // open the Monitoring tree, then select the rows
        const Widget* header =
            s.widget([](const Widget& w) { return w.name == "HeaderTree" && w.text == "Monitoring"; });
        QVERIFY2(header, "no Monitoring header");
        click(header->rect.center());
        // monitoring list (table) and row name of each selected row
        const QList<QPair<int, QString>> rows{
            {0, "TEMP_RAW"}, {0, "VCCINT_RAW"}, {0, "TEMP_CELSIUS"}, {1, "TX_PACKETS"}};
        QVERIFY2(waitFor([&](const Snapshot& s) { return s.nameCell(1, "TX_PACKETS"); }, 10000, &s),
                 "the monitoring tables do not show");
        for (const auto& row : rows) {
            const Cell* cell = s.nameCell(row.first, row.second);
            QVERIFY2(cell, qPrintable("no row " + row.second));
            click(cell->rect.center());
        }
        QVERIFY(waitFor([&](const Snapshot& s) {
            for (const auto& row : rows)
                if (!s.nameCell(row.first, row.second) || !s.nameCell(row.first, row.second)->selected)
                    return false;
            return true;
        }, 5000, &s));

        // 15 s of sampling
        QTest::qWait(7500);
        const Snapshot mid = snapshot();
        QTest::qWait(7500);
        s = snapshot();
        auto value = [](const Snapshot& s, int table, const QString& name) {
            const Cell* n = s.nameCell(table, name);
            const Cell* v = n ? s.cell(table, n->row, 1) : nullptr;
            return v ? v->text : QString("(no cell)");
        };
        for (const auto& row : rows) {
            const QString v = value(s, row.first, row.second);
            QVERIFY2(v != "---" && !v.isEmpty(), qPrintable(row.second + " shows " + v));
        }
        // the counter and the sensor moved on between the two looks
        QVERIFY(value(mid, 1, "TX_PACKETS") != value(s, 1, "TX_PACKETS"));
        QVERIFY(value(mid, 0, "TEMP_RAW") != value(s, 0, "TEMP_RAW"));
        // about 40 degrees C (+- 8), the formula's hexadecimal text
        const int celsius = value(s, 0, "TEMP_CELSIUS").toInt(nullptr, 16);
        QVERIFY2(celsius >= 30 && celsius <= 50, qPrintable(value(s, 0, "TEMP_CELSIUS")));
        QCOMPARE(s.plots.size(), 2);
        QCOMPARE(s.plots[0].curves, 3);
        QCOMPARE(s.plots[1].curves, 1);
        QVERIFY(!s.console().contains("Communication Port is not Opened!"));

        // mark a point, then pause
        const QRect canvas = s.plots[0].canvas;
        click(QPoint(canvas.left() + canvas.width() * 3 / 4, canvas.top() + canvas.height() / 2));
        QVERIFY2(waitFor([](const Snapshot& s) { return s.plots[0].markers == 3; }, 3000, &s),
                 "no mark after the click");
        const Widget* pause = s.widget([&](const Widget& w) {
            return w.cls == "QToolButton" && w.parentCls == "Plot" && w.extra == "icon=Pause"
                   && qAbs(w.rect.center().x() - canvas.center().x()) < canvas.width() / 2
                   && qAbs(w.rect.top() - canvas.top()) < 60;
        });
        QVERIFY2(pause, "no pause button on the first plot");
        const QRect pauseRect = pause->rect;
        click(pauseRect.center());
        QVERIFY(waitFor([&](const Snapshot& s) {
            return s.widget([&](const Widget& w) { return w.rect == pauseRect && w.extra == "icon=Play"; });
        }, 3000, &s));
        QTest::qWait(1500); // a tick more: the picture stays frozen

        // the window as X shows it
        const QRect window = s.named("WorkbenchWindow")->rect;
        QProcess shot;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", display);
        shot.setProcessEnvironment(env);
        QFile::remove(SCREENSHOT);
        shot.start("xwd", {"-root", "-silent", "-out", dir.filePath("screen.xwd")});
        QVERIFY(shot.waitForFinished(10000) && shot.exitCode() == 0);
        shot.start("/usr/bin/convert",
                   {dir.filePath("screen.xwd"), "-crop",
                    QStringLiteral("%1x%2+%3+%4").arg(window.width()).arg(window.height()).arg(window.x()).arg(window.y()),
                    "+repage", SCREENSHOT});
        QVERIFY2(shot.waitForFinished(20000) && shot.exitCode() == 0, qPrintable(shot.readAllStandardError()));
        QVERIFY(QFile::exists(SCREENSHOT));
        qInfo("screenshot: %s", SCREENSHOT);
        s = snapshot();
        QCOMPARE(s.plots[0].markers, 3);
        QCOMPARE(s.plots[0].curves, 3);
    }

    void cleanupTestCase()
    {
        if (program.state() != QProcess::NotRunning) {
            ::kill(pid_t(program.processId()), SIGTERM);
            if (!program.waitForFinished(5000))
                program.kill();
            program.waitForFinished(2000);
        }
        sim.reset();
        if (xvfb.state() != QProcess::NotRunning) {
            xvfb.terminate();
            if (!xvfb.waitForFinished(5000))
                xvfb.kill();
        }
    }
};

QTEST_GUILESS_MAIN(E2EMonitoring)
#include "e2e_monitoring.moc"
