/*
 * Writes and reads registers over one I2C interface. Both button slots check the texts, pass them
 * on as strings to flI2C, and a read puts the answer into the data edit. A Message thrown on the
 * way ends the slot at once and skips the remaining steps.
 */
#include "i2cpageitem.h"

#include "ui_i2cpageitem.h"

#include "FpgaLibsCore.h"
#include "FpgaLibsI2C.h"

#include <QPointer>

using namespace FpgaLibs;

namespace {
// After any leading zeros at most two digits count: 7F and 007F match, but 80 does not, since its
// first digit is above 7.
const FieldCheck deviceAddressCheck{"^0*[0-7]?[0-9A-F]$",
                                    "Device Address is not a valid hex number between 0 and 7F"};
// The star lets an empty text pass, while the plus in the data pattern below demands a digit.
const FieldCheck registerAddressCheck{"^[0-9A-F]*$", "Register Address is not a valid hex number"};
const FieldCheck registerDataCheck{"^[0-9A-F]+$", "Register Data is not a valid non-empty hex number"};
// The alternatives cover 1-9, 10-99, 100-199, 200-249 and 250-255, so 007 passes while 0 and 256
// fail.
const FieldCheck byteCountCheck{"^0*([1-9]|[1-9][0-9]|1[0-9][0-9]|2[0-4][0-9]|25[0-5])$",
                                "Register Byte Count is not a valid decimal number between 1 and 255"};
} // namespace

I2CPageItem::I2CPageItem(QWidget* parent)
    : BusPageItem(parent)
    , ui(new Ui::I2CPageItem)
{
    ui->setupUi(this);
    watch(ui->heading_label, {{ui->dev_addr_text, QStringLiteral("0-7F (HEX)")},
                              {ui->reg_rdata_bcnt_text, QStringLiteral("1-255 (DEC)")},
                              {ui->reg_addr_text, QStringLiteral("... (HEX)")},
                              {ui->reg_data_text, QStringLiteral("0-... (HEX)")}});
}

I2CPageItem::~I2CPageItem()
{
    delete ui;
}

void I2CPageItem::on_write_button_clicked()
{
    const QPointer<QWidget> self(this);
    try {
        // An empty register address is allowed: its hint must not be taken for one.
        focusIn(ui->reg_addr_text);
        check(ui->dev_addr_text, deviceAddressCheck);
        check(ui->reg_addr_text, registerAddressCheck);
        check(ui->reg_data_text, registerDataCheck);
        if (!flI2C)
            return;
        flI2C->write(interface_name, ui->dev_addr_text->text(), ui->reg_addr_text->text(),
                     ui->reg_data_text->text());
        if (!self)
            return;
        focusOut(ui->reg_addr_text);
    } catch (const Message&) {
    }
}

void I2CPageItem::on_read_button_clicked()
{
    const QPointer<QWidget> self(this);
    try {
        focusIn(ui->reg_addr_text);
        check(ui->dev_addr_text, deviceAddressCheck);
        check(ui->reg_addr_text, registerAddressCheck);
        check(ui->reg_rdata_bcnt_text, byteCountCheck);
        if (!flI2C)
            return;
        const QString data = flI2C->read(interface_name, ui->dev_addr_text->text(),
                                         ui->reg_addr_text->text(), ui->reg_rdata_bcnt_text->text());
        // The form may have been destroyed during the library call, so self is tested before ui is
        // used again.
        if (!self)
            return;
        focusIn(ui->reg_data_text);
        ui->reg_data_text->setText(data);
        focusOut(ui->reg_addr_text);
    } catch (const Message&) {
    }
}
