// Package load time (decipher + split, then initialize) for a generated 20 MB
// package, and navigation tree build time for 10,000 rows, beside their targets;
// exits 1 when a target is missed (BENCH_IMPOSSIBLE_TARGETS=1 makes every target
// impossible).
//
//   bench_package_load [--recording-pages] [--megabytes N]
//
// --recording-pages puts a page that does nothing in place of every real page,
// to show the window's own share of the load.
#include "../bench_targets.h"

#include "featurefolders.h"
#include "featurepage.h"
#include "featuretree.h"
#include "packageformat.h"
#include "workbenchwindow.h"

#include "FpgaLibsCore.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <algorithm>
#include <cstdio>

namespace {

double ms(const QElapsedTimer& t)
{
    return t.nsecsElapsed() / 1e6;
}

// REGFILE tree of groups and register blocks, block files of 32-bit fields,
// until the package text reaches the given size.
PackageFormat::FileList makePackage(qint64 bytes, int* fields, int* rows)
{
    PackageFormat::FileList files;
    QString tree;
    qint64 size = 0;
    int block = 0;
    *fields = 0;
    const int fieldsPerBlock = 500;
    while (size < bytes) {
        if (block % 100 == 0) {
            tree += QStringLiteral("G%1,%2\n").arg(block / 100).arg((block / 100) * 0x100000, 0, 16);
            ++*rows;
        }
        tree += QStringLiteral("G%1:B%2,%3,b%2.csv\n").arg(block / 100).arg(block).arg((block % 100) * 0x1000, 0, 16);
        ++*rows;
        QString text;
        for (int f = 0; f < fieldsPerBlock; ++f)
            text += QStringLiteral("%1,FIELD_%2,31,0,0,R/W\n").arg((f / 4) * 4, 0, 16).arg(f);
        text.chop(1);
        *fields += fieldsPerBlock;
        size += text.size() + 32;
        files.append({QStringLiteral("REGFILE/b%1.csv").arg(block), text});
        ++block;
    }
    tree.chop(1);
    files.prepend({QStringLiteral("REGFILE/TREE.csv"), tree});
    files.prepend({QStringLiteral("HOSTINTERFACE/TREE.csv"), QStringLiteral("UART\nPCIE")});
    return files;
}

class IdlePage : public FeaturePage
{
public:
    void Tree_SelectionChanged(QTreeWidget*) override {}
    void FeaturePage_Initializer(QTreeWidget*) override {}
};

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const bool recording = args.contains(QStringLiteral("--recording-pages"));
    int megabytes = 20;
    const int mbAt = args.indexOf(QStringLiteral("--megabytes"));
    if (mbAt > 0 && mbAt + 1 < args.size())
        megabytes = args.at(mbAt + 1).toInt();

    if (recording) {
        for (const QString& folder : {QStringLiteral("HOSTINTERFACE"), QStringLiteral("REGFILE")}) {
            FeatureFolderKit kit = featureFolderKit(folder);
            kit.makePage = [](PackageFiles*) -> FeaturePage* { return new IdlePage; };
            kit.makeExtra = nullptr;
            overrideFeatureFolderKit(folder, kit);
        }
    }

    QTemporaryDir dir;
    QDir::setCurrent(dir.path());
    WorkbenchWindow::setProgramDirectory(dir.path());

    int fields = 0, treeRows = 0;
    const PackageFormat::FileList files = makePackage(qint64(megabytes) << 20, &fields, &treeRows);
    const QByteArray package = PackageFormat::write(files, PackageFormat::packageKey());
    {
        QFile f(dir.filePath(QStringLiteral("big.dat")));
        f.open(QIODevice::WriteOnly);
        f.write(package);
    }
    std::printf("package: %.1f MB, %d files, %d register fields, %d REGFILE tree rows, %s pages\n",
                package.size() / 1048576.0, int(files.size()), fields, treeRows,
                recording ? "idle" : "real");

    bench::Targets targets;
    double totalLoadMs = 0;
    {
        // The window is built without the package, then reads and loads it.
        QFile::rename(dir.filePath(QStringLiteral("big.dat")), dir.filePath(QStringLiteral("big.bin")));
        WorkbenchWindow window;
        QElapsedTimer t;
        t.start();
        QMetaObject::invokeMethod(&window, "parseInputFile", Q_ARG(QString, QStringLiteral("big.bin")));
        const double read = ms(t);
        t.restart();
        QMetaObject::invokeMethod(&window, "initialize");
        const double init = ms(t);
        std::printf("decipher + split: %9.1f ms (%d files in the table)\n", read,
                    int(window.packageFiles().size()));
        std::printf("initialize:       %9.1f ms (%d pages)\n", init, int(window.featurePages().size()));
        std::printf("total load:       %9.1f ms\n", read + init);
        totalLoadMs = read + init;
    }

    // Navigation trees of 10,000 rows: flat, and 100 groups of 99 rows. Their page
    // does nothing, so the uncheck figure is the tree's own work; bench_regfile
    // times the same with the register table page.
    double slowestBuild = 0, slowestUncheck = 0;
    for (const bool nested : {false, true}) {
        QString csv;
        for (int i = 0; i < 10000; ++i) {
            if (!nested)
                csv += QStringLiteral("R%1,%2,x.csv\n").arg(i).arg(i, 0, 16);
            else if (i % 100 == 0)
                csv += QStringLiteral("G%1,%2\n").arg(i / 100).arg(i, 0, 16);
            else
                csv += QStringLiteral("G%1:R%2,%3,x.csv\n").arg(i / 100).arg(i).arg(i, 0, 16);
        }
        csv.chop(1);
        QHash<QString, QString> table{{QStringLiteral("F/TREE.csv"), csv}};
        IdlePage page;
        QElapsedTimer t;
        t.start();
        FeatureTree tree(&page, QStringLiteral("T"), QStringLiteral("F"), nullptr, 0, &table, nullptr);
        const double build = ms(t);
        t.restart();
        tree.mainTree()->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
        const double toggle = ms(t);
        std::printf("tree of 10000 rows, %s: build %8.1f ms, uncheck first row (tree alone, idle page) %6.2f ms\n",
                    nested ? "100 groups" : "flat      ", build, toggle);
        slowestBuild = std::max(slowestBuild, build);
        slowestUncheck = std::max(slowestUncheck, toggle);
    }

    targets.atMost("total load of the package", totalLoadMs, 30000.0 * megabytes / 20, "ms");
    targets.atMost("tree of 10000 rows: build", slowestBuild, 500, "ms");
    targets.atMost("tree of 10000 rows: uncheck a row (tree alone)", slowestUncheck, 50, "ms");
    return targets.finish();
}
