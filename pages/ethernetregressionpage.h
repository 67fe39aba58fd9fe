// Page of the folder ETHERNET_REGRESSION: one regression table per top-level
// tree row, read from the package file that column 5 of the row names.
#pragma once

#include "itemlistpage.h"

#include <QHash>
#include <QString>

class ethernetregressionpageitem;

class Ui_ethernetregressionpage : public ItemListForm
{
public:
    Ui_ethernetregressionpage()
        : ItemListForm("ethernetregressionpage")
    {
    }
};

class ethernetregressionpage : public ItemListPage
{
    Q_OBJECT
public:
    ethernetregressionpage(QHash<QString, QString>* AllFileData, QWidget* parent = nullptr);

    ethernetregressionpageitem* item(int i) const;

    QHash<QString, QString>* AllFileData; // the package file table, not owned

protected:
    QWidget* createItem(QTreeWidgetItem* row) override;
};
