// One series of the live plot: its values, their ages and the curve that draws them.
#pragma once

#include <QPointF>
#include <QString>
#include <QVector>

#include <qwt_plot_curve.h>

#include <functional>

class QwtPlot;
class QWidget;

// Stopwatch on a monotonic millisecond clock. The source can be replaced
// (tests and benchmarks drive time themselves); an empty source restores
// the monotonic clock.
class PlotClock
{
public:
    using Source = std::function<qint64()>;
    static void setSource(Source source);
    static qint64 now();

    void start() { started = now(); }
    qint64 elapsed() const { return now() - started; }
    // Milliseconds since the last start; starts again.
    qint64 restart();

private:
    qint64 started = 0;
};

class LinePlotItem : public QwtPlotCurve
{
public:
    LinePlotItem(QWidget* plot, QString name, QString colour, int xMin, int type);
    ~LinePlotItem() override;

    void PushValue(double value);
    void update_samples();
    void PlotItemClear();
    QVector<QPointF> getVisiblePoints() const { return visiblePoints; }
    void plotPlay(bool play) { playing = play; }
    QwtPlotCurve* PlotLineObject() const { return curve; }

    QVector<double> values;        // oldest first
    QVector<double> times;         // age in seconds: 0 newest, negative older
    QVector<double> plottedValues; // copies taken at every push while live
    QVector<double> plottedTimes;
    QVector<bool> markFlags;
    int pushCount = 0;             // pushes not yet in the plotted copies
    bool hasData = false;
    QwtPlotCurve* curve = nullptr;
    PlotClock clock;
    int xMin;
    int type;
    QwtPlot* plot;
    QVector<QPointF> visiblePoints; // newest first: (time, value)
    bool playing = true;
};
