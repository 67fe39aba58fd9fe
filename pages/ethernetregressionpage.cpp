/*
 * Builds one regression table item for a tree row, with the heading from column 1 and the file
 * from column 5.
 */
#include "ethernetregressionpage.h"

#include "ethernetregressionpageitem.h"

#include <QTreeWidgetItem>

ethernetregressionpage::ethernetregressionpage(QHash<QString, QString>* AllFileData, QWidget* parent)
    : ItemListPage(new Ui_ethernetregressionpage, parent)
    , AllFileData(AllFileData)
{
}

ethernetregressionpageitem* ethernetregressionpage::item(int i) const
{
    return ItemListPage::item<ethernetregressionpageitem>(i);
}

QWidget* ethernetregressionpage::createItem(QTreeWidgetItem* row)
{
    auto* item = new ethernetregressionpageitem(nullptr);
    item->set_heading(row->text(1) + QStringLiteral(" Regression"));
    // A row without a file gets a null name, for which createTable() sets up the headers and adds
    // no rows.
    const QString file = row->text(5);
    if (!file.isEmpty())
        item->createTable(QStringLiteral("ETHERNET_REGRESSION/") + file, AllFileData);
    else
        item->createTable(QString(), nullptr);
    return item;
}
