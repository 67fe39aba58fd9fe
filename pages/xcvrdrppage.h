// Page of the folder XCVR_DRP: one XcvrDRPPageItem per interface.
#pragma once

#include "itemlistpage.h"

class Ui_XcvrDRPPage : public ItemListForm
{
public:
    Ui_XcvrDRPPage() : ItemListForm("XcvrDRPPage") {}
};

class XcvrDRPPage : public ItemListPage
{
    Q_OBJECT
public:
    explicit XcvrDRPPage(QWidget* parent = nullptr);

protected:
    QWidget* createItem(QTreeWidgetItem* row) override;
};
