/*
 * Writes and reads registers over one MDIO interface under clause 22 or clause 45. The clause
 * buttons switch the register address edit on and off, checkAddresses tests the fields that both
 * operations share, and the button slots then hand the texts to flMDIO. No separate clause
 * argument is passed: the library gets an empty register address under clause 22.
 */
#include "mdiopageitem.h"

#include "ui_mdiopageitem.h"

#include "FpgaLibsCore.h"
#include "FpgaLibsMdio.h"

#include <QPointer>

using namespace FpgaLibs;

namespace {
// An optional 0 or 1 before the last digit sets the limit: 1F and 01F match, 20 does not.
const FieldCheck portAddressCheck{"^0*[0-1]?[0-9A-F]$",
                                  "Port Address is not a valid hex number between 0 and 1F"};
const FieldCheck deviceAddressCheck{"^0*[0-1]?[0-9A-F]$",
                                    "Device Address is not a valid hex number between 0 and 1F"};
} // namespace

MDIOPageItem::MDIOPageItem(QWidget* parent)
    : BusPageItem(parent)
    , ui(new Ui::MDIOPageItem)
{
    ui->setupUi(this);
    watch(ui->heading_label, {{ui->port_addr_text, QStringLiteral("0-1F (HEX)")},
                              {ui->dev_addr_text, QStringLiteral("0-1F (HEX)")},
                              {ui->reg_addr_text, QStringLiteral("0-FFFF (HEX)")},
                              {ui->reg_data_text, QStringLiteral("0-FFFF (HEX)")}});
}

MDIOPageItem::~MDIOPageItem()
{
    delete ui;
}

void MDIOPageItem::on_clause_sel_22_clicked()
{
    // Clause 22 has no register address: the empty text leaves out that step.
    ui->reg_addr_text->setEnabled(false);
    ui->reg_addr_text->setText(QString());
}

void MDIOPageItem::on_clause_sel_45_clicked()
{
    ui->reg_addr_text->setEnabled(true);
    // Clause 22 emptied the edit, so it is treated here as if the user had just left it.
    focusOut(ui->reg_addr_text);
}

void MDIOPageItem::checkAddresses()
{
    check(ui->port_addr_text, portAddressCheck);
    check(ui->dev_addr_text, deviceAddressCheck);
    if (ui->clause_sel_45->isChecked())
        check(ui->reg_addr_text, BusChecks::registerAddress16);
}

void MDIOPageItem::on_write_button_clicked()
{
    try {
        checkAddresses();
        check(ui->reg_data_text, BusChecks::registerData16);
        if (!flMDIO)
            return;
        flMDIO->write(interface_name, ui->port_addr_text->text(), ui->dev_addr_text->text(),
                      ui->reg_addr_text->text(), ui->reg_data_text->text());
    } catch (const Message&) {
    }
}

void MDIOPageItem::on_read_button_clicked()
{
    const QPointer<QWidget> self(this);
    try {
        checkAddresses();
        if (!flMDIO)
            return;
        const QString data = flMDIO->read(interface_name, ui->port_addr_text->text(),
                                          ui->dev_addr_text->text(), ui->reg_addr_text->text());
        // The form may be gone after the read. The write slot needs no such test, as it touches no
        // member after its call.
        if (!self)
            return;
        focusIn(ui->reg_data_text);
        ui->reg_data_text->setText(data);
    } catch (const Message&) {
    }
}
