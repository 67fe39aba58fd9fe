/*
 * Builds an MDIO form for a tree row through the shared interfaceItem helper.
 */
#include "mdiopage.h"

#include "mdiopageitem.h"

MDIOPage::MDIOPage(QWidget* parent)
    : ItemListPage(new Ui_MDIOPage, parent)
{
}

QWidget* MDIOPage::createItem(QTreeWidgetItem* row)
{
    return interfaceItem<MDIOPageItem>(row, QStringLiteral(" MDIO"));
}
