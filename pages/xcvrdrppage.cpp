/*
 * Builds a transceiver DRP form for a tree row through the shared interfaceItem helper.
 */
#include "xcvrdrppage.h"

#include "xcvrdrppageitem.h"

XcvrDRPPage::XcvrDRPPage(QWidget* parent)
    : ItemListPage(new Ui_XcvrDRPPage, parent)
{
}

QWidget* XcvrDRPPage::createItem(QTreeWidgetItem* row)
{
    return interfaceItem<XcvrDRPPageItem>(row, QStringLiteral(" XCVR DRP"));
}
