// The live plot against a driven clock: history, value span, zoom, pause/play
// and point marks, on the real Qwt widgets (offscreen).
#include "lineplotitem.h"
#include "plot.h"

#include <QApplication>
#include <QMouseEvent>
#include <QToolButton>
#include <QtTest>
#include <qwt_plot_legenditem.h>

#include <qwt_plot_canvas.h>
#include <qwt_plot_curve.h>
#include <qwt_plot_magnifier.h>
#include <qwt_plot_marker.h>
#include <qwt_plot_panner.h>
#include <qwt_scale_draw.h>
#include <qwt_scale_widget.h>
#include <qwt_scale_map.h>

// Each test makes its own plot over the last ten seconds, written as the axis -10 to 0, and drives
// time by hand. Moving the clock and pushing a value gives that value age 0 and shifts the older
// ones left. The tests then look at the plot's own state: the stored history, the points drawn,
// the axis intervals and the markers.
class TestPlot : public QObject
{
    Q_OBJECT
    qint64 nowMs = 0;

    // Truncated to whole milliseconds, so 0.5 becomes 500.
    void advance(double seconds) { nowMs += qint64(seconds * 1000); }
    // One value per series, `seconds` after the previous push.
    void push(Plot& plot, const QString& name, double value, double seconds = 1.0)
    {
        // The clock is shared by all series of a plot. Two calls for two series would put their
        // points at different times, so tests with simultaneous values call advance() once and
        // PushValue() for each series.
        advance(seconds);
        plot.PushValue(name, value);
    }
    // Renders the icon at a fixed size and pixel format, so that two images can be compared pixel
    // by pixel.
    static QImage iconImage(const QToolButton* button)
    {
        return button->icon().pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32);
    }
    static QImage resourceImage(const QString& path)
    {
        return QIcon(path).pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32);
    }
    // Mouse move then press at a plot coordinate, as a user clicks on the canvas.
    static void clickAt(Plot& plot, double t, double v)
    {
        // Goes through the current axis scales, so the plot must be shown and laid out first;
        // otherwise the pixel does not belong to the wanted point.
        const QPoint pos(qRound(plot.canvasMap(QwtPlot::xBottom).transform(t)),
                         qRound(plot.canvasMap(QwtPlot::yLeft).transform(v)));
        QMouseEvent move(QEvent::MouseMove, pos, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        // sendEvent() delivers at once, so the marks can be checked as soon as clickAt() returns.
        QApplication::sendEvent(plot.canvas, &move);
        QMouseEvent press(QEvent::MouseButtonPress, pos, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(plot.canvas, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, pos, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(plot.canvas, &release);
    }
    // Counts the curves attached to the plot, its own helpers included, so callers compare with a
    // count taken beforehand.
    static int curveCount(Plot& plot) { return plot.itemList(QwtPlotItem::Rtti_PlotCurve).size(); }

private slots:
    // Axis labels with group separators, whatever the machine's locale.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void init()
    {
        // Every test starts at the same time, well away from zero.
        nowMs = 1000000;
        PlotClock::setSource([this] { return nowMs; });
    }
    // The source captures this object and must not stay installed after the test.
    void cleanup() { PlotClock::setSource({}); }

    // The history keeps the values inside the window and one older value, so the curve can be
    // drawn out through the left edge. With 3 s steps the ages 0, -3, -6 and -9 are inside and -12
    // is the extra one, which makes 5; -15 is dropped.
    void historyKeepsOneValueBeyondTheWindow_data()
    {
        QTest::addColumn<double>("step");
        QTest::addColumn<int>("expected");
        QTest::newRow("1 s") << 1.0 << 12;     // ages 0 .. -11
        QTest::newRow("0.5 s") << 0.5 << 22;   // ages 0 .. -10.5
        QTest::newRow("3 s") << 3.0 << 5;      // ages 0 .. -12
    }
    void historyKeepsOneValueBeyondTheWindow()
    {
        QFETCH(double, step);
        QFETCH(int, expected);
        Plot plot(-10, 0, 1.0);
        plot.insert("a", "red", Plot::Value);
        LinePlotItem* s = plot.series.value("a");
        // Sixty pushes cover at least 30 s even at the smallest step, so old values must have been
        // dropped in every row.
        for (int i = 0; i < 60; ++i)
            push(plot, "a", i, step);
        // Values, times and mark flags are parallel arrays with the oldest entry first, and have
        // to shrink together.
        QCOMPARE(s->values.size(), expected);
        QCOMPARE(s->times.size(), expected);
        QCOMPARE(s->markFlags.size(), expected);
        QCOMPARE(s->values.last(), 59.0);
        // Times are ages relative to the latest push, not clock readings, so the newest is 0.
        QCOMPARE(s->times.last(), 0.0);
        // exactly one value older than the left edge, none beyond it dropped too early
        QVERIFY(s->times[0] < -10);
        QVERIFY(s->times[1] >= -10);
        // the curve draws the same points, newest first, and runs off the left edge
        QCOMPARE(plot.LineObject("a")->dataSize(), size_t(expected));
        QCOMPARE(s->visiblePoints.first(), QPointF(0, 59));
        QVERIFY(s->visiblePoints.last().x() < -10);
    }

    // The first value is divided by the time since the series was inserted, 10 / 2 s = 5, the
    // second by the time since the first push, 30 / 0.5 s = 60.
    void rateSeriesDividesByTheInterval()
    {
        Plot plot(-10, 0, 1.0);
        plot.insert("r", "blue", Plot::Rate);
        push(plot, "r", 10, 2.0);
        push(plot, "r", 30, 0.5);
        QCOMPARE(plot.series.value("r")->values, (QVector<double>{5, 60}));
    }

    // A flat curve gets a span of 10 / factor around its value: 7 gives 2 to 12 with factor 1, and
    // 4.5 to 9.5 with factor 2. The last value is repeated because the span lags one push behind;
    // without the second 100 it would not yet take 100 into account.
    void valueAxisKeepsAMinimumSpan_data()
    {
        QTest::addColumn<double>("factor");
        QTest::addColumn<QVector<double>>("values");
        QTest::addColumn<double>("low");   // the axis reaches at least down to here
        QTest::addColumn<double>("high");  // and up to here
        QTest::newRow("flat 7") << 1.0 << QVector<double>{7, 7, 7} << 2.0 << 12.0;
        // The top must reach 101, one above the highest value, so the curve does not lie on the
        // edge.
        QTest::newRow("0 and 100") << 1.0 << QVector<double>{0, 100, 100} << 0.0 << 101.0;
        QTest::newRow("factor 2") << 2.0 << QVector<double>{7, 7} << 4.5 << 9.5;
        QTest::newRow("unsigned high word") << 1.0 << QVector<double>{4294967295.0, 4294967295.0}
                                            << 4294967290.0 << 4294967300.0;
    }
    void valueAxisKeepsAMinimumSpan()
    {
        QFETCH(double, factor);
        QFETCH(QVector<double>, values);
        QFETCH(double, low);
        QFETCH(double, high);
        Plot plot(-10, 0, factor);
        plot.insert("a", "red", Plot::Value);
        for (double v : values)
            push(plot, "a", v);
        const QwtInterval axis = plot.axisInterval(QwtPlot::yLeft);
        QVERIFY2(axis.minValue() <= low && axis.maxValue() >= high,
                 qPrintable(QString("axis %1 .. %2").arg(axis.minValue()).arg(axis.maxValue())));
        // not blown up by the empty start either
        QVERIFY(axis.maxValue() < high + 100 * (high - low + 1));
    }

    // The span is taken from the points drawn before the push: nothing at the
    // first push (which must not stretch the axis), then one push behind.
    void spanFollowsThePointsDrawnBeforeThePush()
    {
        Plot plot(-10, 0, 1.0);
        plot.insert("a", "red", Plot::Value);
        // Reads the y values of the helper curve that stretches the axis, in the order of its
        // samples.
        auto spanTops = [&] {
            QVector<double> ys;
            for (size_t i = 0; i < plot.spanCurve->dataSize(); ++i)
                ys << plot.spanCurve->sample(int(i)).y();
            return ys;
        };
        push(plot, "a", 3);
        QCOMPARE(spanTops(), QVector<double>{});
        QwtInterval axis = plot.axisInterval(QwtPlot::yLeft);
        QVERIFY(axis.minValue() <= 3 && axis.maxValue() >= 3 && axis.maxValue() < 100);
        // The only point drawn so far is 3, and 3 - 5 and 3 + 5 give -2 and 8. The 0 being pushed
        // does not count yet.
        push(plot, "a", 0);
        QCOMPARE(spanTops(), (QVector<double>{-2, 8}));
        // The drawn points are 3 and 0, their middle is 1.5, and 5 to each side gives -3.5 and
        // 6.5.
        push(plot, "a", 100);
        QCOMPARE(spanTops(), (QVector<double>{-3.5, 6.5}));
        // Now 0 to 100 is drawn. The middle 50 gives 45 and 55, and a third sample one above the
        // maximum, 101, is needed because the maximum lies beyond them.
        push(plot, "a", 100);
        QCOMPARE(spanTops(), (QVector<double>{45, 55, 101}));
        QCOMPARE(plot.spanCurve->sample(0).x(), -10.0);
        axis = plot.axisInterval(QwtPlot::yLeft);
        QVERIFY(axis.minValue() <= 0 && axis.maxValue() >= 101 && axis.maxValue() < 1000);
    }

    void zoomButtonsMoveTheLeftEdgeWithinBounds()
    {
        Plot plot(-10, 0, 1.0);
        plot.insert("a", "red", Plot::Value);
        // Fifteen pushes, more than the 12 values kept for this window, so the history is full.
        for (int i = 0; i < 15; ++i)
            push(plot, "a", i);
        auto left = [&] { return plot.axisInterval(QwtPlot::xBottom).minValue(); };
        QCOMPARE(left(), -10.0);
        plot.zoomInButton->click();
        QCOMPARE(plot.xStart, -5);
        QCOMPARE(left(), -5.0);
        // the curve is cut at the new edge: ages 0 .. -5 plus the first one beyond
        QCOMPARE(plot.series.value("a")->visiblePoints.size(), 7);
        // A second click in the same direction must change nothing: -5 and -10 are the two bounds
        // for this plot.
        plot.zoomInButton->click();
        QCOMPARE(plot.xStart, -5);
        plot.zoomOutButton->click();
        QCOMPARE(plot.xStart, -10);
        QCOMPARE(left(), -10.0);
        // Zooming in cuts only the drawn points. The history stays whole, so zooming out brings
        // all 12 back without a new push.
        QCOMPARE(plot.series.value("a")->visiblePoints.size(), 12);
        plot.zoomOutButton->click();
        QCOMPARE(plot.xStart, -10);
    }

    void pauseFreezesThePictureAndPlayResumes()
    {
        // If a resource were missing, its image would be empty and the icon comparisons would say
        // little, so the files and their difference are checked first.
        QVERIFY(QFile::exists("://images/Play.png"));
        QVERIFY(QFile::exists("://images/Pause.png"));
        const QImage playIcon = resourceImage("://images/Play.png");
        const QImage pauseIcon = resourceImage("://images/Pause.png");
        QVERIFY(playIcon != pauseIcon);

        Plot plot(-10, 0, 1.0);
        plot.insert("a", "red", Plot::Value);
        for (int i = 0; i < 5; ++i)
            push(plot, "a", i);
        // The button shows what a click will do: the pause picture while playing, the play picture
        // while paused.
        QCOMPARE(iconImage(plot.playPauseButton), pauseIcon);
        // Mouse zoom and panning are enabled only during a pause; while playing they would work
        // against the moving window.
        QVERIFY(!plot.magnifier->isEnabled() && !plot.panner->isEnabled());

        plot.playPauseButton->click();
        QVERIFY(!plot.playing);
        QCOMPARE(iconImage(plot.playPauseButton), playIcon);
        QVERIFY(plot.magnifier->isEnabled() && plot.panner->isEnabled());

        LinePlotItem* s = plot.series.value("a");
        // A copy, so later changes to the series cannot alter what is compared.
        const QVector<QPointF> frozen = s->visiblePoints;
        for (int i = 5; i < 20; ++i)
            push(plot, "a", i);
        // data keep ageing and dropping, the picture stays
        QCOMPARE(s->values.size(), 12);
        QCOMPARE(s->values.last(), 19.0);
        QCOMPARE(s->visiblePoints, frozen);
        QCOMPARE(plot.LineObject("a")->dataSize(), size_t(frozen.size()));
        // The plotted values are a snapshot separate from the live ones: their last entry is still
        // 4, the last push before the pause, while the live history has reached 19.
        QCOMPARE(s->plottedValues.last(), 4.0);

        // mouse zoom while paused is undone by play
        plot.setAxisScale(QwtPlot::xBottom, -3, -1);
        plot.playPauseButton->click();
        QVERIFY(plot.playing);
        QCOMPARE(iconImage(plot.playPauseButton), pauseIcon);
        QVERIFY(!plot.magnifier->isEnabled() && !plot.panner->isEnabled());
        QCOMPARE(plot.axisInterval(QwtPlot::xBottom).minValue(), -10.0);
        QCOMPARE(plot.axisInterval(QwtPlot::xBottom).maxValue(), 0.0);
        push(plot, "a", 20);
        QCOMPARE(s->visiblePoints.first(), QPointF(0, 20));
        // The first push after play draws the full live history, including the values that arrived
        // during the pause.
        QCOMPARE(s->visiblePoints.size(), 12);
    }

    // Factor 2 makes the scaled label differ from the plain one: 30 is also shown as 60.
    void clickMarksTheNearestPointAndFollowsIt()
    {
        Plot plot(-10, 0, 2.0);
        plot.resize(600, 400);
        plot.show();
        QVERIFY(QTest::qWaitForWindowExposed(&plot));
        plot.insert("a", "red", Plot::Value);
        plot.insert("b", "blue", Plot::Value);
        const QVector<double> a{10, 20, 30, 40, 50};
        for (double v : a) {
            // Moved once for both series, so a and b have points at the same ages. At age -2 they
            // are 30 and 70, far enough apart for the click to choose a.
            advance(1.0);
            plot.PushValue("a", v);
            plot.PushValue("b", 100 - v);
        }
        clickAt(plot, -2, 30);
        QCOMPARE(plot.markedSeries, plot.series.value("a"));
        QCOMPARE(plot.markedIndex, 2);
        QVERIFY(plot.valueMarker->plot() && plot.scaledValueMarker->plot() && plot.timeMarker->plot());
        QCOMPARE(plot.valueMarker->yValue(), 30.0);
        QCOMPARE(plot.valueMarker->label().text(), QString("30"));
        QCOMPARE(plot.scaledValueMarker->label().text(), QString("60"));
        QCOMPARE(plot.timeMarker->xValue(), -2.0);
        QCOMPARE(plot.timeMarker->label().text(), QString("-2"));

        // the mark stays on its value while it slides left ...
        for (int i = 0; i < 8; ++i) {
            advance(1.0);
            plot.PushValue("b", 0);
            plot.PushValue("a", 0);
        }
        QCOMPARE(plot.valueMarker->yValue(), 30.0);
        QCOMPARE(plot.timeMarker->xValue(), -10.0);
        QVERIFY(plot.valueMarker->plot());
        // ... and goes when the value leaves the window
        advance(1.0);
        plot.PushValue("a", 0);
        QVERIFY(!plot.valueMarker->plot() && !plot.scaledValueMarker->plot() && !plot.timeMarker->plot());
    }

    // A click during a pause refers to the frozen picture, while the history behind it moves on.
    // The mark must land on the value that the user sees and stay with it after play.
    void pausedClickIsKeptAfterResuming()
    {
        Plot plot(-10, 0, 1.0);
        plot.resize(600, 400);
        plot.show();
        QVERIFY(QTest::qWaitForWindowExposed(&plot));
        plot.insert("a", "red", Plot::Value);
        for (int v = 1; v <= 5; ++v)
            push(plot, "a", v * 10);   // 10 at -4 ... 50 at 0
        plot.playPauseButton->click();
        push(plot, "a", 60);
        push(plot, "a", 70);
        clickAt(plot, -3, 20);          // the frozen picture's point 20
        // Counted from the newest point of the frozen picture: 50, 40, 30 and then 20 at index 3.
        // In the live history two newer values already lie in front of it.
        QCOMPARE(plot.markedIndex, 3);
        QCOMPARE(plot.valueMarker->yValue(), 20.0);
        // The age is the one in the frozen picture, although two more seconds have passed on the
        // clock.
        QCOMPARE(plot.timeMarker->xValue(), -3.0);
        QVERIFY(plot.valueMarker->plot());

        plot.playPauseButton->click();
        push(plot, "a", 80);
        // 20 was pushed 6 s before 80
        QCOMPARE(plot.valueMarker->yValue(), 20.0);
        QCOMPARE(plot.timeMarker->xValue(), -6.0);

        // zooming while paused does not shift the mark onto another value
        plot.playPauseButton->click();
        // Arrives during the pause, so the frozen picture still has 80 at 0 and 70 at -1, while in
        // the live history 70 is at -2. Redrawing for the zoom must not bring the live ages in.
        push(plot, "a", 90);
        plot.zoomInButton->click();
        plot.zoomOutButton->click();
        clickAt(plot, -1, 70);          // frozen picture: 70 at -1
        QCOMPARE(plot.valueMarker->yValue(), 70.0);
        plot.playPauseButton->click();
        push(plot, "a", 100);
        QCOMPARE(plot.valueMarker->yValue(), 70.0);
        // After 70 came 80, 90 and 100, one second apart, so its age is now -3.
        QCOMPARE(plot.timeMarker->xValue(), -3.0);
    }

    // The series exists but has never had a value, so there is no nearest point to take.
    void clickWithoutPointsMarksNothing()
    {
        Plot plot(-10, 0, 1.0);
        plot.resize(400, 300);
        plot.show();
        QVERIFY(QTest::qWaitForWindowExposed(&plot));
        plot.insert("a", "red", Plot::Value);
        clickAt(plot, -5, 0);
        QVERIFY(!plot.markedSeries);
        QVERIFY(!plot.valueMarker->plot());
    }

    void cleanRemovesTheCurveForGood()
    {
        Plot plot(-10, 0, 1.0);
        plot.resize(400, 300);
        plot.show();
        QVERIFY(QTest::qWaitForWindowExposed(&plot));
        // Taken before the first insert, since the plot may own curves of its own.
        const int baseline = curveCount(plot);
        // Many rounds, so that anything left behind by a single clean() adds up and shows in the
        // counts.
        for (int round = 0; round < 200; ++round) {
            plot.insert("a", "red", Plot::Value);
            push(plot, "a", round);
            push(plot, "a", round + 1);
            if (round == 0) {
                // The newest point of this round, value 1 at age 0. Marking it makes sure that
                // clean() also drops a mark on the series it removes.
                clickAt(plot, 0, 1);
                QCOMPARE(plot.markedSeries, plot.series.value("a"));
            }
            plot.clean("a");
        }
        QCOMPARE(curveCount(plot), baseline);
        // Nor do their legend entries stay behind.
        QVERIFY(plot.LegendItem()->plotItems().isEmpty());
        QVERIFY(!plot.contains("a"));
        QVERIFY(!plot.LineObject("a"));
        QVERIFY(!plot.markedSeries);
        QVERIFY(!plot.valueMarker->plot());
        // Replots requested earlier are delivered here, so one that still refers to a removed
        // curve would fail inside this test.
        QCoreApplication::processEvents(); // the queued replots find a live canvas

        // An unknown name is reported and otherwise ignored. ignoreMessage() also makes the test
        // fail if the expected text does not appear.
        QTest::ignoreMessage(QtDebugMsg, "No Such Graph Object Exists");
        plot.clean("never");
        QTest::ignoreMessage(QtDebugMsg, "No Such Graph x Object Exists");
        plot.PushValue("x", 1);
    }

    // The lowest label of the value axis sits on the canvas's bottom edge with
    // its comma hanging lowest: cut short, "1,000" would read "1.000". Every
    // label of the axis, descender included, lies inside its scale widget, and
    // that inside the plot.
    void valueAxisLabelsAreWhole_data()
    {
        // The last value is repeated so that the lagging span already covers the full range when
        // the labels are checked.
        QTest::addColumn<QVector<double>>("values");
        QTest::addColumn<QString>("lowest");
        QTest::newRow("1,000") << QVector<double>{1000, 3000, 3000} << "1,000";
        QTest::newRow("200,000") << QVector<double>{200000, 1000000, 1000000} << "200,000";
        QTest::newRow("0") << QVector<double>{0, 100, 100} << "0";
    }
    void valueAxisLabelsAreWhole()
    {
        QFETCH(QVector<double>, values);
        QFETCH(QString, lowest);
        Plot plot(-10, 0, 1.0);
        plot.resize(560, 220);
        plot.show();
        QVERIFY(QTest::qWaitForWindowExposed(&plot));
        plot.insert("a", "red", Plot::Value);
        for (double v : values)
            push(plot, "a", v);
        // The axis widget gets its final geometry only when the pending layout events have been
        // handled.
        QApplication::processEvents();

        const QwtScaleWidget* axis = plot.axisWidget(QwtPlot::yLeft);
        const QwtScaleDraw* draw = axis->scaleDraw();
        const QList<double> ticks = draw->scaleDiv().ticks(QwtScaleDiv::MajorTick);
        QVERIFY(!ticks.isEmpty());
        // Checks that the lowest tick really carries the expected label; with another label the
        // case meant to be covered would be missed.
        QCOMPARE(draw->label(ticks.first()).text(), lowest);
        // Two separate containments: the axis widget inside the plot here, in plot coordinates,
        // and each label inside the axis widget below, in that widget's own coordinates.
        QVERIFY(plot.rect().contains(axis->geometry()));
        const int descent = QFontMetrics(axis->font()).descent();
        for (double tick : ticks) {
            // Qwt's label box ends at the baseline: the comma hangs below it.
            const QRect label = draw->boundingLabelRect(axis->font(), tick).adjusted(0, 0, 0, descent);
            QVERIFY2(axis->rect().contains(label),
                     qPrintable(QString("label %1 at %2,%3 %4x%5 outside the axis 0,0 %6x%7")
                                    .arg(draw->label(tick).text()).arg(label.x()).arg(label.y())
                                    .arg(label.width()).arg(label.height()).arg(axis->width())
                                    .arg(axis->height())));
        }
    }

    // A second insert under a held name does nothing: the stored value stays, no second series
    // appears and the new colour is ignored.
    void insertingAHeldNameKeepsItsHistory()
    {
        Plot plot(-10, 0, 1.0);
        plot.insert("a", "red", Plot::Value);
        push(plot, "a", 1);
        plot.insert("a", "blue", Plot::Value);
        QCOMPARE(plot.series.size(), 1);
        QCOMPARE(plot.series.value("a")->values.size(), 1);
        QCOMPARE(plot.LineObject("a")->pen().color(), QColor("red"));
    }
};

// The plots are widgets and need the application object that this macro creates. The moc code is
// included below because the class is declared in this source file.
QTEST_MAIN(TestPlot)
#include "tst_plot.moc"
