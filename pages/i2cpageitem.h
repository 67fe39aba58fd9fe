// Form of one I2C interface: a write or a read through the I2C library object.
#pragma once

#include "buspageitem.h"

namespace Ui {
class I2CPageItem;
}

class I2CPageItem : public BusPageItem
{
    Q_OBJECT
public:
    explicit I2CPageItem(QWidget* parent = nullptr);
    ~I2CPageItem() override;

    Ui::I2CPageItem* ui;

private slots:
    void on_read_button_clicked();
    void on_write_button_clicked();
};
