// Flash erase, program and read back of a random image through FUP over a
// pseudo-terminal, against the simulated board's flash model; beside them a bare
// pty round trip measured in the same run and the wire time at 115200 baud.
// A second, smaller run with 2 ms per request shows the 10 ms pause of the
// request wait's polling.
//
//   bench_flash [MiB, default 1] [--target-read-ratio X] [--target-program-ms X]
//               [--target-peak-mb X] [--slow-kib N, default 100]
//
// Targets (a missed one makes the exit status 1): frames equal to the fewest the
// operations need, dump identical to the image, a read frame at most X (1.5)
// bare round trips, a program block at most X (5) ms, peak memory below X (200)
// MB. Setting a target to 0, or BENCH_IMPOSSIBLE_TARGETS=1, makes it impossible.
#include "../bare_echo.h"
#include "../bench_targets.h"

#include "FpgaLibsCore.h"
#include "FpgaLibsFUP.h"
#include "FpgaLibsHost.h"
#include "FpgaLibsRegister.h"
#include "board_sim_client.h"
#include "demo_board.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <sys/resource.h>

using namespace FpgaLibs;

namespace {

const char* const Program = "bench_flash";
const double WireBitsPerByte = 10.0 / 115200.0; // seconds per byte, 8N1
const int WriteFrameBytes = 21;                  // "w AAAAAAAA DDDDDDDD\r\n"
const int ReadFrameBytes = 22;                   // "r AAAAAAAA\r\n" and "DDDDDDDD\r\n"

struct Limits {
    double readRatio = 1.5;
    double programMs = 5.0;
    double peakMb = 200.0;
};

struct Frames {
    long w = 0, r = 0;
    bool operator==(const Frames& o) const { return w == o.w && r == o.r; }
};

// Counts the frames that the transcript gained since the last call.
class TranscriptCounter
{
public:
    explicit TranscriptCounter(const QString& path) : file_(path) {}
    Frames next()
    {
        Frames f;
        if (!file_.isOpen() && !file_.open(QIODevice::ReadOnly))
            return f;
        char line[256];
        qint64 n;
        bool lineStart = true;
        while ((n = file_.readLine(line, sizeof line)) > 0) {
            if (lineStart) {
                f.w += line[0] == 'w';
                f.r += line[0] == 'r';
            }
            lineStart = line[n - 1] == '\n';
        }
        return f;
    }

private:
    QFile file_;
};

double peakMb()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss / 1024.0;
}

// Bare pty round trips, sampled in short runs spread over an operation (at its
// progress records) so that the machine's load weighs on both alike.
struct BareSampler {
    benchsupport::BareEcho& echo;
    double us = 0;
    long trips = 0;

    // One run of round trips; returns its time in microseconds.
    double sample(int count = 256)
    {
        static const char frame[] = "r 00002000\r\n";
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < count; ++i)
            echo.roundTrip(frame, sizeof frame - 1);
        const double spent = t.nsecsElapsed() / 1e3;
        us += spent;
        trips += count;
        return spent;
    }
    double meanUs() const { return trips ? us / trips : 0; }
};

struct Bench {
    BoardSim& sim;
    TranscriptCounter& counter;
    bench::Targets& targets;

    // Runs one operation; prints frames, times and the wire time; returns ms per
    // block. With a sampler, bare round trips run at each progress record, and
    // their time is not counted to the operation.
    double run(const char* name, long blocks, Frames fewest, bool checkFrames, const std::function<void()>& op,
               BareSampler* bare = nullptr)
    {
        counter.next();
        double sampledUs = 0;
        QMetaObject::Connection hook;
        if (bare) {
            sampledUs += bare->sample();
            hook = QObject::connect(flCore, &Core::getMessage, [&](QList<Message*> records) {
                for (const Message* m : records)
                    if (dynamic_cast<const AppInfo*>(m))
                        sampledUs += bare->sample();
            });
        }
        QElapsedTimer t;
        t.start();
        try {
            op();
        } catch (const Message& m) {
            std::fprintf(stderr, "%s: %s failed: %s\n", Program, name, qPrintable(m.text));
            std::exit(1);
        }
        const double ms = t.nsecsElapsed() / 1e6 - sampledUs / 1e3;
        QObject::disconnect(hook);
        sim.sync();
        const Frames got = counter.next();
        const long frames = got.w + got.r;
        const double wireS = (got.w * WriteFrameBytes + got.r * ReadFrameBytes) * WireBitsPerByte;
        const double perBlock = blocks ? ms / blocks : 0;
        std::printf("%-8s %6ld blocks  %8ld w %8ld r (fewest %ld w %ld r)  %9.1f ms  %7.3f ms/block  %6.1f us/frame\n",
                    name, blocks, got.w, got.r, fewest.w, fewest.r, ms, perBlock, frames ? ms * 1e3 / frames : 0.0);
        std::printf("         wire at 115200 baud: %.1f s (%.0f ms per block)\n", wireS,
                    blocks ? wireS * 1e3 / blocks : 0.0);
        if (checkFrames)
            targets.holds((std::string(name) + ": frames equal the fewest").c_str(), got == fewest);
        lastUsPerFrame = frames ? ms * 1e3 / frames : 0;
        return perBlock;
    }
    double lastUsPerFrame = 0;
};

bool sameFile(const QString& a, const QString& b)
{
    QFile fa(a), fb(b);
    if (!fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly) || fa.size() != fb.size())
        return false;
    while (!fa.atEnd())
        if (fa.read(1 << 20) != fb.read(1 << 20))
            return false;
    return true;
}

QString writeImage(const QString& path, qint64 bytes, unsigned seed)
{
    std::mt19937 gen(seed);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        benchsupport::die(Program, "image file");
    QByteArray chunk(1 << 16, '\0');
    for (qint64 done = 0; done < bytes; done += chunk.size()) {
        for (int i = 0; i < chunk.size(); i += 4) {
            const quint32 v = gen();
            std::memcpy(chunk.data() + i, &v, 4);
        }
        f.write(chunk.constData(), std::min<qint64>(chunk.size(), bytes - done));
    }
    return path;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    double mib = 1;
    int slowKib = 100;
    Limits limits;
    bench::Targets targets;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> double {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "%s: %s needs a value\n", Program, a.c_str());
                std::exit(2);
            }
            return std::atof(argv[++i]);
        };
        if (a == "--target-read-ratio")
            limits.readRatio = value();
        else if (a == "--target-program-ms")
            limits.programMs = value();
        else if (a == "--target-peak-mb")
            limits.peakMb = value();
        else if (a == "--slow-kib")
            slowKib = int(value());
        else if (a[0] != '-' && std::atof(a.c_str()) > 0)
            mib = std::atof(a.c_str());
        else {
            std::fprintf(stderr, "usage: %s [MiB] [--target-read-ratio X] [--target-program-ms X] "
                                 "[--target-peak-mb X] [--slow-kib N]\n", Program);
            return 2;
        }
    }

    QTemporaryDir dir;
    const QString transcript = dir.filePath("frames");
    const long blocks = long(mib * 1024);
    BoardSim sim({"--model", QString("flash:2000,%1").arg(std::max(blocks, 4096L) + 256), "--transcript", transcript});
    TranscriptCounter counter(transcript);
    benchsupport::BareEcho echo(Program);

    Core::setUp();
    flCore->create<Host>();
    flCore->create<Register>();
    flCore->create<FUP>();
    QFile block(QStringLiteral(WB_DEMO_SOURCE_DIR "/REGFILE/flash_update.csv"));
    if (!block.open(QIODevice::ReadOnly))
        benchsupport::die(Program, WB_DEMO_SOURCE_DIR "/REGFILE/flash_update.csv");
    QHash<QString, QString> files{{"REGFILE/flash_update.csv", QString::fromUtf8(block.readAll())}};
    flRegister->populate("Demo:Flash,0:2000\nDemo:Flash:Update,0,flash_update.csv", &files);
    flFUP->insert("Flash0", "Demo:Flash:Update");
    flHost->openUART(sim.portPath(), "115200");

    Bench bench{sim, counter, targets};
    auto pass = [&](const char* title, long n, bool checkTargets) {
        const QString image = writeImage(dir.filePath("image.bin"), qint64(n) * 1024, 7);
        const QString dump = dir.filePath("dump.bin");
        const long eraseBlocks = (n + 255) / 256;
        std::printf("\n%s: %ld KiB image\n", title, n);
        bench.run("erase", eraseBlocks, {2 * eraseBlocks, 1 + 2 * eraseBlocks}, checkTargets, [&] {
            flFUP->erase("Flash0", "G18", "0", QString::number(eraseBlocks));
        });
        const double programMs = bench.run("program", n, {258 * n, 1 + 2 * n}, checkTargets, [&] {
            flFUP->program("Flash0", "G18", image, "0");
        });
        BareSampler sampler{echo};
        bench.run("read", n, {2 * n, 1 + 258 * n}, checkTargets, [&] {
            flFUP->read("Flash0", "G18", dump, "0", QString::number(n * 1024));
        }, &sampler);
        sampler.sample();
        const double readUs = bench.lastUsPerFrame;
        const double bare = sampler.meanUs();
        std::printf("bare pty round trip %.1f us; read frame %.1f us = %.2f round trips\n", bare, readUs, readUs / bare);
        targets.holds("dump identical to the image", sameFile(image, dump));
        if (!checkTargets)
            return;
        targets.atMost("read, bare pty round trips per frame", readUs / bare, limits.readRatio, "x");
        targets.atMost("program, ms per block", programMs, limits.programMs, "ms");
    };

    pass("Simulated board answering at once", blocks, true);
    const double peak = peakMb();
    std::printf("peak memory %.1f MB\n", peak);
    targets.atMost("peak memory (below the limit)", peak, limits.peakMb - 0.05, "MB");

    // Ready 0 for 2 ms after each request: the request wait's first read sees 0
    // and it polls again 10 ms later, so each request costs about 10 ms.
    sim.control("model 2000 busy 2");
    pass("2 ms per request", slowKib, false);
    return targets.finish();
}
