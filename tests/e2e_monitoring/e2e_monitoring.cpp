// The real program under Xvfb on the demo package, with the simulated demo
// board changing its counters and a sine-like register: opens the port on the
// host interface page, selects three registers and a formula on the monitoring
// page, lets them run for 15 s, marks a point, pauses and keeps a screenshot.
// Clicks and keys are real X input (xdotool); the wbprobe plugin tells where
// the widgets are and what they show.
#include "xsession.h"

#include <QtTest>

using namespace e2e;

class E2EMonitoring : public QObject
{
    Q_OBJECT

    DemoSession demo; // the demo board: counters and a sine-like temperature sensor
    XSession& x = demo.x;

private slots:
    // the program, its window the whole screen, the board's port open
    void initTestCase() { E2E_CHECK(demo.start()); }

    void monitorsARunningBoard()
    {
        Snapshot s;
        // open the Monitoring tree, then select the rows
        E2E_CHECK(x.openTree("Monitoring"));
        // monitoring list (table) and row name of each selected row
        const QList<QPair<int, QString>> rows{
            {0, "TEMP_RAW"}, {0, "VCCINT_RAW"}, {0, "TEMP_CELSIUS"}, {1, "TX_PACKETS"}};
        QVERIFY2(x.waitFor([&](const Snapshot& s) { return s.nameCell(1, "TX_PACKETS"); }, 10000, &s),
                 "the monitoring tables do not show");
        for (const auto& row : rows) {
            const Cell* cell = s.nameCell(row.first, row.second);
            QVERIFY2(cell, qPrintable("no row " + row.second));
            E2E_CHECK(x.click(cell->rect.center()));
        }
        QVERIFY(x.waitFor([&](const Snapshot& s) {
            for (const auto& row : rows)
                if (!s.nameCell(row.first, row.second) || !s.nameCell(row.first, row.second)->selected)
                    return false;
            return true;
        }, 5000, &s));

        // 15 s of sampling
        QTest::qWait(7500);
        const Snapshot mid = x.snapshot();
        QTest::qWait(7500);
        s = x.snapshot();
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
        E2E_CHECK(x.click(QPoint(canvas.left() + canvas.width() * 3 / 4, canvas.top() + canvas.height() / 2)));
        QVERIFY2(x.waitFor([](const Snapshot& s) { return s.plots[0].markers == 3; }, 3000, &s),
                 "no mark after the click");
        const Widget* pause = s.widget([&](const Widget& w) {
            return w.cls == "QToolButton" && w.parentCls == "Plot" && w.extra == "icon=Pause"
                   && qAbs(w.rect.center().x() - canvas.center().x()) < canvas.width() / 2
                   && qAbs(w.rect.top() - canvas.top()) < 60;
        });
        QVERIFY2(pause, "no pause button on the first plot");
        const QRect pauseRect = pause->rect;
        E2E_CHECK(x.click(pauseRect.center()));
        QVERIFY(x.waitFor([&](const Snapshot& s) {
            return s.widget([&](const Widget& w) { return w.rect == pauseRect && w.extra == "icon=Play"; });
        }, 3000, &s));
        QTest::qWait(1500); // a tick more: the picture stays frozen

        // the window as X shows it
        E2E_CHECK(x.screenshotWindow(SCREENSHOT, demo.dir.path()));
        QVERIFY(QFile::exists(SCREENSHOT));
        s = x.snapshot();
        QCOMPARE(s.plots[0].markers, 3);
        QCOMPARE(s.plots[0].curves, 3);
    }

    void cleanupTestCase() { demo.stop(); }
};

QTEST_GUILESS_MAIN(E2EMonitoring)
#include "e2e_monitoring.moc"
