// The real program under Xvfb on the demo package with the simulated demo
// board: on the Ethernet tester page of ETH_40G selects lanes, runs Read Stats
// (one counter read failing on the board), switches an enable on and drags a
// lane in the lane order; on the regression page types a wait cycles value out
// of range and answers the dialog, types a value into a row that Load Test
// added and selects a payload length cell. Checks the console, its log file and the
// board's transcript, and keeps a screenshot of each page.
#include "xsession.h"

#include <QtTest>

using namespace e2e;

class E2EEthernet : public QObject
{
    Q_OBJECT

    DemoSession demo;
    XSession& x = demo.x;
    Snapshot s;

    void key(const QString& keys) { E2E_CHECK(x.xdo({"key", "--clearmodifiers", keys})); }
    void type(const QString& text) { E2E_CHECK(x.xdo({"type", "--delay", "20", text})); }

    // Scrolls the page (wheel over its scroll bar) until the named widget lies inside the scroll area.
    void scrollTo(const QString& name)
    {
        for (int i = 0; i < 60; ++i) {
            s = x.snapshot();
            const Widget* area = s.widget([](const Widget& w) {
                return w.name == "scrollArea" && w.parentCls == "EthernetTesterPage";
            });
            const Widget* w = s.named(name);
            QVERIFY2(area && w, qPrintable("no " + name));
            if (w->rect.top() >= area->rect.top() && w->rect.bottom() <= area->rect.bottom())
                return;
            const QPoint bar(area->rect.right() - 6, area->rect.center().y());
            E2E_CHECK(x.click(bar, w->rect.top() < area->rect.top() ? 4 : 5));
        }
        QFAIL(qPrintable(name + " does not scroll into view"));
    }
    void clickWidget(const QString& name)
    {
        scrollTo(name);
        const Widget* w = s.named(name);
        QVERIFY2(w, qPrintable("no " + name));
        E2E_CHECK(x.click(w->rect.center()));
    }
private slots:
    void initTestCase() { E2E_CHECK(demo.start()); }

    void testerPage()
    {
        E2E_CHECK(x.openTree("Ethernet Tester"));
        QVERIFY(x.waitFor([](const Snapshot& r) { return r.treeRow("ETH_100G"); }, 5000));
        // Only the 40G interface: uncheck the other rows of the tree.
        for (const char* row : {"ETH_10G", "ETH_100G"}) {
            const Snapshot r = x.snapshot();
            QVERIFY(r.treeRow(row));
            E2E_CHECK(x.click(QPoint(r.treeRow(row)->rect.left() + 10, r.treeRow(row)->rect.center().y())));
        }
        QVERIFY(x.waitFor([](const Snapshot& r) { return r.treeRow("ETH_100G") && r.treeRow("ETH_100G")->checkState == 0; },
                            5000));
        QVERIFY2(x.waitFor([](const Snapshot& s) {
            int headings = 0;
            for (const Widget& w : s.widgets)
                headings += w.name == "heading_label";
            return headings == 1;
        }, 5000, &s), "the other items do not hide");
        QVERIFY(s.named("heading_label")->text.contains("ETH_40G Ethernet Tester"));

        // Sync-header errors on lanes 1 and 3; the decode counter of lane 0 fails once.
        demo.sim->setWord(0x11424, 0xa);
        demo.sim->control("fault err addr=11540 once");
        demo.sim->clearFrames();

        scrollTo("listCntSHError");
        E2E_CHECK(x.click(x.snapshot().listRow("listCntSHError", 1)->rect.center()));
        E2E_CHECK(x.click(x.snapshot().listRow("listCntSHError", 3)->rect.center()));
        scrollTo("listCntDecError");
        E2E_CHECK(x.click(x.snapshot().listRow("listCntDecError", 0)->rect.center()));
        QVERIFY(x.waitFor([](const Snapshot& r) {
            return r.listRow("listCntSHError", 3)->selected && r.listRow("listCntDecError", 0)->selected;
        }, 3000));
        clickWidget("buttonReadStats");
        QVERIFY2(x.waitForConsole("EthernetTester.get_ber_status(\"ETH_40G\");", 10000, &s),
                 qPrintable(s.console().right(800)));
        QVERIFY2(s.console().contains("\nEthernetTester.cnt_sh_error(\"ETH_40G\",\"1 3\");"), qPrintable(s.console().right(1500)));
        QVERIFY(s.console().contains("# Error: The data received from host contains following error: ERR"));
        QCOMPARE(s.named("textCntSHError")->extra, QString("items=Lane0:x|Lane1:1|Lane2:x|Lane3:1"));
        QCOMPARE(s.named("textCntDecError")->extra, QString("items=Lane0:x|Lane1:x"));
        QCOMPARE(s.named("textGetBERStatus")->text, QString("Good BER"));

        // An enable switched on.
        clickWidget("buttonPCSLPBKEnable");
        QVERIFY2(x.waitForConsole("Register.write(\"Demo:EthTester:ETH_40G:PCS:LPBK_EN\",\"1\");", 10000, &s),
                 qPrintable(s.console().right(500)));

        // Lane 2 dragged to the front of the lane order, then set.
        scrollTo("listSetLaneOrder");
        const QPoint from = x.snapshot().listRow("listSetLaneOrder", 2)->rect.center();
        const QRect first = x.snapshot().listRow("listSetLaneOrder", 0)->rect;
        E2E_CHECK(x.xdo({"mousemove", "--sync", QString::number(from.x()), QString::number(from.y())}));
        E2E_CHECK(x.xdo({"mousedown", "1"}));
        for (int step = 1; step <= 8; ++step) {
            const int at = from.x() + (first.left() + 2 - from.x()) * step / 8;
            E2E_CHECK(x.xdo({"mousemove", "--sync", QString::number(at), QString::number(from.y())}));
            QTest::qWait(50);
        }
        E2E_CHECK(x.xdo({"mouseup", "1"}));
        QVERIFY2(x.waitFor([](const Snapshot& r) {
            return r.listTexts("listSetLaneOrder") == QStringList{"2", "0", "1", "3"};
        }, 3000), qPrintable(x.snapshot().listTexts("listSetLaneOrder").join(' ')));
        clickWidget("buttonSetLaneOrder");
        QVERIFY(x.waitForConsole("\nEthernetTester.set_lane_order(\"ETH_40G\",\"0 1 2 3\",\"2 0 1 3\");", 10000, &s));

        // The board saw the reads and writes; the console log holds the failed batch.
        const QStringList frames = demo.sim->frames();
        for (const char* frame : {"r 00011540", "r 00011564", "r 0001156c", "w 00011440 00000002",
                                  "w 00011444 00000000", "w 00011448 00000001", "w 0001144c 00000003"})
            QVERIFY2(frames.contains(frame), frame);
        QVERIFY(std::any_of(frames.begin(), frames.end(), [](const QString& f) { return f.startsWith("w 00011100 "); }));
        QFile log(demo.dir.filePath("ConsoleFile.log"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QString logged = QString::fromUtf8(log.readAll());
        QVERIFY(logged.contains("EthernetTester.cnt_dec_error(\"ETH_40G\",\"0\");"));
        QVERIFY(logged.contains("The data received from host contains following error: ERR"));

        QTest::qWait(300);
        E2E_CHECK(x.screenshotWindow(SCREENSHOT_TESTER, demo.dir.path()));
    }

    void regressionPage()
    {
        E2E_CHECK(x.openTree("Ethernet Regression"));
        QVERIFY(x.waitFor([](const Snapshot& s) { return s.cell(0, 0, 4) && s.cell(1, 39, 5); }, 5000, &s));
        QCOMPARE(s.cell(0, 0, 4)->text, QString("10"));
        QCOMPARE(s.cell(0, 2, 3)->text, QString("-"));

        // Wait cycles 300 in the first row: the dialog names the fault; 12 is accepted.
        const QPoint cell = s.cell(0, 0, 4)->rect.center();
        E2E_CHECK(x.xdo({"mousemove", "--sync", QString::number(cell.x()), QString::number(cell.y())}));
        E2E_CHECK(x.xdo({"click", "--repeat", "2", "--delay", "80", "1"}));
        QTest::qWait(300);
        key("ctrl+a");
        type("300");
        key("Return");
        const QString message = "'Wait Cycles'must be with in 0 - 255.\nPlease enter valid payload length.";
        QVERIFY2(x.waitFor([&](const Snapshot& s) {
            return s.widget([&](const Widget& w) { return w.cls == "QLabel" && w.text == message; });
        }, 5000, &s), qPrintable(s.console().right(500)));
        QVERIFY(s.widget([](const Widget& w) { return w.extra == "title=Error: Inavlid payload length"; }));
        const Widget* answer = s.widget([](const Widget& w) { return w.cls == "QLineEdit" && w.text == "300"; });
        QVERIFY(answer);
        E2E_CHECK(x.click(answer->rect.center()));
        key("ctrl+a");
        type("12");
        key("Return");
        QVERIFY2(x.waitFor([](const Snapshot& s) { return s.cell(0, 0, 4) && s.cell(0, 0, 4)->text == "12"; },
                             5000, &s),
                 "the answer does not reach the cell");
        QVERIFY(s.console().contains("# on_mainRegressionTable_cellChanged Row# 0 Column# 4\n# validateWaitCycles"));

        const Widget* save = s.widget([](const Widget& w) { return w.name == "saveTestButton"; });
        QVERIFY(save);
        E2E_CHECK(x.click(save->rect.center()));
        QVERIFY(x.waitForConsole("# Row# 3 Low= 1518 High= 64 Increment= -64 Mode= 2", 10000, &s));
        QVERIFY(s.console().contains("# Row# 0 Low= 64 High= 0 Increment= 0 Mode= 0"));

        // Load Test adds an empty second row; a wait cycles value typed into it.
        const QPoint newCell = s.cell(0, 1, 4)->rect.center();
        const Widget* load = s.widget([](const Widget& w) { return w.name == "loadTestButton"; });
        QVERIFY(load);
        E2E_CHECK(x.click(load->rect.center()));
        QVERIFY(x.waitFor([](const Snapshot& s) { return s.cell(0, 2, 4) && s.cell(0, 2, 4)->text == "0:4:255"; },
                          5000, &s));
        E2E_CHECK(x.xdo({"mousemove", "--sync", QString::number(newCell.x()), QString::number(newCell.y())}));
        E2E_CHECK(x.xdo({"click", "--repeat", "2", "--delay", "80", "1"}));
        QTest::qWait(300);
        type("20");
        key("Return");
        QVERIFY2(x.waitFor([](const Snapshot& s) { return s.cell(0, 1, 4) && s.cell(0, 1, 4)->text == "20"; }, 5000,
                           &s),
                 "the new row does not take the value");
        QVERIFY(s.console().contains("# on_mainRegressionTable_cellChanged Row# 1 Column# 4\n# validateWaitCycles"));
        // A selected payload length cell: its header turns bold (and stays whole).
        E2E_CHECK(x.click(s.cell(0, 0, 3)->rect.center()));
        QVERIFY(x.waitFor([](const Snapshot& s) { return s.cell(0, 0, 3) && s.cell(0, 0, 3)->selected; }, 5000));

        QTest::qWait(300);
        E2E_CHECK(x.screenshotWindow(SCREENSHOT_REGRESSION, demo.dir.path()));
    }

    void cleanupTestCase() { demo.stop(); }
};

QTEST_GUILESS_MAIN(E2EEthernet)
#include "e2e_ethernet.moc"
