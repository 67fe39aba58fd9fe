// One monitoring list of the monitoring page: a table of registers (or formulas
// over registers) and a live plot of the selected rows, sampled every second.
#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QWidget>

class Plot;
class QTimer;

namespace Ui {
class monitoringpageitem;
}

class monitoringpageitem : public QWidget
{
    Q_OBJECT
public:
    explicit monitoringpageitem(QWidget* parent = nullptr);
    ~monitoringpageitem() override;

    void setHeading(QString text);
    void setPath(QString text);
    void createTable(QString filename, QHash<QString, QString>* table);
    void clearTableAndGraphItems();
    void readAllSelectedRegisters();
    // The formula's result as text; *number receives the value to plot.
    // *stopped tells whether it ran out of time and was aborted.
    QString parseFormulaAndCalculate(QString formula, double* number = nullptr,
                                     bool* stopped = nullptr);
    void parseFormulaAndInsertRemove(QString name, QString operation);

    bool rowsSelected = false;
    Ui::monitoringpageitem* form;
    QString path;
    QHash<QString, QString> plottedRegisters;
    QHash<QString, QString> registersToRead; // name -> "0x" + digits, or its initial text
    QHash<QString, int> readerCount;         // rows and formula references using each reading
    QList<QString> registerNames;
    QHash<QString, QString> formulaByName;
    Plot* plot;
    QTimer* timer;
    QList<QString> plotColours;
    bool skipNextTick = false;
    bool reportPortLoss = true;
    bool reportNoRegisterMap = true;
    bool packageHasRegisterMap = false; // its REGFILE folder, loaded or not
    QSet<QString> stoppedFormulas;      // rows whose formula ran out of time
    bool ticking = false;

private slots:
    void updateGraph();
    void on_registertable_itemSelectionChanged();

private:
    void updateGraphOnce();
    void addReader(const QString& name, const QString& initial);
    void dropReader(const QString& name);
    void showValue(const QString& name, const QString& text);
};
