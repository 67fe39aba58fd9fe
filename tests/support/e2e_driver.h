// The real program under Xvfb, driven by real X input (xdotool) and watched
// through the wbprobe plugin (tests/e2e_monitoring/wbprobe.cpp), which writes
// the geometry and texts of the visible widgets to a file every 200 ms.
//
//   E2EDriver e2e;
//   QVERIFY(e2e.startX());
//   QVERIFY(e2e.startProgram(FPGA_WORKBENCH, PROBE_PLUGIN_PATH, {WB_DEMO_PACKAGE, WB_DEMO_DIR "/help.txt"}));
//   Snapshot s;
//   QVERIFY(e2e.waitFor([](const Snapshot& s) { return s.named("textbox_PortID"); }, 20000, &s));
//   e2e.click(s.named("textbox_PortID")->rect.center());
#pragma once

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRect>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <functional>

namespace e2e {

// Runs a program on a private X display, sends it pointer and window commands, and reads its
// visible state back from a text file. Snapshot::parse turns that file into lists of plain
// records, which the lookups search. E2EDriver owns the two processes and the temporary folder
// that holds the program and the probe file. startX has to come first, because the program and
// xdotool are given the display it finds; after that a test acts through click, maximise or xdo
// and uses waitFor to see the effect.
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
struct ListRow
{
    QString list;
    int row = 0;
    QRect rect;
    bool selected = false;
    QString text;
};
struct TreeRow
{
    QRect rect;
    int checkState = 0;
    QString text;
};
struct PlotInfo
{
    int index = 0;
    QRect canvas;
    int curves = 0, markers = 0;
};

// Undoes the escapes that keep tabs and line breaks out of a field. One pass takes each backslash
// with the character after it, so two backslashes and an n give a backslash and an n, not a line
// break; a lone backslash at the end stays.
inline QString unescape(const QString& text)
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

inline QRect rectOf(const QStringList& f, int at)
{
    return QRect(f[at].toInt(), f[at + 1].toInt(), f[at + 2].toInt(), f[at + 3].toInt());
}

struct Snapshot
{
    QList<Widget> widgets;
    QList<Cell> cells;
    QList<ListRow> listRows;
    QList<TreeRow> treeRows;
    QList<PlotInfo> plots;

    // Each line starts with a tag for its record kind. Lines with an unknown tag or too few fields
    // are skipped, so an empty file gives empty lists. A W line needs ten fields: tag, three
    // names, four for the rectangle, the enabled flag and the text; an eleventh fills extra.
    static Snapshot parse(const QString& text)
    {
        Snapshot s;
        for (const QString& line : text.split('\n')) {
            const QStringList p = line.split('\t');
            if (p[0] == "W" && p.size() >= 10) {
                s.widgets << Widget{p[1], p[2], p[3], rectOf(p, 4), p[8] == "1", unescape(p[9]),
                                    p.size() > 10 ? unescape(p[10]) : QString()};
            } else if (p[0] == "C" && p.size() >= 10) {
                s.cells << Cell{p[1].toInt(), p[2].toInt(), p[3].toInt(), rectOf(p, 4), p[8] == "1",
                                unescape(p[9])};
            } else if (p[0] == "L" && p.size() >= 9) {
                s.listRows << ListRow{p[1], p[2].toInt(), rectOf(p, 3), p[7] == "1", unescape(p[8])};
            } else if (p[0] == "I" && p.size() >= 7) {
                s.treeRows << TreeRow{rectOf(p, 1), p[5].toInt(), unescape(p[6])};
            } else if (p[0] == "P" && p.size() >= 8) {
                s.plots << PlotInfo{p[1].toInt(), rectOf(p, 2), p[6].toInt(), p[7].toInt()};
            }
        }
        return s;
    }
    // Returns the first match in file order, or null. The pointer leads into this snapshot's list,
    // so it is lost once the snapshot goes or is assigned anew, as waitFor does to *last.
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
    // Searches column 0 only; the row of the cell found then leads to its other columns through
    // cell().
    const Cell* nameCell(int table, const QString& text) const
    {
        for (const Cell& c : cells)
            if (c.table == table && c.col == 0 && c.text == text)
                return &c;
        return nullptr;
    }
    const ListRow* listRow(const QString& list, int row) const
    {
        for (const ListRow& r : listRows)
            if (r.list == list && r.row == row)
                return &r;
        return nullptr;
    }
    const TreeRow* treeRow(const QString& text) const
    {
        for (const TreeRow& r : treeRows)
            if (r.text == text)
                return &r;
        return nullptr;
    }
    QString console() const
    {
        const Widget* w = named("ConsoleBox");
        return w ? w->text : QString();
    }
};

class E2EDriver
{
public:
    QProcess xvfb;
    QProcess program;
    QString display;
    QTemporaryDir dir;
    QString probeFile;
    QString xdoOutput;

    E2EDriver()
    {
        dir.setAutoRemove(qEnvironmentVariableIsEmpty("E2E_KEEP"));
        probeFile = dir.filePath("probe.txt");
    }
    // Runs before the members are destroyed, so the program is stopped before dir removes its
    // folder.
    ~E2EDriver() { stop(); }

    // An X server on a free display.
    bool startX()
    {
        xvfb.setProcessChannelMode(QProcess::SeparateChannels);
        // -displayfd 1 makes Xvfb choose a free display and write its number to standard output,
        // which is kept apart from its error messages above.
        xvfb.start("Xvfb", {"-displayfd", "1", "-screen", "0", "1600x1000x24", "-nolisten", "tcp"});
        if (!xvfb.waitForStarted(5000))
            return false;
        QElapsedTimer t;
        t.start();
        while (!xvfb.canReadLine() && t.elapsed() < 10000)
            xvfb.waitForReadyRead(200);
        // A line of 99 gives ":99". With no line in time the result is a bare ":", which the size
        // check turns into false.
        display = ":" + QString::fromLatin1(xvfb.readLine()).trimmed();
        return display.size() > 1;
    }

    // The program copied into the test folder with the given files beside it, as installed.
    bool startProgram(const QString& exePath, const QString& pluginPath, const QStringList& besides)
    {
        const QString exe = dir.filePath("fpga_workbench");
        if (!QFile::copy(exePath, exe))
            return false;
        for (const QString& f : besides)
            if (!QFile::copy(f, dir.filePath(QFileInfo(f).fileName())))
                return false;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", display);
        env.insert("QT_QPA_PLATFORM", "xcb");
        // Qt loads the named plugin into the program from pluginPath, and the plugin writes to the
        // file that snapshot() reads.
        env.insert("QT_QPA_GENERIC_PLUGINS", "wbprobe");
        env.insert("QT_PLUGIN_PATH", pluginPath);
        env.insert("WBPROBE_OUT", probeFile);
        program.setProcessEnvironment(env);
        program.setWorkingDirectory(dir.path());
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start(exe, QStringList());
        return program.waitForStarted(5000);
    }

    // Until the probe file exists this gives an empty Snapshot, so lookups return null and
    // predicates have to allow for that.
    Snapshot snapshot() const
    {
        QFile f(probeFile);
        return f.open(QIODevice::ReadOnly) ? Snapshot::parse(QString::fromUtf8(f.readAll())) : Snapshot();
    }

    // Polls the probe until pred holds; the last snapshot in *last.
    bool waitFor(const std::function<bool(const Snapshot&)>& pred, int ms, Snapshot* last = nullptr) const
    {
        QElapsedTimer t;
        t.start();
        Snapshot s;
        // pred is tried at least once, even with ms at 0. On a timeout *last still gets the final
        // snapshot, so a test can report what was there.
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

    bool xdo(const QStringList& args)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", display);
        p.setProcessEnvironment(env);
        p.start("xdotool", args);
        const bool ok = p.waitForFinished(10000) && p.exitCode() == 0;
        if (!ok)
            qWarning("xdotool %s: %s", qPrintable(args.join(' ')), p.readAllStandardError().constData());
        xdoOutput = QString::fromLatin1(p.readAllStandardOutput());
        return ok;
    }
    bool click(const QPoint& at, int button = 1)
    {
        const bool ok = xdo({"mousemove", "--sync", QString::number(at.x()), QString::number(at.y())})
                        && xdo({"click", QString::number(button)});
        // Gives the program time to handle the click; the probe file can still be older than that,
        // so check the effect with waitFor.
        QTest::qWait(150);
        return ok;
    }

    // No window manager here: the program's windows take the whole screen, as maximised.
    bool maximise()
    {
        if (!xdo({"search", "--sync", "--onlyvisible", "--pid", QString::number(program.processId())}))
            return false;
        // The split list is made before the loop starts, so the xdo calls inside may overwrite
        // xdoOutput.
        for (const QString& id : xdoOutput.split('\n', Qt::SkipEmptyParts))
            if (!xdo({"windowmove", id, "0", "0"}) || !xdo({"windowsize", id, "1600", "1000"}))
                return false;
        return waitFor([](const Snapshot& s) {
            const Widget* w = s.named("WorkbenchWindow");
            return w && w->rect.width() == 1600;
        }, 5000);
    }

    // The screen inside rect as X shows it, as a PNG at path.
    bool screenshot(const QRect& rect, const QString& path)
    {
        QProcess shot;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", display);
        shot.setProcessEnvironment(env);
        // An old file at path would satisfy the exists() check at the end.
        QFile::remove(path);
        shot.start("xwd", {"-root", "-silent", "-out", dir.filePath("screen.xwd")});
        if (!shot.waitForFinished(10000) || shot.exitCode() != 0)
            return false;
        // xwd dumped the whole root window, so the part is cut out here: 300 by 200 pixels at (10,
        // 20) becomes "300x200+10+20".
        shot.start("/usr/bin/convert",
                   {dir.filePath("screen.xwd"), "-crop",
                    QStringLiteral("%1x%2+%3+%4").arg(rect.width()).arg(rect.height()).arg(rect.x()).arg(rect.y()),
                    "+repage", path});
        return shot.waitForFinished(20000) && shot.exitCode() == 0 && QFile::exists(path);
    }

    // The program goes first, while its display still exists. A second call does nothing more once
    // both processes have ended.
    void stop()
    {
        // The check also guards kill(): processId() is 0 with no process, and a signal to pid 0
        // would reach the test's own process group.
        if (program.state() != QProcess::NotRunning) {
            ::kill(pid_t(program.processId()), SIGTERM);
            if (!program.waitForFinished(5000))
                program.kill();
            program.waitForFinished(2000);
        }
        if (xvfb.state() != QProcess::NotRunning) {
            xvfb.terminate();
            if (!xvfb.waitForFinished(5000))
                xvfb.kill();
        }
    }
};

} // namespace e2e
