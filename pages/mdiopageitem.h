// Form of one MDIO interface: a clause 22 or clause 45 write or read through
// the MDIO library object.
#pragma once

#include "buspageitem.h"

namespace Ui {
class MDIOPageItem;
}

class MDIOPageItem : public BusPageItem
{
    Q_OBJECT
public:
    explicit MDIOPageItem(QWidget* parent = nullptr);
    ~MDIOPageItem() override;

    Ui::MDIOPageItem* ui;

private slots:
    void on_read_button_clicked();
    void on_write_button_clicked();
    void on_clause_sel_22_clicked();
    void on_clause_sel_45_clicked();

private:
    // Port, device and (under clause 45) register address.
    void checkAddresses();
};
