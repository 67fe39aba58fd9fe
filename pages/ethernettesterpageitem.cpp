/*
 * Turns button clicks into library calls for one Ethernet interface and shows the answers in the
 * widgets. create_intf has to run once before any click, because it stores the interface name
 * passed to the library and fills the lane lists and result boxes. Lane buttons, except the two
 * for lane order, send their selected rows through writeLanes or readLanes; reads of the whole
 * interface use readValue and the enable buttons use writeToggle. All these paths end in call,
 * which turns a library message into false, so a failed read leaves the old content on display.
 */
#include "ethernettesterpageitem.h"

#include "ui_ethernettesterpageitem.h"

#include "itemlistpage.h"

#include "FpgaLibsCore.h"
#include "FpgaLibsEthernetTester.h"
#include "FpgaLibsRegister.h"

#include <QSignalBlocker>

using namespace FpgaLibs;

namespace {

// Texts of the selected rows, in the order the list reports them, joined by blanks.
QString laneSelection(const QListWidget* list)
{
    // No sorting is needed: readLanes splits this same string again to find the position of each
    // value, so any order works as long as the library answers in the order it was asked.
    QStringList lanes;
    for (const QListWidgetItem* item : list->selectedItems())
        lanes << item->text();
    return lanes.join(QLatin1Char(' '));
}

// Items "0" up to count less one, then the list's size fixed to its items.
void fillLaneList(QListWidget* list, int count)
{
    for (int i = 0; i < count; ++i)
        list->insertItem(i, QString::number(i));
    // Summed widths and the greatest height fit items that stand side by side in one row. The
    // items must be in the list before this loop, since visualItemRect measures them where they
    // are laid out.
    int width = 4;
    int height = 0;
    for (int i = 0; i < list->count(); ++i) {
        const QRect rect = list->visualItemRect(list->item(i));
        width += rect.width();
        height = qMax(height, rect.height());
    }
    list->setFixedWidth(width);
    list->setFixedHeight(height);
}

void fillResultBox(QComboBox* box, int count)
{
    for (int i = 0; i < count; ++i)
        box->insertItem(i, EthernetTesterPageItem::laneLabel(i, count, QStringLiteral("x")));
}

} // namespace

EthernetTesterPageItem::EthernetTesterPageItem(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::EthernetTesterPageItem)
{
    // setupUi also connects the on_<object>_<signal> slots by name. Renaming a widget in the form
    // or a slot here breaks that link without a compile error.
    ui->setupUi(this);
}

EthernetTesterPageItem::~EthernetTesterPageItem()
{
    delete ui;
}

void EthernetTesterPageItem::set_heading(QString name)
{
    ItemListPage::setHeading(ui->heading_label, name);
}

// False lets the event go on to its receiver, so installing this object as a filter changes
// nothing.
bool EthernetTesterPageItem::eventFilter(QObject*, QEvent*)
{
    return false;
}

bool EthernetTesterPageItem::isOneLane() const
{
    // "100G" does not contain "10G", because a second 0 stands before the G, so such names are not
    // taken for one lane. The match is case-sensitive.
    return interface_name.contains(QLatin1String("10G"));
}

QString EthernetTesterPageItem::laneLabel(int lane, int laneCount, const QString& value)
{
    // The width comes from the highest lane number, not from the count: 20 lanes end at 19, so two
    // digits, giving "Lane 3:x" and "Lane12:x"; 4 lanes give "Lane3:x".
    const int digits = QString::number(laneCount - 1).size();
    return QStringLiteral("Lane") + QString::number(lane).rightJustified(digits, QLatin1Char(' ')) +
           QLatin1Char(':') + value;
}

void EthernetTesterPageItem::showLaneValues(QComboBox* box, int laneCount, const QStringList& lanes,
                                            const QStringList& values)
{
    for (int k = 0; k < box->count(); ++k) {
        // Whole strings are compared, so lane 1 does not match "10". With lanes "2", "5" and
        // values "7", "0", entry 2 finds position 0 and shows 7, entry 5 finds position 1 and
        // shows 0, and the others get -1 and show x.
        const int p = lanes.indexOf(QString::number(k));
        // A lane without a value (a short result) shows x like a lane not read.
        const QString value = p >= 0 && p < values.size() ? values.at(p) : QStringLiteral("x");
        box->setItemText(k, laneLabel(k, laneCount, value));
    }
}

void EthernetTesterPageItem::create_intf(QString intf_name, QString, QString, QString, QString, QString)
{
    // Must be stored before the next line, as isOneLane reads it.
    interface_name = intf_name;
    if (isOneLane()) {
        pcs_lane_count = 1;
        mii_lane_count = 1;
    } else if (intf_name.contains(QLatin1String("40G"))) {
        pcs_lane_count = 4;
        mii_lane_count = 2;
    } else if (intf_name.contains(QLatin1String("100G"))) {
        pcs_lane_count = 20;
        mii_lane_count = 5;
    } else {
        // No known rate: the library's interrupt checks count 4 PCS lanes for such names.
        pcs_lane_count = 4;
        mii_lane_count = 2;
    }
    // The fill helpers insert without clearing, so a second call on the same item would leave
    // duplicate lanes in the lists and boxes.
    for (QListWidget* list : {ui->listSetLaneOrder, ui->listSetWordSkew, ui->listSetBitSkew, ui->listInsAMError,
                              ui->listInsBIP8Error, ui->listInsSHError, ui->listCntBIP8PercError,
                              ui->listCntBIP8Error, ui->listCntSHError, ui->listCntAMError, ui->listChkBlkUnsync,
                              ui->listGetBlkSyncStatus, ui->listGetLaneOrder, ui->listGetWordSkew})
        fillLaneList(list, pcs_lane_count);
    fillLaneList(ui->listCntDecError, mii_lane_count);
    for (QComboBox* box : {ui->textCntBIP8PercError, ui->textCntBIP8Error, ui->textCntSHError, ui->textCntAMError,
                           ui->textChkBlkUnsync, ui->textGetBlkSyncStatus, ui->textGetWordSkew})
        fillResultBox(box, pcs_lane_count);
    fillResultBox(ui->textCntDecError, mii_lane_count);
    if (!isOneLane())
        return;
    // The controls that a one-lane interface does not use. They are filled like the rest and only
    // hidden, so the slots still find valid widgets. on_buttonReadStats_clicked skips the reads
    // belonging to this set; a change here needs the same change there.
    const QList<QWidget*> multiLane{
        ui->buttonSetLaneOrder,     ui->listSetLaneOrder,
        ui->buttonSetWordSkew,      ui->listSetWordSkew,       ui->labelSetWordSkew,      ui->textSetWordSkew,
        ui->buttonInsAMError,       ui->listInsAMError,        ui->labelInsAMErrorType,   ui->textInsAMErrorType,
        ui->buttonInsBIP8Error,     ui->listInsBIP8Error,      ui->labelInsBIP8ErrorCount,
        ui->textInsBIP8ErrorCount,  ui->labelInsBIP8ErrorMask, ui->textInsBIP8ErrorMask,
        ui->buttonCntBIP8PercError, ui->listCntBIP8PercError,  ui->labelCntBIP8PercError, ui->textCntBIP8PercError,
        ui->buttonCntBIP8Error,     ui->listCntBIP8Error,      ui->labelCntBIP8Error,     ui->textCntBIP8Error,
        ui->buttonCntAMError,       ui->listCntAMError,        ui->labelCntAMError,       ui->textCntAMError,
        ui->buttonChkAMUnlock,      ui->labelChkAMUnlock,      ui->textChkAMUnlock,
        ui->buttonGetAMLockStatus,  ui->labelGetAMLockStatus,  ui->textGetAMLockStatus,
        ui->buttonGetLaneOrder,     ui->listGetLaneOrder,
        ui->buttonGetWordSkew,      ui->listGetWordSkew,       ui->labelGetWordSkew,      ui->textGetWordSkew};
    for (QWidget* widget : multiLane)
        widget->hide();
}

QString EthernetTesterPageItem::allPcsLanes() const
{
    QStringList lanes;
    for (int i = 0; i < pcs_lane_count; ++i)
        lanes << QString::number(i);
    return lanes.join(QLatin1Char(' '));
}

bool EthernetTesterPageItem::call(const std::function<void()>& operation) const
{
    // Checked on each call rather than once, so the operations passed in may use the pointer
    // without a test of their own.
    if (!flEthernetTester)
        return false;
    try {
        // Only Message is caught; an exception of another type leaves this function and reaches
        // the slot that was clicked.
        operation();
    } catch (const Message&) {
        return false;
    }
    return true;
}

void EthernetTesterPageItem::writeLanes(QListWidget* list,
                                        const std::function<void(const QString& lanes)>& operation) const
{
    const QString lanes = laneSelection(list);
    if (lanes.isEmpty())
        return;
    call([&] { operation(lanes); });
}

void EthernetTesterPageItem::readLanes(QListWidget* list, QComboBox* box, const LaneOperation& operation,
                                       bool errTest) const
{
    const QString lanes = laneSelection(list);
    if (lanes.isEmpty())
        return;
    QString result;
    // The result is filled inside the operation and used only after success, so a throw leaves the
    // box with the labels of the last good read.
    if (!call([&] { result = operation(lanes); }))
        return;
    // The text counts wherever it stands in the answer and in any letter case. One match discards
    // the whole answer, including values for other lanes.
    if (errTest && result.contains(QLatin1String("ERR"), Qt::CaseInsensitive))
        return;
    // Lanes "0 3" with the answer "5 9" label lane 0 with 5 and lane 3 with 9; the other entries
    // go back to x even if an earlier read had filled them. The split keeps empty parts, so values
    // must be separated by exactly one blank or they shift to later lanes.
    showLaneValues(box, box->count(), lanes.split(QLatin1Char(' ')), result.split(QLatin1Char(' ')));
}

void EthernetTesterPageItem::readValue(QLineEdit* edit, const std::function<QString()>& operation) const
{
    QString result;
    if (call([&] { result = operation(); }))
        edit->setText(result);
}

void EthernetTesterPageItem::on_buttonSetIFGInBytes_clicked()
{
    call([this] { flEthernetTester->set_ifg_in_bytes(interface_name, ui->textSetIFGInBytes->text()); });
}

void EthernetTesterPageItem::on_buttonInsCRCError_clicked()
{
    call([this] { flEthernetTester->ins_crc_error(interface_name, ui->textInsCRCError->text()); });
}

void EthernetTesterPageItem::on_buttonCntCRCError_clicked()
{
    readValue(ui->textCntCRCError, [this] { return flEthernetTester->cnt_crc_error(interface_name); });
}

void EthernetTesterPageItem::on_buttonSetLaneOrder_clicked()
{
    // The row position is the lane and the row text is its tag, so the first row's text goes to
    // lane 0. The selection plays no part: the order is written for all lanes at once.
    QStringList tags;
    for (int i = 0; i < ui->listSetLaneOrder->count(); ++i)
        tags << ui->listSetLaneOrder->item(i)->text();
    call([&] { flEthernetTester->set_lane_order(interface_name, allPcsLanes(), tags.join(QLatin1Char(' '))); });
}

void EthernetTesterPageItem::on_buttonSetWordSkew_clicked()
{
    writeLanes(ui->listSetWordSkew, [this](const QString& lanes) {
        flEthernetTester->set_word_skew(interface_name, lanes, ui->textSetWordSkew->text());
    });
}

void EthernetTesterPageItem::on_buttonSetBitSkew_clicked()
{
    writeLanes(ui->listSetBitSkew, [this](const QString& lanes) {
        flEthernetTester->set_bit_skew(interface_name, lanes, ui->textSetBitSkew->text());
    });
}

void EthernetTesterPageItem::on_buttonInsAMError_clicked()
{
    // The library gets the position of the chosen entry, not its text, so the order of the entries
    // in the form is part of the contract.
    writeLanes(ui->listInsAMError, [this](const QString& lanes) {
        flEthernetTester->ins_am_error(interface_name, lanes,
                                       QString::number(ui->textInsAMErrorType->currentIndex()));
    });
}

void EthernetTesterPageItem::on_buttonInsBIP8Error_clicked()
{
    writeLanes(ui->listInsBIP8Error, [this](const QString& lanes) {
        flEthernetTester->ins_bip8_error(interface_name, lanes, ui->textInsBIP8ErrorCount->text(),
                                         ui->textInsBIP8ErrorMask->text());
    });
}

void EthernetTesterPageItem::on_buttonInsSHError_clicked()
{
    writeLanes(ui->listInsSHError, [this](const QString& lanes) {
        // The count goes along only for "Fixed"; other types send an empty string, even if the
        // disabled edit still holds a number.
        const bool fixed = ui->textInsSHErrorType->currentText() == QLatin1String("Fixed");
        flEthernetTester->ins_sh_error(interface_name, lanes, QString::number(ui->textInsSHErrorType->currentIndex()),
                                       fixed ? ui->textInsSHErrorCount->text() : QString());
    });
}

void EthernetTesterPageItem::on_textInsSHErrorType_currentIndexChanged(QString text)
{
    // Compares with the same text as on_buttonInsSHError_clicked, so the count can be edited
    // exactly when it is sent.
    const bool fixed = text == QLatin1String("Fixed");
    ui->labelInsSHErrorCount->setEnabled(fixed);
    ui->textInsSHErrorCount->setEnabled(fixed);
}

void EthernetTesterPageItem::on_buttonCntDecError_clicked()
{
    // This list and box hold MII lanes, not PCS lanes: a 100G interface offers 0 to 4 here, where
    // the other lists run to 19.
    readLanes(ui->listCntDecError, ui->textCntDecError,
              [this](const QString& lanes) { return flEthernetTester->cnt_dec_error(interface_name, lanes); });
}

void EthernetTesterPageItem::on_buttonCntBIP8PercError_clicked()
{
    readLanes(ui->listCntBIP8PercError, ui->textCntBIP8PercError, [this](const QString& lanes) {
        return flEthernetTester->cnt_bip8_perc_error(interface_name, lanes);
    });
}

void EthernetTesterPageItem::on_buttonCntBIP8Error_clicked()
{
    readLanes(ui->listCntBIP8Error, ui->textCntBIP8Error,
              [this](const QString& lanes) { return flEthernetTester->cnt_bip8_error(interface_name, lanes); });
}

void EthernetTesterPageItem::on_buttonCntSHError_clicked()
{
    readLanes(ui->listCntSHError, ui->textCntSHError,
              [this](const QString& lanes) { return flEthernetTester->cnt_sh_error(interface_name, lanes); });
}

void EthernetTesterPageItem::on_buttonCntAMError_clicked()
{
    readLanes(ui->listCntAMError, ui->textCntAMError,
              [this](const QString& lanes) { return flEthernetTester->cnt_am_error(interface_name, lanes); });
}

void EthernetTesterPageItem::on_buttonChkBlkUnsync_clicked()
{
    readLanes(ui->listChkBlkUnsync, ui->textChkBlkUnsync,
              [this](const QString& lanes) { return flEthernetTester->chk_blk_unsync(interface_name, lanes); });
}

void EthernetTesterPageItem::on_buttonChkAMUnlock_clicked()
{
    readValue(ui->textChkAMUnlock, [this] { return flEthernetTester->chk_am_unlock(interface_name); });
}

void EthernetTesterPageItem::on_buttonGetBlkSyncStatus_clicked()
{
    // The final true turns on the error test, so an answer with an error text keeps the previous
    // labels instead of being split into lane values.
    readLanes(
        ui->listGetBlkSyncStatus, ui->textGetBlkSyncStatus,
        [this](const QString& lanes) { return flEthernetTester->get_blk_sync_status(interface_name, lanes); }, true);
}

void EthernetTesterPageItem::on_buttonGetAMLockStatus_clicked()
{
    readValue(ui->textGetAMLockStatus, [this] { return flEthernetTester->get_am_lock_status(interface_name); });
}

void EthernetTesterPageItem::on_buttonGetLaneOrder_clicked()
{
    // The answer goes into the list rows themselves, not into a result box, so readLanes does not
    // fit. Row i takes the i-th tag, and rows beyond a short answer show x.
    QString result;
    if (!call([&] { result = flEthernetTester->get_lane_order(interface_name, allPcsLanes()); }))
        return;
    const QStringList tags = result.split(QLatin1Char(' '));
    for (int i = 0; i < pcs_lane_count && i < ui->listGetLaneOrder->count(); ++i)
        ui->listGetLaneOrder->item(i)->setText(i < tags.size() ? tags.at(i) : QStringLiteral("x"));
}

void EthernetTesterPageItem::on_buttonGetWordSkew_clicked()
{
    readLanes(
        ui->listGetWordSkew, ui->textGetWordSkew,
        [this](const QString& lanes) { return flEthernetTester->get_word_skew(interface_name, lanes); }, true);
}

void EthernetTesterPageItem::on_buttonGetBERStatus_clicked()
{
    readValue(ui->textGetBERStatus, [this] { return flEthernetTester->get_ber_status(interface_name); });
}

void EthernetTesterPageItem::on_buttonReadStats_clicked()
{
    // Each step catches its own failure, so the next one still runs.
    const bool all = !isOneLane();
    // Each lane read uses the selection of its own list, so a list with nothing selected is
    // skipped and its box stays as it is.
    on_buttonCntDecError_clicked();
    if (all) {
        on_buttonCntBIP8PercError_clicked();
        on_buttonCntBIP8Error_clicked();
    }
    on_buttonCntSHError_clicked();
    if (all)
        on_buttonCntAMError_clicked();
    on_buttonChkBlkUnsync_clicked();
    if (all)
        on_buttonChkAMUnlock_clicked();
    on_buttonGetBlkSyncStatus_clicked();
    if (all) {
        on_buttonGetAMLockStatus_clicked();
        on_buttonGetLaneOrder_clicked();
        on_buttonGetWordSkew_clicked();
    }
    on_buttonGetBERStatus_clicked();
}

void EthernetTesterPageItem::writeToggle(QPushButton* button, bool checked, bool transceiver, const char* field)
{
    // The path lookup sits inside the call because it can throw too; either failure then takes the
    // same way back to the button. A null flRegister ends the expression before any lookup.
    const bool written = flRegister && call([&] {
        const QString path = transceiver ? flEthernetTester->xcvr_path(interface_name)
                                         : flEthernetTester->pcs_path(interface_name);
        flRegister->write(path + QLatin1String(field), checked ? QStringLiteral("1") : QStringLiteral("0"));
    });
    if (written)
        return;
    // The button shows only what was written.
    const QSignalBlocker blocker(button);
    // At this point the button has already changed. Without the blocker, setting it back would
    // emit toggled again and start a second write with the opposite value.
    button->setChecked(!checked);
}

void EthernetTesterPageItem::on_buttonPCSTXEnable_toggled(bool checked)
{
    writeToggle(ui->buttonPCSTXEnable, checked, false, ":PCS_TX_EN");
}

void EthernetTesterPageItem::on_buttonPCSRXEnable_toggled(bool checked)
{
    writeToggle(ui->buttonPCSRXEnable, checked, false, ":PCS_RX_EN");
}

void EthernetTesterPageItem::on_buttonPCSLPBKEnable_toggled(bool checked)
{
    writeToggle(ui->buttonPCSLPBKEnable, checked, false, ":LPBK_EN");
}

void EthernetTesterPageItem::on_buttonXCVRLPBKEnable_toggled(bool checked)
{
    // The only toggle that passes true, so its field is looked up under the transceiver path; the
    // other three use the PCS path.
    writeToggle(ui->buttonXCVRLPBKEnable, checked, true, ":XCVR_LPBK_EN");
}
