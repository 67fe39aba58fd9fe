// Times Register::populate of a generated package of 50,000 fields in 2,000
// register block files, and the lookup of every field name afterwards; prints
// the time and the peak memory of each step beside their targets; exits 1 when
// a target is missed (BENCH_IMPOSSIBLE_TARGETS=1 makes every target impossible).
#include "../bench_targets.h"

#include "FpgaLibsCore.h"
#include "FpgaLibsRegister.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>

#include <cstdio>

using FpgaLibs::Register;

namespace {

// Peak (VmHWM) or current (VmRSS) resident size of this process, in KiB.
long statusKiB(const char* key)
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(int(qstrlen(key))).trimmed().split(' ').value(0).toLong();
    return -1;
}

// Starts a new peak measurement (Linux resets VmHWM to the current size).
void resetPeak()
{
    QFile refs("/proc/self/clear_refs");
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int groups = 20, blocksPerGroup = 100, fieldsPerBlock = 25;

    // Tree: one top row with a bar, 20 groups, 2,000 block rows. Each block file
    // holds 25 fields in 10 words (shared words of two or three fields).
    QString tree = QStringLiteral("Board,1:0\n");
    QHash<QString, QString> files;
    QStringList names;
    for (int g = 0; g < groups; ++g) {
        const QString group = QStringLiteral("Board:Group%1").arg(g);
        tree += group + QStringLiteral(",%1\n").arg(QString::number(g * 0x100000, 16));
        for (int b = 0; b < blocksPerGroup; ++b) {
            const QString file = QStringLiteral("block_%1_%2.csv").arg(g).arg(b);
            const QString path = group + QStringLiteral(":Block%1").arg(b);
            tree += path + QLatin1Char(',') + QString::number(b * 0x1000, 16) + QLatin1Char(',') + file
                    + QLatin1Char('\n');
            QString text;
            for (int f = 0; f < fieldsPerBlock; ++f) {
                const int word = f * 10 / fieldsPerBlock;
                const int slot = f - (word * fieldsPerBlock + 9) / 10;
                const QString name = QStringLiteral("FIELD_%1").arg(f);
                text += QString::number(word * 4, 16) + QLatin1Char(',') + name + QLatin1Char(',')
                        + QString::number(slot * 8 + 7) + QLatin1Char(',') + QString::number(slot * 8)
                        + QStringLiteral(",0,") + (f % 3 == 0 ? "R/O" : f % 3 == 1 ? "R/W" : "W/O")
                        + QLatin1Char('\n');
                names << path + QLatin1Char(':') + name;
            }
            files.insert(QStringLiteral("REGFILE/") + file, text);
        }
    }

    // The script object Register, as the program makes it.
    FpgaLibs::Core* core = FpgaLibs::Core::setUp();
    core->create<Register>();
    Register& reg = *FpgaLibs::flRegister;
    const long baseKiB = statusKiB("VmRSS:");
    resetPeak();
    QElapsedTimer clock;
    clock.start();
    reg.populate(tree, &files);
    const double populateMs = clock.nsecsElapsed() / 1e6;
    const long populatePeakKiB = statusKiB("VmHWM:");

    clock.restart();
    int found = 0, words = 0;
    for (const QString& name : names) {
        const FpgaLibs::RegisterInfo* field = Register::infoStoreByName.value(name);
        if (field && field->name == name) {
            ++found;
            words += Register::infoStoreByAddress.count(field->address) > 1;
        }
    }
    const double lookupMs = clock.nsecsElapsed() / 1e6;

    std::printf("register map: %d block files, %d fields (%d found again, %d in shared words)\n",
                files.size(), int(Register::infoStoreByName.size()), found, words);
    std::printf("populate: %.1f ms, peak resident %.1f MB (%.1f MB above the %.1f MB before it)\n",
                populateMs, populatePeakKiB / 1024.0, (populatePeakKiB - baseKiB) / 1024.0,
                baseKiB / 1024.0);
    std::printf("look up all %d names (and their words): %.1f ms\n", int(names.size()), lookupMs);
    bench::Targets targets;
    targets.holds("every field found again by its name", found == names.size());
    targets.atMost("populate time", populateMs, 1000, "ms");
    targets.atMost("populate peak resident memory", populatePeakKiB / 1024.0, 100, "MB");
    targets.atMost("look-up time of all names", lookupMs, 500, "ms");
    return targets.finish();
}
