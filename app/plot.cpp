/*
 * Draws named series on a Qwt plot whose bottom axis runs from xStart to xMax. A value enters
 * through PushValue(), is stored in the series' LinePlotItem and, while playing, is turned into
 * curve samples, followed by the marker update and a refresh. While paused, values are still
 * stored but not drawn, and the mouse can zoom and pan instead. A click on the canvas picks the
 * nearest visible point, which markedSeries and markedIndex keep for later marker updates.
 */
#include "plot.h"

#include "lineplotitem.h"

#include <QDebug>
#include <QEvent>
#include <QIcon>
#include <QResizeEvent>
#include <QToolButton>

#include <qwt_interval.h>
#include <qwt_plot_canvas.h>
#include <qwt_plot_curve.h>
#include <qwt_plot_grid.h>
#include <qwt_plot_layout.h>
#include <qwt_plot_legenditem.h>
#include <qwt_plot_magnifier.h>
#include <qwt_plot_marker.h>
#include <qwt_plot_panner.h>
#include <qwt_scale_draw.h>
#include <qwt_scale_map.h>
#include <qwt_scale_widget.h>

#include <cmath>

// The icons live in a static library: make sure the linker keeps them.
static void initPlotResources()
{
    Q_INIT_RESOURCE(plot);
}

QwtText CustomPlotPicker::trackerTextF(const QPointF&) const
{
    return QwtText();
}

Plot::Plot(int xMin, int xMax, double factor, QWidget* parent)
    : QwtPlot(parent)
    , xMin(xMin)
    , xMax(xMax)
    , xStart(xMin)
    , factor(factor)
{
    initPlotResources();
    alignScales();

    canvas = new QwtPlotCanvas();
    canvas->setFrameStyle(QFrame::Box | QFrame::Plain);
    canvas->setLineWidth(1);
    canvas->setPalette(QPalette(Qt::white));
    setCanvas(canvas);
    // Mouse presses go to the canvas and not to the plot, so the plot filters them; eventFilter()
    // turns them into point picking.
    canvas->installEventFilter(this);

    setAxisScale(QwtPlot::xBottom, xMin, xMax);
    setAxisTitle(QwtPlot::xBottom, QStringLiteral("Time (Sec)"));
    setAxisTitle(QwtPlot::yLeft, QStringLiteral("Value"));

    grid = new QwtPlotGrid();
    grid->setPen(Qt::black, 0.3, Qt::DashLine);
    grid->attach(this);

    legendItem = new QwtPlotLegendItem();
    legendItem->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    legendItem->setMaxColumns(10);
    legendItem->attach(this);

    zoomInButton = new QToolButton(this);
    zoomInButton->setText(QStringLiteral("+"));
    zoomInButton->resize(20, 20);
    connect(zoomInButton, &QToolButton::clicked, this, &Plot::on_btnZoomMinPlus_click);
    zoomOutButton = new QToolButton(this);
    zoomOutButton->setText(QStringLiteral("-"));
    zoomOutButton->resize(20, 20);
    connect(zoomOutButton, &QToolButton::clicked, this, &Plot::on_btnZoomMinMinus_click);

    magnifier = new QwtPlotMagnifier(canvas);
    magnifier->setEnabled(false);
    panner = new QwtPlotPanner(canvas);
    panner->setEnabled(false);

    playPauseButton = new QToolButton(this);
    playPauseButton->setToolButtonStyle(Qt::ToolButtonIconOnly);
    playPauseButton->setIcon(QIcon(QStringLiteral("://images/Pause.png")));
    playPauseButton->resize(20, 20);
    connect(playPauseButton, &QToolButton::clicked, this, &Plot::on_Play_Pause_click);

    picker = new CustomPlotPicker(canvas);
    picker->setTrackerMode(QwtPicker::AlwaysOn);

    // The markers are made without attaching them; updateMarker() does that once there is a point
    // to mark.
    auto makeMarker = [](Qt::Alignment align, QwtPlotMarker::LineStyle style) {
        auto* marker = new QwtPlotMarker(QString());
        marker->setLinePen(Qt::black, 1.0, Qt::SolidLine);
        marker->setLabelAlignment(align);
        marker->setLineStyle(style);
        return marker;
    };
    valueMarker = makeMarker(Qt::AlignTop | Qt::AlignLeft, QwtPlotMarker::HLine);
    scaledValueMarker = makeMarker(Qt::AlignTop | Qt::AlignRight, QwtPlotMarker::HLine);
    timeMarker = makeMarker(Qt::AlignBottom | Qt::AlignLeft, QwtPlotMarker::VLine);
    timeMarker->setLabelOrientation(Qt::Vertical);

    // Invisible on the white canvas; only keeps a minimum span of the value axis
    // (and takes no empty entry in the legend).
    spanCurve = new QwtPlotCurve();
    spanCurve->setPen(QColor("white"), 0, Qt::DotLine);
    spanCurve->setItemAttribute(QwtPlotItem::Legend, false);
    spanCurve->attach(this);

    updateAxes();
    emptyHint = QwtPlot::sizeHint();
}

// Qwt asks 40 pixels per scale step, so its hint follows the data and every
// refresh would resize the plot and move whatever sits below it. Keep the
// hint of the empty plot.
QSize Plot::sizeHint() const
{
    return emptyHint;
}

// The series go first, while the plot their curves belong to is still whole. A marker may be
// detached at this point, and QwtPlot deletes just attached items, so the markers are freed by
// hand.
Plot::~Plot()
{
    qDeleteAll(series);
    series.clear();
    for (QwtPlotMarker* marker : {valueMarker, scaledValueMarker, timeMarker}) {
        marker->detach();
        delete marker;
    }
}

// Brings picture and layout in line after new samples or a new axis range. updateGeometry() makes
// a surrounding layout ask for the hint again, which stays the same because sizeHint() returns the
// stored one.
void Plot::refresh()
{
    replot();
    updateAxes();
    updateGeometry();
    updateLayout();
    updateCanvasMargins();
}

void Plot::detachMarkers()
{
    valueMarker->detach();
    scaledValueMarker->detach();
    timeMarker->detach();
}

void Plot::alignScales()
{
    for (int axis = 0; axis < QwtPlot::axisCnt; ++axis) {
        if (QwtScaleWidget* widget = axisWidget(axis))
            widget->setMargin(0);
        if (QwtScaleDraw* draw = axisScaleDraw(axis))
            draw->enableComponent(QwtAbstractScaleDraw::Backbone, false);
    }
    // Qwt measures tick labels down to their baseline only. The lowest value
    // label sits on the canvas's bottom edge, and the widget ending there cut
    // off what hangs below the baseline: the comma of "1,000" read as a point.
    // Leave room for the descent below the value axes.
    for (int axis : {QwtPlot::yLeft, QwtPlot::yRight}) {
        QwtScaleWidget* widget = axisWidget(axis);
        const QFontMetrics metrics(widget->font());
        // With an ascent of 12 and a descent of 3 this keeps 6 + 3 + 1 = 10 pixels free at the
        // lower end.
        widget->setMinBorderDist(0, (metrics.ascent() + 1) / 2 + metrics.descent() + 1);
    }
    plotLayout()->setAlignCanvasToScales(true);
}

void Plot::insert(QString name, QString colour, Plot::PlotType type)
{
    if (series.contains(name))
        return; // keep the series and its history
    series.insert(name, new LinePlotItem(this, name, colour, xMin, type == Rate ? 0 : 1));
    QMetaObject::invokeMethod(canvas, "replot", Qt::QueuedConnection);
}

// Order matters here: the item leaves the hash and markedSeries before it is deleted, as clicks
// and updateMarker() follow these pointers. The markers come off for whichever series is removed;
// if another one is marked, its next push while playing attaches them again.
void Plot::clean(QString name)
{
    LinePlotItem* item = series.value(name);
    if (!item) {
        qDebug() << "No Such Graph Object Exists";
        return;
    }
    item->PlotItemClear();
    series.remove(name);
    if (markedSeries == item)
        markedSeries = nullptr;
    delete item; // detaches and deletes its curve
    QMetaObject::invokeMethod(canvas, "replot", Qt::QueuedConnection);
    detachMarkers();
    updateAxes();
    updateGeometry();
    updateLayout();
    updateCanvasMargins();
    updateLegend();
}

QwtPlotCurve* Plot::LineObject(QString name) const
{
    LinePlotItem* item = series.value(name);
    return item ? item->curve : nullptr;
}

// Stores the value in both modes, but draws only while playing. The marker is moved between the
// new samples and the refresh, so both appear in the same repaint.
void Plot::PushValue(QString name, double value)
{
    LinePlotItem* item = series.value(name);
    if (!item) {
        qDebug().noquote() << (QStringLiteral("No Such Graph ") + name + QStringLiteral(" Object Exists"));
        return;
    }
    item->PushValue(value);
    ScaleImprovement();
    if (playing) {
        item->update_samples();
        if (item == markedSeries)
            updateMarker();
        refresh();
    }
}

// Gives the value axis a minimum span of 10 units of the scaled value, by placing a curve at the
// left edge. With factor 1 and points from 20 to 24 the centre is 22 and the curve runs from 17 to
// 27. With points from 0 to 30 it runs from 10 to 20 and gets a third point at 31, for some room
// above the highest value. factor divides here, so it must not be 0.
void Plot::ScaleImprovement()
{
    double top = 0;
    double bottom = 1e100;
    bool any = false;
    for (LinePlotItem* item : qAsConst(series)) {
        for (const QPointF& p : qAsConst(item->visiblePoints)) {
            top = std::max(top, p.y());
            bottom = std::min(bottom, p.y());
            any = true;
        }
    }
    if (!any) {
        // Nothing drawn yet (the first push): a centre taken from the start
        // values 0 and 1e100 would stretch the axis to 5e99, so keep no span.
        spanCurve->setSamples(QVector<QPointF>());
        return;
    }
    const double centre = (bottom + top) * 0.5;
    const double half = 5 / factor;
    const double x0 = axisInterval(QwtPlot::xBottom).minValue();
    QVector<QPointF> points{QPointF(x0, centre - half), QPointF(x0, centre + half)};
    if (top - bottom > 10 / factor)
        points.append(QPointF(x0, top + 1 / factor));
    spanCurve->setSamples(points);
}

void Plot::syncScales()
{
    const QwtInterval left = axisInterval(QwtPlot::yLeft);
    setAxisScale(QwtPlot::yRight, left.minValue() * factor, left.maxValue() * factor);
}

// The base filter has to run, as QwtPlot follows canvas resizes there, but its result is dropped:
// false lets the press travel on.
bool Plot::eventFilter(QObject* obj, QEvent* event)
{
    if (obj == canvas && event->type() == QEvent::MouseButtonPress)
        OnCanvasClick();
    QwtPlot::eventFilter(obj, event);
    return false;
}

void Plot::resizeEvent(QResizeEvent* e)
{
    QwtPlot::resizeEvent(e);
    // A width of 400 puts the 20 pixel wide buttons at 170, 190 and 210, side by side around the
    // middle.
    const int half = width() / 2;
    playPauseButton->move(half - 30, -1);
    zoomInButton->move(half - 10, -1);
    zoomOutButton->move(half + 10, -1);
    canvas->resize(width(), height());
    refresh();
}

void Plot::OnCanvasClick()
{
    const QPoint pos = picker->trackerPosition();
    Nearest_PointFinder(pos.x(), pos.y());
    updateMarker();
    refresh();
}

// Compares distances in pixels, so time and value weigh as they look on screen. On a tie the point
// met first wins; without points markedSeries becomes null.
void Plot::Nearest_PointFinder(double x, double y)
{
    double best = 1e100;
    LinePlotItem* bestSeries = nullptr;
    int bestIndex = 0;
    const QwtScaleMap xMap = canvasMap(QwtPlot::xBottom);
    const QwtScaleMap yMap = canvasMap(QwtPlot::yLeft);
    for (LinePlotItem* item : qAsConst(series)) {
        for (int i = 0; i < item->visiblePoints.size(); ++i) {
            const QPointF& p = item->visiblePoints[i];
            const double dx = xMap.transform(p.x()) - x;
            const double dy = yMap.transform(p.y()) - y;
            const double d = std::sqrt(dx * dx + dy * dy);
            if (d < best) {
                best = d;
                bestSeries = item;
                bestIndex = i;
            }
        }
    }
    markedSeries = bestSeries;
    markedIndex = bestIndex;
    if (markedSeries && markedSeries->hasData) {
        // The mark is kept as a flag counted from the end: among 100 flags, index 3 sets flag 96.
        // While paused pushCount is added, so with a pushCount of 2 it is flag 94. An index beyond
        // the flags sets none.
        QVector<bool>& flags = markedSeries->markFlags;
        flags.fill(false);
        int k = markedIndex;
        if (!playing)
            k += markedSeries->pushCount;
        if (k < flags.size())
            flags[flags.size() - 1 - k] = true;
    }
}

void Plot::updateMarker()
{
    if (!markedSeries || !markedSeries->hasData)
        return;
    double t = 0;
    double v = 0;
    // While playing, the flag and not markedIndex finds the point in times and values; once its
    // time lies left of the axis, the markers go. While paused, markedIndex is used directly on
    // visiblePoints.
    if (playing) {
        const int i = markedSeries->markFlags.indexOf(true);
        if (i < 0 || markedSeries->times[i] < axisInterval(QwtPlot::xBottom).minValue()) {
            detachMarkers();
            return;
        }
        t = markedSeries->times[i];
        v = markedSeries->values[i];
    } else {
        if (markedIndex >= markedSeries->visiblePoints.size())
            return;
        const QPointF& p = markedSeries->visiblePoints[markedIndex];
        t = p.x();
        v = p.y();
    }
    valueMarker->setYValue(v);
    valueMarker->setLabel(QwtText(QString::number(v, 'g', 6)));
    // Both value markers lie at the same height; this label shows the scaled value, so 2.5 with
    // factor 4 reads 10.
    scaledValueMarker->setYValue(v);
    scaledValueMarker->setLabel(QwtText(QString::number(v * factor, 'g', 6)));
    timeMarker->setXValue(t);
    timeMarker->setLabel(QwtText(QString::number(t, 'g', 6)));
    valueMarker->attach(this);
    scaledValueMarker->attach(this);
    timeMarker->attach(this);
}

void Plot::on_btnZoomMinPlus_click()
{
    // Keeps at least 5 units of time: with xMax 0 the last step goes from -10 to -5, and from -5
    // the test -1 < -5 fails.
    if (xStart + 4 < xMax - 5)
        xStart += 5;
    showTimeSpan();
}

void Plot::on_btnZoomMinMinus_click()
{
    // Stops at xMin: with xMin -60, -55 still goes to -60, while -57 stays.
    if (xStart - 4 > xMin)
        xStart -= 5;
    showTimeSpan();
}

void Plot::showTimeSpan()
{
    setAxisScale(QwtPlot::xBottom, xStart, xMax);
    // The axis interval only changes in updateAxes(): without it the points
    // would be cut at the old edge.
    updateAxes();
    for (LinePlotItem* item : qAsConst(series))
        item->update_samples();
    refresh();
}

// Pausing leaves the picture as it is and lets the mouse zoom and pan it. Those fix the axis
// scales, so resuming turns autoscaling back on for the value axes and sets the time axis from
// xStart again.
void Plot::on_Play_Pause_click()
{
    if (playing) {
        playPauseButton->setIcon(QIcon(QStringLiteral("://images/Play.png")));
        playing = false;
        magnifier->setEnabled(true);
        panner->setEnabled(true);
        for (LinePlotItem* item : qAsConst(series))
            item->plotPlay(false);
        return;
    }
    playPauseButton->setIcon(QIcon(QStringLiteral("://images/Pause.png")));
    playing = true;
    magnifier->setEnabled(false);
    panner->setEnabled(false);
    for (LinePlotItem* item : qAsConst(series))
        item->plotPlay(true);
    setAxisAutoScale(QwtPlot::yLeft, true);
    setAxisAutoScale(QwtPlot::yRight, true);
    setAxisScale(QwtPlot::xBottom, xStart, xMax);
    refresh();
}
