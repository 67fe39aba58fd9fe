/*
 * Builds a flash form for a tree row through the shared interfaceItem helper.
 */
#include "fuppage.h"

#include "fuppageitem.h"

FUPPage::FUPPage(QWidget* parent)
    : ItemListPage(new Ui_FUPPage, parent)
{
}

QWidget* FUPPage::createItem(QTreeWidgetItem* row)
{
    return interfaceItem<FUPPageItem>(row, QStringLiteral(""));
}
