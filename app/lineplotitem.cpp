#include "lineplotitem.h"

#include <QColor>
#include <QElapsedTimer>
#include <QPen>

#include <qwt_interval.h>
#include <qwt_plot.h>
#include <qwt_text.h>

namespace {

PlotClock::Source& clockSource()
{
    static PlotClock::Source source;
    return source;
}

qint64 monotonicMs()
{
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer.elapsed();
}

} // namespace

void PlotClock::setSource(Source source)
{
    clockSource() = std::move(source);
}

qint64 PlotClock::now()
{
    const Source& source = clockSource();
    return source ? source() : monotonicMs();
}

qint64 PlotClock::restart()
{
    const qint64 t = now();
    const qint64 dt = t - started;
    started = t;
    return dt;
}

LinePlotItem::LinePlotItem(QWidget* plotWidget, QString name, QString colour, int xMin, int type)
    : QwtPlotCurve(QwtText())
    , xMin(xMin)
    , type(type)
    , plot(qobject_cast<QwtPlot*>(plotWidget))
{
    curve = new QwtPlotCurve(name);
    curve->setRenderHint(QwtPlotItem::RenderAntialiased, true);
    curve->setItemAttribute(QwtPlotItem::Legend, true);
    curve->setPen(QColor(colour), 2.0, Qt::DotLine);
    if (plot)
        curve->attach(plot);
    clock.start();
}

LinePlotItem::~LinePlotItem()
{
    curve->detach();
    delete curve;
}

void LinePlotItem::PushValue(double value)
{
    hasData = true;
    const double dt = clock.restart() / 1000.0;
    for (double& t : times)
        t -= dt;
    // A rate series over a zero interval would divide by zero; count it as 0.
    values.append(type == 0 ? (dt > 0 ? value / dt : 0.0) : value);
    times.append(0.0);
    markFlags.append(false);

    // Keep exactly one value older than xMin, so the curve reaches the left edge.
    for (int i = times.size() - 1; i >= 1; --i) {
        if (times[i] < xMin) {
            times.remove(0, i);
            values.remove(0, i);
            markFlags.remove(0, i);
            break;
        }
    }

    // pushCount counts the pushes since the plotted copies were taken, so that
    // a click on the frozen picture flags the right value; a zoom while paused
    // redraws the same copies and therefore does not reset it.
    if (playing) {
        plottedTimes = times;
        plottedValues = values;
        pushCount = 0;
    } else {
        ++pushCount;
    }
}

void LinePlotItem::update_samples()
{
    QVector<QPointF> points;
    const QwtInterval range = plot ? plot->axisInterval(QwtPlot::xBottom) : QwtInterval();
    for (int i = plottedTimes.size() - 1; i >= 0; --i) {
        const double t = plottedTimes[i];
        points.append(QPointF(t, plottedValues[i]));
        if (t < range.minValue() || t > range.maxValue())
            break;
    }
    visiblePoints = points;
    curve->setSamples(visiblePoints);
}

void LinePlotItem::PlotItemClear()
{
    hasData = false;
    values.clear();
    times.clear();
    markFlags.clear();
    plottedTimes.clear();
    plottedValues.clear();
    visiblePoints.clear();
    curve->setSamples(QVector<QPointF>());
    curve->setTitle(QwtText());
    curve->setItemAttribute(QwtPlotItem::Legend, false);
    // Qwt keeps the legend entry of an item whose Legend attribute went off, also
    // after the item is deleted: have the plot drop it now.
    if (QwtPlot* owner = curve->plot())
        owner->updateLegend(curve);
}
