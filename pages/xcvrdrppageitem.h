// Form of one transceiver DRP interface: a write or a read of a DRP register
// of a quad through the XcvrDRP library object.
#pragma once

#include "buspageitem.h"

namespace Ui {
class XcvrDRPPageItem;
}

class XcvrDRPPageItem : public BusPageItem
{
    Q_OBJECT
public:
    explicit XcvrDRPPageItem(QWidget* parent = nullptr);
    ~XcvrDRPPageItem() override;

    Ui::XcvrDRPPageItem* ui;

private slots:
    void on_read_button_clicked();
    void on_write_button_clicked();
};
