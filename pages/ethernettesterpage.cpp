/*
 * Turns a tree row into a tester item: column 1 gives both heading and interface name, columns 2
 * to 6 go along unread.
 */
#include "ethernettesterpage.h"

#include "ethernettesterpageitem.h"

#include <QTreeWidgetItem>

EthernetTesterPage::EthernetTesterPage(QWidget* parent)
    : ItemListPage(new Ui_EthernetTesterPage, parent)
{
}

EthernetTesterPageItem* EthernetTesterPage::item(int i) const
{
    return ItemListPage::item<EthernetTesterPageItem>(i);
}

QWidget* EthernetTesterPage::createItem(QTreeWidgetItem* row)
{
    // Without a parent here, the item belongs to whoever receives it.
    auto* item = new EthernetTesterPageItem(nullptr);
    item->set_heading(row->text(1) + QStringLiteral(" Ethernet Tester"));
    item->create_intf(row->text(1), row->text(2), row->text(3), row->text(4), row->text(5), row->text(6));
    return item;
}
