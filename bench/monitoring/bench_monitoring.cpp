// One monitoring page with 50 selected registers, sampled against the simulated
// board over its pseudo-terminal for a span of simulated time (one tick per
// simulated second, run back to back). Prints the processor time per tick, the
// resident memory at start, once the history is full and at the end, and the
// growth per hour from a straight line fitted to the memory of every tick after
// the history is full, beside their targets; exits 1 when a target is missed
// (BENCH_IMPOSSIBLE_TARGETS=1 makes every target impossible).
//
//   bench_monitoring [--seconds N, default 600] [--registers N]
#include "../bench_targets.h"

#include "featuretree.h"
#include "lineplotitem.h"
#include "monitoring.h"
#include "monitoringpageitem.h"
#include "plot.h"

#include "FpgaLibsCore.h"
#include "FpgaLibsHost.h"
#include "FpgaLibsRegister.h"
#include "board_sim_client.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <numeric>
#include <vector>

using namespace FpgaLibs;

namespace {

long rssKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

double cpuMs()
{
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// Slope of the least-squares line through the points (i, y[i]).
double fittedSlope(const std::vector<double>& y)
{
    const double n = double(y.size());
    if (y.size() < 2)
        return 0;
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (size_t i = 0; i < y.size(); ++i) {
        sx += double(i);
        sy += y[i];
        sxx += double(i) * double(i);
        sxy += double(i) * y[i];
    }
    return (n * sxy - sx * sy) / (n * sxx - sx * sx);
}

int argValue(const QStringList& args, const QString& name, int fallback)
{
    const int i = args.indexOf(name);
    return i >= 0 && i + 1 < args.size() ? args[i + 1].toInt() : fallback;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int seconds = std::max(1, argValue(args, "--seconds", 600));
    const int registers = std::max(1, argValue(args, "--registers", 50));

    qint64 simulatedMs = 0;
    PlotClock::setSource([&] { return simulatedMs; });

    BoardSim sim({"--model", "counter:100,1000", "--model", "sine:104,800,7ff,10000"});
    Core::setUp();
    flCore->create<Host>();
    flCore->create<Register>();
    QString list;
    for (int i = 0; i < registers; ++i) {
        const QString name = QStringLiteral("R%1").arg(i);
        const QString address = QString::number(0x100 + 4 * i, 16);
        flRegister->insert("BENCH:" + name, address, "31", "0", "R/O");
        if (i >= 2)
            sim.setWord(0x100 + 4 * i, 0x1000 * i);
        list += name + ",1\n";
    }
    flHost->openUART(sim.portPath(), "115200");

    QHash<QString, QString> files;
    files.insert("MONITORING/TREE.csv", "Bench,BENCH,bench.csv");
    files.insert("MONITORING/bench.csv", list);
    QStackedWidget stack;
    auto* page = new monitoring(&files);
    stack.addWidget(page);
    FeatureTree tree(page, "Monitoring", "MONITORING", &stack, 0, &files, nullptr);
    stack.resize(1400, 900);
    stack.show();
    monitoringpageitem* item = page->items.first();
    item->timer->stop(); // ticks are driven here, one per simulated second
    QTableWidget* table = item->findChild<QTableWidget*>("registertable");
    table->selectAll();
    app.processEvents();

    auto tick = [&] {
        simulatedMs += 1000;
        QMetaObject::invokeMethod(item, "updateGraph", Qt::DirectConnection);
        app.processEvents(); // repaint, as the event loop would between ticks
    };
    tick(); // the read-only tick after selection
    const long rssStart = rssKb();
    std::vector<double> cpu;
    std::vector<double> wall;
    std::vector<double> rssAfterFull; // kB, one per tick once the history is full
    const int fullAt = 12; // history of a (-10, 0) plot: 12 values per series
    QElapsedTimer clock;
    for (int s = 1; s <= seconds; ++s) {
        const double c0 = cpuMs();
        clock.start();
        tick();
        wall.push_back(clock.nsecsElapsed() / 1e6);
        cpu.push_back(cpuMs() - c0);
        if (s >= fullAt)
            rssAfterFull.push_back(double(rssKb()));
    }
    const long rssEnd = rssKb();
    // Memory once the history is full (the end for a shorter run).
    const long rssFull = rssAfterFull.empty() ? rssEnd : long(rssAfterFull.front());

    int maxValues = 0;
    for (LinePlotItem* s : qAsConst(item->plot->series))
        maxValues = std::max(maxValues, s->values.size());
    const double cpuMean = std::accumulate(cpu.begin(), cpu.end(), 0.0) / cpu.size();
    const double wallMean = std::accumulate(wall.begin(), wall.end(), 0.0) / wall.size();
    std::sort(cpu.begin(), cpu.end());

    std::printf("monitoring benchmark: %d registers selected, %d s simulated (one tick per second)\n",
                registers, seconds);
    std::printf("series plotted: %d, values kept per series: %d\n", int(item->plot->series.size()), maxValues);
    std::printf("cpu per tick:  mean %.2f ms, median %.2f ms, max %.2f ms\n", cpuMean, cpu[cpu.size() / 2],
                cpu.back());
    std::printf("wall per tick: mean %.2f ms (%.3f ms per register read)\n", wallMean, wallMean / registers);
    std::printf("resident memory: start %ld kB, history full (%d s) %ld kB, end %ld kB\n", rssStart,
                std::min(fullAt, seconds), rssFull, rssEnd);
    std::printf("growth after the history is full: %ld kB\n", rssEnd - rssFull);
    // One tick per simulated second, so kB per tick times 3600 is kB per hour.
    const double growthMBPerHour = fittedSlope(rssAfterFull) * 3600 / 1024;
    std::printf("growth per hour, fitted to %d ticks after the history is full: %.2f MB/h\n",
                int(rssAfterFull.size()), growthMBPerHour);

    bench::Targets targets;
    targets.holds("every series keeps a bounded history (12 values)", maxValues <= fullAt);
    targets.atMost("cpu per tick, mean", cpuMean, 100, "ms");
    targets.atMost("wall per tick, mean", wallMean, 250, "ms");
    if (rssAfterFull.size() >= 100)
        targets.atMost("memory growth per hour (fitted)", growthMBPerHour, 20, "MB/h");
    else
        std::printf("(memory growth target needs at least %d s)\n", fullAt + 99);

    flHost->close();
    PlotClock::setSource({});
    return targets.finish();
}
