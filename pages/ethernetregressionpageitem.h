// Item of the Ethernet regression page: one regression test file of the package
// as an editable table, with the numeric values of each row kept in nine lists.
#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QWidget>

class QTableWidgetItem;

namespace Ui {
class ethernetregressionpageitem;
}

class ethernetregressionpageitem : public QWidget
{
    Q_OBJECT
public:
    explicit ethernetregressionpageitem(QWidget* parent = nullptr);
    ~ethernetregressionpageitem() override;

    void set_heading(QString name);

    Ui::ethernetregressionpageitem* ui;
    QList<unsigned int> testDurationList;
    QList<int> waitCyclesLowList;
    QList<int> waitCyclesHighList;
    QList<int> waitCyclesIncList;
    QList<int> waitCyclesModeList;
    QList<int> payloadLowList;
    QList<int> payloadHighList;
    QList<int> payloadIncList;
    QList<int> payloadModeList;

    // Table columns.
    enum Column { LoopbackColumn = 1, PayloadModeColumn = 2, PayloadLengthColumn = 3, WaitCyclesColumn = 4,
                  TestDurationColumn = 5, ColumnCount = 6 };

public slots:
    void createTable(QString filename = QString(), QHash<QString, QString>* AllFileData = nullptr);

private slots:
    void loopBackModeChanged(QObject* object);
    void payLoadModeChanged(QObject* object);
    void on_loadTestButton_clicked();
    void on_saveTestButton_clicked();
    void on_mainRegressionTable_cellChanged(int row, int column);

private:
    void validatePayloadLength(int row);
    void validateWaitCycles(int row);
    void validateTestDuration(int row);
    QString validateNumberInRange(int value, int low, int high, bool* ok, QString fieldName, QString oldText);
    QString validateIncrementInRange(int inc, int low, int high, bool* ok, QString fieldName, QString oldText);
    // The user's new text; a null text when the dialog was cancelled.
    QString showFileDialogAndGetNewText(QString labelText, QString oldText);

    // The payload length and wait cycles checks differ only in these.
    struct RangeColumn;
    void validateRange(int row, const RangeColumn& column);
    // Writes a dialog's answer into the cell, which validates it again; a cancelled
    // dialog restores the cell's last accepted text instead.
    void writeAnswer(int row, int column, const QString& answer);
    void acceptText(int row, int column);
    // The row of the table item tied to a combo box (-1 when it is in no table).
    static int tiedRow(QObject* object);
};
