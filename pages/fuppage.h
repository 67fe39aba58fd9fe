// Page of the folder FUP: one FUPPageItem per flash interface.
#pragma once

#include "itemlistpage.h"

class Ui_FUPPage : public ItemListForm
{
public:
    Ui_FUPPage() : ItemListForm("FUPPage", "verticalLayout_2") {}
};

class FUPPage : public ItemListPage
{
    Q_OBJECT
public:
    explicit FUPPage(QWidget* parent = nullptr);

protected:
    QWidget* createItem(QTreeWidgetItem* row) override;
};
