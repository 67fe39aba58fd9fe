// Host.read and Host.write calls per second over a pseudo-terminal, against the
// simulated board answering at once, beside the round trips per second of a bare
// pty echo measured in the same run. Exits 1 when a target is missed
// (BENCH_IMPOSSIBLE_TARGETS=1 makes every target impossible).
//
//   bench_host_link [seconds per measurement, default 1] [rounds, default 3]
#include "../bench_targets.h"

#include "FpgaLibsCore.h"
#include "FpgaLibsHost.h"
#include "../bare_echo.h"
#include "board_sim_client.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

using namespace FpgaLibs;

namespace {

[[noreturn]] void die(const char* what)
{
    benchsupport::die("bench_host_link", what);
}

// Plain read and write calls on the simulated board's pty, without the workbench:
// tells the simulator's share of the time from the workbench's.
struct RawClient
{
    int fd = -1;
    explicit RawClient(const QString& path)
    {
        fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
        if (fd < 0)
            die("open board_sim pty");
        termios tio;
        tcgetattr(fd, &tio);
        cfmakeraw(&tio);
        tcsetattr(fd, TCSANOW, &tio);
    }
    ~RawClient() { ::close(fd); }

    void roundTrip(const char* frame, size_t size)
    {
        if (::write(fd, frame, size) != ssize_t(size))
            die("write");
        char buf[64];
        size_t got = 0;
        while (got < 2 || buf[got - 2] != '\r' || buf[got - 1] != '\n') {
            const ssize_t n = ::read(fd, buf + got, sizeof buf - got);
            if (n <= 0)
                die("read");
            got += size_t(n);
        }
    }
};

template <class Call>
double perSecond(double seconds, Call&& call)
{
    QElapsedTimer clock;
    clock.start();
    const qint64 limit = qint64(seconds * 1e9);
    long calls = 0;
    while (clock.nsecsElapsed() < limit) {
        for (int i = 0; i < 16; ++i)
            call();
        calls += 16;
    }
    return calls / (clock.nsecsElapsed() / 1e9);
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const double seconds = argc > 1 ? std::atof(argv[1]) : 1.0;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;

    benchsupport::BareEcho echo("bench_host_link");
    BoardSim sim;
    sim.setWord(0x1a0, 0xabcd);
    Core::setUp();
    flCore->create<Host>();
    Host* host = flHost;
    host->openUART(sim.portPath(), QStringLiteral("115200"));

    static const char frame[] = "r 000001a0\r\n";
    std::vector<double> bare, raw, reads, writes;
    bool ok = true;
    for (int r = 0; r < rounds; ++r) {
        bare.push_back(perSecond(seconds, [&] { echo.roundTrip(frame, sizeof frame - 1); }));
        reads.push_back(perSecond(seconds, [&] {
            if (host->read(QStringLiteral("1a0")) != QLatin1String("0000abcd"))
                ok = false;
        }));
        writes.push_back(perSecond(seconds, [&] {
            host->write(QStringLiteral("1b0"), QStringLiteral("5"));
        }));
        sim.sync();
        host->close();
        {
            RawClient client(sim.portPath());
            raw.push_back(perSecond(seconds, [&] { client.roundTrip(frame, sizeof frame - 1); }));
        }
        host->openUART(sim.portPath(), QStringLiteral("115200"));
    }
    host->close();

    const double b = median(bare), rw = median(raw), rd = median(reads), wr = median(writes);
    std::printf("bare pty echo     %10.0f round trips/s\n", b);
    std::printf("raw on board_sim  %10.0f round trips/s  %5.1f %% of bare\n", rw, 100 * rw / b);
    std::printf("Host.read         %10.0f round trips/s  %5.1f %% of bare, %5.1f %% of raw on board_sim\n",
                rd, 100 * rd / b, 100 * rd / rw);
    // One-way: the frame is handed to the line and no reply is awaited, so it is
    // no round trip and is not set against one.
    std::printf("Host.write        %10.0f calls/s (one-way, no reply awaited)\n", wr);
    std::printf("(median of %d rounds of %.1f s; simulated board answering at once)\n", rounds,
                seconds);

    bench::Targets targets;
    targets.holds("every Host.read returned the board's word", ok);
    // The workbench's share of a round trip, against the same board without it.
    targets.atLeast("Host.read rate, % of raw round trips on board_sim", 100 * rd / rw, 20, "%");
    return targets.finish();
}
