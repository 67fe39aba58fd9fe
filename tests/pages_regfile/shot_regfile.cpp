// Screenshot of the real main window under an X server (Xvfb): the demo package's
// register table with its groups opened, an edited cell and the filter panel.
#include "featuretree.h"
#include "regfilefilter.h"
#include "regfilepage.h"
#include "workbenchwindow.h"

#include "demo_board.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

#include <cstdio>

namespace {

int fail(const char* text)
{
    std::fprintf(stderr, "shot_regfile: %s\n", text);
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (qgetenv("QT_QPA_PLATFORM") != "xcb" || qEnvironmentVariableIsEmpty("DISPLAY"))
        return fail("run under an X server (xvfb-run) with QT_QPA_PLATFORM=xcb");
    QApplication app(argc, argv);

    QTemporaryDir dir;
    if (!dir.isValid() || !QFile::copy(WB_DEMO_PACKAGE, dir.filePath("demo_board.dat")))
        return fail("cannot set up the program directory");
    QDir::setCurrent(dir.path());
    WorkbenchWindow::setProgramDirectory(dir.path());

    WorkbenchWindow window;
    window.move(0, 0);
    window.resize(1600, 1000);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window, 10000))
        return fail("the window does not show");

    RegfilePage* page = nullptr;
    FeatureTree* regTree = nullptr;
    for (FeatureTree* tree : window.featureTrees()) {
        if (tree->findChild<QPushButton*>("HeaderTree")->text() == "Config && Stats")
            regTree = tree;
    }
    for (FeaturePage* p : window.featurePages())
        if (auto* r = qobject_cast<RegfilePage*>(p))
            page = r;
    if (!page || !regTree)
        return fail("no register table in the demo package");
    auto* filter = regTree->findChild<regfilefilter*>();
    if (!filter)
        return fail("no filter panel under the REGFILE tree");

    // Open the REGFILE tree with every row, show every access type, so each group's
    // header row stands over all of its fields, and edit one field.
    regTree->findChild<QPushButton*>("HeaderTree")->click();
    regTree->mainTree()->expandAll();
    filter->findChild<QCheckBox*>("RW")->click();
    filter->findChild<QCheckBox*>("WO")->click();
    QTableWidget* table = page->table();
    int edited = -1;
    for (int r = 0; r < table->rowCount(); ++r)
        if (table->item(r, 2)->text() == "Demo:System:Control:LED_BLINK_RATE")
            edited = r;
    if (edited < 0)
        return fail("no row LED_BLINK_RATE");
    table->item(edited, 3)->setText("0x20");
    table->selectRow(edited - 2);
    table->scrollToTop();
    QTest::qWait(500);

    const QImage shot = window.screen()->grabWindow(window.winId()).toImage();
    const QString path = QString::fromLocal8Bit(SCREENSHOT);
    if (shot.isNull() || !shot.save(path))
        return fail("cannot take or save the screenshot");

    // The edited cell's colour is on the screen.
    int edits = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            edits += QColor(shot.pixel(x, y)) == QColor("#caff70");
    if (edits < 100)
        return fail("the edited cell is not on the screenshot");
    std::printf("screenshot: %s (%dx%d)\n", qPrintable(path), shot.width(), shot.height());
    return 0;
}
