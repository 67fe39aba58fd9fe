// Page of the folder MDIO: one MDIOPageItem per interface.
#pragma once

#include "itemlistpage.h"

class Ui_MDIOPage : public ItemListForm
{
public:
    Ui_MDIOPage() : ItemListForm("MDIOPage") {}
};

class MDIOPage : public ItemListPage
{
    Q_OBJECT
public:
    explicit MDIOPage(QWidget* parent = nullptr);

protected:
    QWidget* createItem(QTreeWidgetItem* row) override;
};
