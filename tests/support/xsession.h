// The real program under Xvfb for the end-to-end tests: an X server on a free
// display, the program with the wbprobe plugin (which writes where its visible
// widgets are and what they show), real clicks and keys through xdotool, and
// screenshots through xwd and ImageMagick. DemoSession runs it on the demo
// package and the simulated demo board.
#pragma once

#include "board_sim_client.h"
#include "demosource.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRect>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <memory>

#include <xcb/xcb.h>

// Fails the test with the error text unless it is empty.
#define E2E_CHECK(error)                                            \
    do {                                                            \
        const QString e2eError_ = (error);                          \
        QVERIFY2(e2eError_.isEmpty(), qPrintable(e2eError_));       \
    } while (false)

namespace e2e {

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

// One dump of the probe.
struct Snapshot
{
    QList<Widget> widgets;
    QList<Cell> cells;
    QList<PlotInfo> plots;
    QList<ListRow> lists; // rows of the visible list widgets
    QList<TreeRow> trees; // rows of the visible navigation trees

    static Snapshot read(const QString& probeFile)
    {
        Snapshot s;
        QFile f(probeFile);
        if (!f.open(QIODevice::ReadOnly))
            return s;
        for (const QString& line : QString::fromUtf8(f.readAll()).split('\n')) {
            const QStringList p = line.split('\t');
            if (p[0] == "W" && p.size() >= 10) {
                s.widgets << Widget{p[1], p[2], p[3], rectOf(p, 4), p[8] == "1", unescape(p[9]),
                                    p.size() > 10 ? p[10] : QString()};
            } else if (p[0] == "C" && p.size() >= 10) {
                s.cells << Cell{p[1].toInt(), p[2].toInt(), p[3].toInt(), rectOf(p, 4), p[8] == "1",
                                unescape(p[9])};
            } else if (p[0] == "P" && p.size() >= 8) {
                s.plots << PlotInfo{p[1].toInt(), rectOf(p, 2), p[6].toInt(), p[7].toInt()};
            } else if (p[0] == "L" && p.size() >= 9) {
                s.lists << ListRow{p[1], p[2].toInt(), rectOf(p, 3), p[7] == "1", unescape(p[8])};
            } else if (p[0] == "I" && p.size() >= 7) {
                s.trees << TreeRow{rectOf(p, 1), p[5].toInt(), unescape(p[6])};
            }
        }
        return s;
    }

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
    const ListRow* listRow(const QString& list, int row) const
    {
        for (const ListRow& r : lists)
            if (r.list == list && r.row == row)
                return &r;
        return nullptr;
    }
    QStringList listTexts(const QString& list) const
    {
        QStringList out;
        for (const ListRow& r : lists)
            if (r.list == list)
                out << r.text;
        return out;
    }
    const TreeRow* treeRow(const QString& text) const
    {
        for (const TreeRow& r : trees)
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

class XSession
{
public:
    QProcess xvfb;
    QProcess program;
    QString display;
    QString probeFile;
    QString xdoOutput; // standard output of the last xdotool run

    // Copies the program and the files to lie beside it (package, help) into
    // dir, as installed, then starts Xvfb and the program there.
    QString install(const QString& dir, const QString& programFile, const QStringList& beside,
                    const QString& probePluginPath)
    {
        const QString exe = QDir(dir).filePath(QFileInfo(programFile).fileName());
        if (!QFile::copy(programFile, exe))
            return "cannot copy " + programFile;
        for (const QString& file : beside)
            if (!QFile::copy(file, QDir(dir).filePath(QFileInfo(file).fileName())))
                return "cannot copy " + file;
        return start(dir, exe, probePluginPath);
    }

    // Starts Xvfb (1600 x 1000) and the program in dir, whose probe writes to
    // dir/probe.txt. Returns an error text, empty on success.
    QString start(const QString& dir, const QString& exe, const QString& probePluginPath)
    {
        probeFile = QDir(dir).filePath("probe.txt");
        xvfb.setProcessChannelMode(QProcess::SeparateChannels);
        xvfb.start("Xvfb", {"-displayfd", "1", "-screen", "0", "1600x1000x24", "-nolisten", "tcp"});
        if (!xvfb.waitForStarted(5000))
            return "Xvfb does not start";
        QElapsedTimer t;
        t.start();
        while (!xvfb.canReadLine() && t.elapsed() < 10000)
            xvfb.waitForReadyRead(200);
        display = ":" + QString::fromLatin1(xvfb.readLine()).trimmed();
        if (display.size() <= 1)
            return "Xvfb gave no display";

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", display);
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("QT_QPA_GENERIC_PLUGINS", "wbprobe");
        env.insert("QT_PLUGIN_PATH", probePluginPath);
        env.insert("WBPROBE_OUT", probeFile);
        program.setProcessEnvironment(env);
        program.setWorkingDirectory(dir);
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start(exe, QStringList());
        return program.waitForStarted(5000) ? QString() : QString("the program does not start");
    }

    Snapshot snapshot() const { return Snapshot::read(probeFile); }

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
    // Polls the probe until the console contains text; the last snapshot in *last.
    bool waitForConsole(const QString& text, int ms, Snapshot* last = nullptr)
    {
        return waitFor([&](const Snapshot& s) { return s.console().contains(text); }, ms, last);
    }

    // Runs xdotool; an error text, empty on success.
    QString xdo(const QStringList& args)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", display);
        p.setProcessEnvironment(env);
        p.start("xdotool", args);
        if (!p.waitForFinished(10000) || p.exitCode() != 0)
            return args.join(' ') + ": " + QString::fromLocal8Bit(p.readAllStandardError());
        xdoOutput = QString::fromLatin1(p.readAllStandardOutput());
        return QString();
    }
    // Button 1 is the left one, 4 and 5 turn the wheel.
    QString click(const QPoint& at, int button = 1)
    {
        QString error = xdo({"mousemove", "--sync", QString::number(at.x()), QString::number(at.y())});
        if (error.isEmpty())
            error = xdo({"click", QString::number(button)});
        QTest::qWait(150);
        return error;
    }
    // Clicks into an edit, replaces its text by typing, optionally presses Return.
    QString typeInto(const QRect& edit, const QString& text, bool pressReturn = false)
    {
        QString error = click(edit.center());
        if (error.isEmpty())
            error = xdo({"key", "--clearmodifiers", "ctrl+a", "BackSpace"});
        if (error.isEmpty() && !text.isEmpty())
            error = xdo({"type", "--delay", "5", text});
        if (error.isEmpty() && pressReturn)
            error = xdo({"key", "Return"});
        return error;
    }
    // No window manager here: gives the program's windows the whole screen.
    QString maximise()
    {
        QString error = xdo({"search", "--sync", "--onlyvisible", "--pid", QString::number(program.processId())});
        for (const QString& id : xdoOutput.split('\n', Qt::SkipEmptyParts)) {
            if (error.isEmpty())
                error = xdo({"windowmove", id, "0", "0"});
            if (error.isEmpty())
                error = xdo({"windowsize", id, "1600", "1000"});
        }
        return error;
    }
    // Waits for the program's host interface page and gives its window the whole
    // screen. The last snapshot in *last.
    QString showWhole(Snapshot* last)
    {
        if (!waitFor([](const Snapshot& s) { return s.named("textbox_PortID"); }, 20000, last))
            return "the host interface page does not show";
        QString error = maximise();
        if (error.isEmpty() && !waitFor([](const Snapshot& s) {
                const Widget* w = s.named("WorkbenchWindow");
                return w && w->rect.width() == 1600;
            }, 5000, last))
            error = "the window does not take the whole screen";
        return error;
    }
    // On the host interface page: types port, presses Return and waits for the
    // console to tell the port is open. The last snapshot in *last.
    QString openPort(const QString& port, Snapshot* last)
    {
        Snapshot s = snapshot();
        const Widget* edit = s.named("textbox_PortID");
        if (!edit)
            return "no textbox_PortID";
        QString error = typeInto(edit->rect, port, true);
        const QString opened = "Port \"" + port + "\" Opened";
        if (error.isEmpty() && !waitForConsole(opened, 10000, &s))
            error = "console: " + s.console().right(500);
        if (last)
            *last = s;
        return error;
    }
    // Clicks the entry of the navigation tree (HeaderTree) with that title.
    QString openTree(const QString& title)
    {
        const Snapshot s = snapshot();
        const Widget* header = s.widget([&](const Widget& w) { return w.name == "HeaderTree" && w.text == title; });
        return header ? click(header->rect.center()) : "no header " + title;
    }
    // Closes the program's visible windows as a window manager does when the user
    // closes them: a WM_DELETE_WINDOW message (xdotool's windowclose destroys the
    // window instead, which no user can do).
    QString closeWindows()
    {
        QString error = xdo({"search", "--onlyvisible", "--pid", QString::number(program.processId())});
        if (!error.isEmpty())
            return error;
        xcb_connection_t* c = xcb_connect(qPrintable(display), nullptr);
        if (xcb_connection_has_error(c)) {
            xcb_disconnect(c);
            return "no connection to " + display;
        }
        auto atom = [c](const char* name) {
            xcb_intern_atom_reply_t* reply =
                xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, quint16(qstrlen(name)), name), nullptr);
            const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
            std::free(reply);
            return a;
        };
        const xcb_atom_t protocols = atom("WM_PROTOCOLS");
        const xcb_atom_t deleteWindow = atom("WM_DELETE_WINDOW");
        const QStringList ids = xdoOutput.split('\n', Qt::SkipEmptyParts);
        for (const QString& id : ids) {
            xcb_client_message_event_t event = {};
            event.response_type = XCB_CLIENT_MESSAGE;
            event.format = 32;
            event.window = id.toUInt();
            event.type = protocols;
            event.data.data32[0] = deleteWindow;
            event.data.data32[1] = XCB_CURRENT_TIME;
            xcb_send_event(c, 0, event.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
        }
        // A round trip before the disconnect, so the server has handled the
        // message: sent just before a disconnect, it was seen to reach a busy
        // program only seconds later.
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        const bool failed = xcb_connection_has_error(c);
        xcb_disconnect(c);
        if (ids.isEmpty())
            return "no visible window";
        return failed ? "the close did not reach " + display : QString();
    }
    // The screen region as X shows it, to a PNG file.
    QString screenshot(const QRect& region, const QString& png, const QString& workDir)
    {
        QProcess shot;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", display);
        shot.setProcessEnvironment(env);
        QFile::remove(png);
        const QString xwd = QDir(workDir).filePath("screen.xwd");
        shot.start("xwd", {"-root", "-silent", "-out", xwd});
        if (!shot.waitForFinished(10000) || shot.exitCode() != 0)
            return "xwd failed";
        shot.start("/usr/bin/convert",
                   {xwd, "-crop",
                    QStringLiteral("%1x%2+%3+%4").arg(region.width()).arg(region.height()).arg(region.x()).arg(region.y()),
                    "+repage", png});
        if (!shot.waitForFinished(20000) || shot.exitCode() != 0)
            return "convert failed: " + QString::fromLocal8Bit(shot.readAllStandardError());
        return QFile::exists(png) ? QString() : QString("no screenshot");
    }

    // The program's main window as X shows it, to a PNG file; logs where it went.
    QString screenshotWindow(const QString& png, const QString& workDir)
    {
        const Snapshot s = snapshot();
        const Widget* window = s.named("WorkbenchWindow");
        if (!window)
            return "no WorkbenchWindow";
        const QString error = screenshot(window->rect, png, workDir);
        if (error.isEmpty())
            qInfo("screenshot: %s", qPrintable(png));
        return error;
    }

    void stop()
    {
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

// The program installed in a temporary folder (kept when E2E_KEEP is set) with
// the demo package, help and flash image beside it, on the simulated demo board.
// Laid out as the demo's build folder: the program in app/, the board's port
// linked as demo/ttyDEMO.
struct DemoSession
{
    QTemporaryDir top;
    QDir dir{top.filePath("app")}; // the program's folder
    std::unique_ptr<BoardSim> sim;
    XSession x;

    // Starts the board and the program, gives its window the whole screen and
    // opens the board's port. Returns an error text, empty on success.
    QString start()
    {
        if (!top.isValid() || !dir.mkpath(".") || !QDir(top.path()).mkpath("demo"))
            return "no temporary folder";
        top.setAutoRemove(qEnvironmentVariableIsEmpty("E2E_KEEP"));
        sim = std::make_unique<BoardSim>(testsupport::demoSimArgs()
                                         << "--link" << top.filePath("demo/ttyDEMO"));
        QString error = x.install(dir.path(), FPGA_WORKBENCH,
                                  {WB_DEMO_PACKAGE, WB_DEMO_DIR "/help.txt", WB_DEMO_DIR "/image.bin"},
                                  PROBE_PLUGIN_PATH);
        if (error.isEmpty())
            error = x.showWhole(nullptr);
        if (error.isEmpty())
            error = x.openPort(sim->portPath(), nullptr);
        return error;
    }
    void stop()
    {
        x.stop();
        sim.reset();
    }
};

} // namespace e2e
