// Page of the folder I2C: one I2CPageItem per interface.
#pragma once

#include "itemlistpage.h"

class Ui_I2CPage : public ItemListForm
{
public:
    Ui_I2CPage() : ItemListForm("I2CPage") {}
};

class I2CPage : public ItemListPage
{
    Q_OBJECT
public:
    explicit I2CPage(QWidget* parent = nullptr);

protected:
    QWidget* createItem(QTreeWidgetItem* row) override;
};
