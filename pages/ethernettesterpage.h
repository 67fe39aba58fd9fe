// Page of the folder ETHERNET_TESTER: one tester item per top-level tree row.
#pragma once

#include "itemlistpage.h"

class EthernetTesterPageItem;

class Ui_EthernetTesterPage : public ItemListForm
{
public:
    Ui_EthernetTesterPage()
        : ItemListForm("EthernetTesterPage")
    {
    }
};

class EthernetTesterPage : public ItemListPage
{
    Q_OBJECT
public:
    explicit EthernetTesterPage(QWidget* parent = nullptr);

    EthernetTesterPageItem* item(int i) const;

protected:
    QWidget* createItem(QTreeWidgetItem* row) override;
};
