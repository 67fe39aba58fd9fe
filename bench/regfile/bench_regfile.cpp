// Times the register table for a generated package of 50,000 fields in 2,000
// leaves with 10,000 shared register words: building the page with its filter
// and navigation tree, one keystroke in each search box, and checking one leaf;
// figures beside their targets, exit 1 when a target is missed
// (BENCH_IMPOSSIBLE_TARGETS=1 makes every target impossible).
#include "../bench_targets.h"

#include "featuretree.h"
#include "regfilefilter.h"
#include "regfilepage.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// 20 groups x 10 blocks x 10 leaves; each leaf: 5 words of 3 fields and 10 words of one.
QHash<QString, QString> package()
{
    // One leaf file of 25 rows serves all 2,000 leaves: 5 words x 3 fields + 10 words x 1 field =
    // 25, and 25 x 2,000 = 50,000 fields.
    QString file;
    int line = 0;
    for (int w = 0; w < 15; ++w) {
        const int fields = w < 5 ? 3 : 1;
        for (int f = 0; f < fields; ++f) {
            // The type follows the running row number, so each three-field word holds one field of
            // every access type.
            const QString type = (line % 3 == 0) ? "R/O" : (line % 3 == 1) ? "R/W" : "W/O";
            // Shared words use bits 7:0, 15:8 and 23:16; a lone field takes 31:0.
            const int low = f * 8;
            const int high = fields == 1 ? 31 : low + 7;
            // Word offsets are hexadecimal. For w = 1, f = 1 the row number is 4 and the row reads
            // "4,F4,15,8,0,R/W".
            file += QString("%1,F%2,%3,%4,0,%5\n").arg(w * 4, 0, 16).arg(line).arg(high).arg(low).arg(type);
            ++line;
        }
    }
    // Drops the final newline so that splitting the text by lines gives no empty last row.
    file.chop(1);

    QHash<QString, QString> files;
    QStringList tree;
    for (int g = 0; g < 20; ++g) {
        tree << QString("G%1,1:%2").arg(g).arg(g * 0x100000, 0, 16);
        for (int m = 0; m < 10; ++m) {
            tree << QString("G%1:M%2,%3").arg(g).arg(m).arg(m * 0x1000, 0, 16);
            for (int l = 0; l < 10; ++l) {
                const QString name = QString("l_%1_%2_%3.csv").arg(g).arg(m).arg(l);
                // g = 3, m = 2, l = 5 gives "G3:M2:L5,500,l_3_2_5.csv". Leaves lie 100 hex apart
                // and their last word is at 38 hex, so neighbours do not overlap.
                tree << QString("G%1:M%2:L%3,%4,%5").arg(g).arg(m).arg(l).arg(l * 0x100, 0, 16).arg(name);
                // The key must match the file name in the tree row. The entries share one string
                // buffer, so the map does not hold 2,000 copies of the text.
                files.insert("REGFILE/" + name, file);
            }
        }
    }
    files.insert("REGFILE/TREE.csv", tree.join('\n'));
    return files;
}

double ms(QElapsedTimer& t)
{
    // Reads the timer without restarting it, so successive calls give cumulative times.
    return t.nsecsElapsed() / 1e6;
}

struct Stats
{
    std::vector<double> v;
    void add(double x) { v.push_back(x); }
    // Needs at least one sample, as does median().
    double max() const { return *std::max_element(v.begin(), v.end()); }
    // Sorts the samples in place, losing their order. An even count yields the upper middle value:
    // with 20 samples, the 11th smallest.
    double median()
    {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    }
};

} // namespace

int main(int argc, char** argv)
{
    // Must precede the QApplication, which picks its platform plugin when constructed; a platform
    // already set in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    // BENCH_VERBOSE=1 prints every keystroke.
    const bool verbose = qEnvironmentVariableIsSet("BENCH_VERBOSE");
    QHash<QString, QString> files = package();

    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    auto* stack = new QStackedWidget;
    window.resize(1400, 900);

    QElapsedTimer timer;
    timer.start();
    auto* page = new RegfilePage(&files, nullptr);
    stack->addWidget(page);
    auto* filter = new regfilefilter(page, page);
    auto* tree = new FeatureTree(page, "Config && Stats", "REGFILE", stack, 0, &files, filter, nullptr);
    const double built = ms(timer);
    layout->addWidget(tree, 1);
    layout->addWidget(stack, 3);
    window.show();
    app.processEvents();
    // Includes the build time above, since the timer was not restarted.
    const double shown = ms(timer);

    QTableWidget* table = page->table();
    int headers = 0;
    for (const QString& h : page->bitHighList)
        headers += h == "MERGED";
    std::printf("package: %d table rows (%d fields, %d header rows)\n", table->rowCount(),
                table->rowCount() - headers, headers);
    std::printf("build (page, filter, tree with its checks): %.0f ms; shown and painted: %.0f ms\n", built, shown);

    // Every access type on, so the searches below touch every row.
    for (const char* box : {"RW", "WO"})
        filter->findChild<QCheckBox*>(box)->click();
    app.processEvents();

    double slowestKeystroke = 0;
    auto keystrokes = [&](const char* boxName, const QStringList& texts) {
        QLineEdit* box = filter->findChild<QLineEdit*>(boxName);
        // The event is delivered straight to the box, so its focus handling runs even if the
        // window is not active.
        QFocusEvent in(QEvent::FocusIn);
        QApplication::sendEvent(box, &in);
        app.processEvents();
        Stats s;
        for (const QString& text : texts) {
            QElapsedTimer k;
            k.start();
            box->setText(text);
            // Time spent inside setText(), including directly connected slots; the sample below
            // adds the events they leave queued, such as repaints.
            const double handler = ms(k);
            app.processEvents();
            s.add(ms(k));
            if (verbose) {
                // The sample is already stored, so counting rows does not affect the statistics.
                int shownRows = 0;
                for (int r = 0; r < table->rowCount(); ++r)
                    shownRows += !table->isRowHidden(r);
                std::printf("  \"%s\": %.1f ms (handler %.1f ms), %d rows shown\n", qPrintable(text), ms(k),
                            handler, shownRows);
            }
        }
        const double median = s.median();
        std::printf("keystroke in %s (%d keystrokes): median %.1f ms, max %.1f ms\n", boxName, int(texts.size()),
                    median, s.max());
        // Keeps the slower box's median, so a fast box cannot hide a slow one.
        slowestKeystroke = std::max(slowestKeystroke, median);
    };
    // Typing and deleting: each step changes which rows are shown.
    keystrokes("SearchBox", {"G", "G1", "G1:", "G1:M", "G1:M3", "G1:M", "G1:", "G1", "G", "", "F1", "F", ""});
    keystrokes("SearchBoxAddress", {"1", "1:", "1:1", "1:10", "1:103", "1:10", "1:1", "1:", "1", ""});

    // Checking one leaf of the tree (the tree then runs the page's activation and search).
    QList<QTreeWidgetItem*> leaves;
    for (QTreeWidgetItemIterator it(tree->findChild<QTreeWidget*>("MainTree")); *it; ++it)
        if ((*it)->childCount() == 0)
            leaves.append(*it);
    Stats toggles;
    for (int i = 0; i < 10; ++i) {
        // The stride spreads the picks over the tree: with 2,000 leaves they are 0, 397, 794 and
        // so on, wrapping to 382 at i = 6, with no repeats.
        QTreeWidgetItem* leaf = leaves.at((i * 397) % leaves.size());
        // Setting a state the leaf already has would signal no change, so the two states
        // alternate; each leaf ends checked.
        for (Qt::CheckState state : {Qt::Unchecked, Qt::Checked}) {
            QElapsedTimer k;
            k.start();
            leaf->setCheckState(0, state);
            app.processEvents();
            toggles.add(ms(k));
        }
    }
    const double toggleMedian = toggles.median();
    std::printf("checking or unchecking one leaf (20 times): median %.1f ms, max %.1f ms\n", toggleMedian,
                toggles.max());

    // Deleting the tree also removes it from its parent's children, so the window will not delete
    // it again. The pointers in leaves are invalid from here on.
    delete tree;

    bench::Targets targets;
    targets.atMost("build, shown and painted", shown, 3000, "ms");
    targets.atMost("keystroke in a search box, median", slowestKeystroke, 200, "ms");
    targets.atMost("checking or unchecking one leaf, median", toggleMedian, 300, "ms");
    return targets.finish();
}
