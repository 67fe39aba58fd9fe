// Strip chart of named series against time: the newest value of every series
// sits at time 0, older ones slide to the left.
#pragma once

#include <QHash>
#include <QString>

#include <qwt_plot.h>
#include <qwt_plot_picker.h>
#include <qwt_text.h>

class LinePlotItem;
class QEvent;
class QResizeEvent;
class QToolButton;
class QwtPlotCanvas;
class QwtPlotCurve;
class QwtPlotGrid;
class QwtPlotLegendItem;
class QwtPlotMagnifier;
class QwtPlotMarker;
class QwtPlotPanner;

// Follows the mouse over the canvas without showing any text.
class CustomPlotPicker : public QwtPlotPicker
{
public:
    using QwtPlotPicker::QwtPlotPicker;
    QwtText trackerTextF(const QPointF& pos) const override;
};

class Plot : public QwtPlot
{
    Q_OBJECT
public:
    // 0: rates (each pushed amount per second since the previous push); other: the values.
    enum PlotType { Rate = 0, Value = 1 };

    Plot(int xMin, int xMax, double factor, QWidget* parent = nullptr);
    ~Plot() override;

    void insert(QString name, QString colour, Plot::PlotType type);
    void insert(QString name, QString colour, int type) { insert(name, colour, type == 0 ? Rate : Value); }
    void clean(QString name);
    bool contains(QString name) const { return series.contains(name); }
    void PushValue(QString name, double value);
    QwtPlotCurve* LineObject(QString name) const;
    QwtPlotGrid* Grid() const { return grid; }
    QwtPlotLegendItem* LegendItem() const { return legendItem; }
    QSize sizeHint() const override;

    QHash<QString, LinePlotItem*> series;
    int xMin;
    int xMax;
    int xStart;
    QwtPlotCanvas* canvas = nullptr;
    QwtPlotGrid* grid = nullptr;
    QwtPlotLegendItem* legendItem = nullptr;
    QwtPlotMagnifier* magnifier = nullptr;
    QwtPlotPanner* panner = nullptr;
    CustomPlotPicker* picker = nullptr;
    QwtPlotMarker* valueMarker = nullptr;
    QwtPlotMarker* scaledValueMarker = nullptr;
    QwtPlotMarker* timeMarker = nullptr;
    LinePlotItem* markedSeries = nullptr;
    int markedIndex = 0;
    double factor;
    QToolButton* zoomInButton = nullptr;
    QToolButton* zoomOutButton = nullptr;
    QToolButton* playPauseButton = nullptr;
    bool playing = true;
    QwtPlotCurve* spanCurve = nullptr;

private slots:
    void syncScales();
    void on_btnZoomMinPlus_click();
    void on_btnZoomMinMinus_click();
    void on_Play_Pause_click();
    void OnCanvasClick();
    bool eventFilter(QObject* obj, QEvent* event) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    QSize emptyHint; // the hint of the plot before any data

    void alignScales();
    void ScaleImprovement();
    void Nearest_PointFinder(double x, double y);
    void updateMarker();
    void refresh();
    void detachMarkers();
    // The time axis from xStart to xMax, with the series redrawn for it.
    void showTimeSpan();
};
