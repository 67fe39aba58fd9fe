/*
 * Writes and reads DRP registers over one transceiver interface. The slots check the quad number,
 * the register address and, for a write, the data, in that order, before flXcvrDRP gets the texts.
 * A Message thrown on the way skips the remaining steps.
 */
#include "xcvrdrppageitem.h"

#include "ui_xcvrdrppageitem.h"

#include "FpgaLibsCore.h"
#include "FpgaLibsXcvrDrp.h"

#include <QPointer>

using namespace FpgaLibs;

namespace {
// Leading zeros pass, so 2 and 002 match while 3 and 10 fail.
const FieldCheck quadNumberCheck{"^0*[0-2]$", "Quad Number is not a valid decimal number between 0 and 2"};
} // namespace

XcvrDRPPageItem::XcvrDRPPageItem(QWidget* parent)
    : BusPageItem(parent)
    , ui(new Ui::XcvrDRPPageItem)
{
    ui->setupUi(this);
    watch(ui->heading_label, {{ui->quad_no_text, QStringLiteral("0-2 (HEX)")},
                              {ui->reg_addr_text, QStringLiteral("0-FFFF (HEX)")},
                              {ui->reg_data_text, QStringLiteral("0-FFFF (HEX)")}});
}

XcvrDRPPageItem::~XcvrDRPPageItem()
{
    delete ui;
}

void XcvrDRPPageItem::on_write_button_clicked()
{
    try {
        check(ui->quad_no_text, quadNumberCheck);
        check(ui->reg_addr_text, BusChecks::registerAddress16);
        check(ui->reg_data_text, BusChecks::registerData16);
        if (!flXcvrDRP)
            return;
        flXcvrDRP->write(interface_name, ui->quad_no_text->text(), ui->reg_addr_text->text(),
                         ui->reg_data_text->text());
    } catch (const Message&) {
    }
}

void XcvrDRPPageItem::on_read_button_clicked()
{
    const QPointer<QWidget> self(this);
    try {
        check(ui->quad_no_text, quadNumberCheck);
        check(ui->reg_addr_text, BusChecks::registerAddress16);
        if (!flXcvrDRP)
            return;
        const QString data =
            flXcvrDRP->read(interface_name, ui->quad_no_text->text(), ui->reg_addr_text->text());
        // The form may have been destroyed during the read, so self is tested before the data edit
        // is used.
        if (!self)
            return;
        focusIn(ui->reg_data_text);
        ui->reg_data_text->setText(data);
    } catch (const Message&) {
    }
}
