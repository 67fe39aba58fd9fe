// The register table: one row per bit field of the register block files that the
// leaves of the REGFILE tree name, header rows over shared register words, in-place
// editing of field values, and Write/Read/Poll of the selected rows.
#pragma once

#include "featurepage.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <vector>

class QTableWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace Ui {
class RegfilePage;
}

class RegfilePage : public FeaturePage
{
    Q_OBJECT
public:
    explicit RegfilePage(QHash<QString, QString>* table, QWidget* parent = nullptr);
    ~RegfilePage() override;

    void Tree_SelectionChanged(QTreeWidget* tree) override;
    void FeaturePage_Initializer(QTreeWidget* tree) override;

    // Shows or hides every active row by the filter state and rewrites the counts
    // of the header rows.
    void Search();

    void set_register_data_type(QString type) { register_data_type = type; }
    void set_RO_checked(bool on) { RO_checked = on; }
    void set_WO_checked(bool on) { WO_checked = on; }
    void set_RW_checked(bool on) { RW_checked = on; }
    void set_BitData_toggle_checked(bool on);
    void set_regAddressToSearch(QString text) { regAddressToSearch = text; }
    void set_regNameToSearch(QString text) { regNameToSearch = text; }

    // The form's table, for the main window and tests.
    QTableWidget* table() const;

private slots:
    void configureTable();
    void createTable(QString filename, QTreeWidgetItem* item);
    void createTableEntriesForEveryItemInList(QList<QTreeWidgetItem*> leafItems);
    void formatRegisterAddrInTable(QTableWidget* table);
    void setRowsHiddenStateOfEveryItemInList(QList<QTreeWidgetItem*> items, bool myState);
    void on_MainRegisterTable_cellDoubleClicked(int row, int column);
    void on_MainRegisterTable_cellChanged(int row, int column);
    void on_SelectAll_Button_clicked();
    void on_pushButton_clicked();
    void on_WriteData_Table_clicked();
    void on_ReadData_Table_clicked();
    void on_PollData_Table_clicked();
    void on_MainRegisterTable_itemSelectionChanged();
    void calculateAbsoluteAddressOfEveryItemInTree(QTreeWidgetItem* item);

private:
    struct PendingRow;

    // Data cell handling of an edit; interactive=false never opens a dialog.
    void handleDataCell(int row, bool interactive);
    void askForValue(int row, const QString& title, const QString& reason);
    void restoreLastKnown(int row);
    void colourByLastKnown(int row);
    bool isFieldRow(int row) const;
    bool hasValidBits(int row) const;
    int headerRowOf(int row) const;
    QString registerName(int row) const;
    // Shown rows of the selected name cells, ascending.
    QList<int> selectedShownRows() const;
    void selectFieldNameCells(bool editedOnly);
    void runAction(bool write);
    // Search; false when the address text was rejected and nothing changed.
    bool searchRows();
    void setRowShown(int row, bool shown);
    void syncSpans();

    Ui::RegfilePage* ui;
    QHash<QString, QString>* packageTable;

public:
    // Filter state, set by the filter panel. The lists below are read-only outside the page.
    QString register_data_type;
    bool RO_checked = false;
    bool WO_checked = false;
    bool RW_checked = false;
    bool BitData_toggle_checked = false;
    QString regAddressToSearch;
    QString regNameToSearch;

    // One entry per table row, in row order.
    QList<QString> regTypeList;
    QList<QString> regDataList;
    QList<QString> regPathList;
    QList<QString> rowStateList;
    QList<QString> bitHighList;
    QList<QString> bitLowList;

private:
    // Rows made by createTable, put into the table at once after the last leaf.
    QList<PendingRow>* pending = nullptr;
    QStringList buildNotices;
    // Enclosing tree rows' addresses of every row text of REGFILE/TREE.csv, nearest first,
    // gathered the way the register map gathers them.
    QHash<QString, QStringList> ancestorChains;
    QHash<QTreeWidgetItem*, QString> itemRowText;
    QHash<QTreeWidgetItem*, QStringList> itemChains;
    // What the search needs of each row, kept beside the table so that it reads no
    // item data: texts that never change after the build and the row's state.
    struct RowCache
    {
        QString address;
        QString name;            // field rows only
        int header = -1;         // header row of a field row in a group
        bool spanned = false;    // header row whose address cell spans its group
        bool isHeader = false;
        bool active = true;      // rowStateList entry is "ACTIVE_ROW"
        signed char type = -1;   // 0 "R/O", 1 "W/O", 2 "R/W", -1 other
        int shownCount = -1;     // header row: the count its name cell shows
    };
    std::vector<RowCache> rowCache;
};
