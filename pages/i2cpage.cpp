/*
 * Builds an I2C form for a tree row through the shared interfaceItem helper.
 */
#include "i2cpage.h"

#include "i2cpageitem.h"

I2CPage::I2CPage(QWidget* parent)
    : ItemListPage(new Ui_I2CPage, parent)
{
}

QWidget* I2CPage::createItem(QTreeWidgetItem* row)
{
    return interfaceItem<I2CPageItem>(row, QStringLiteral(" I2C"));
}
