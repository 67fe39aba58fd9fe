/*
 * Passes the state of the filter controls on to a RegfilePage; apart from the bit toggle, a change
 * also runs the page's search. The slots are connected by their names in setupUi(), so a control
 * renamed in the form loses its slot. The event filter writes a hint into an empty search box,
 * which fires the box's textChanged slot as well; that slot asks showsHint() so that the hint is
 * searched for as empty text.
 */
#include "regfilefilter.h"
#include "ui_regfilefilter.h"

#include "hinttext.h"
#include "regfilepage.h"

#include <QEvent>
#include <QFocusEvent>
#include <QLineEdit>

using HintText::setTextColour;
using HintText::showsHint;

namespace {

const QString AddressHint = QStringLiteral("Enter address(HEX) to search");
const QString NameHint = QStringLiteral("Enter register name to search");

} // namespace

regfilefilter::regfilefilter(RegfilePage* page, QWidget* parent)
    : QWidget(parent), ui(new Ui::regfilefilter), page(page)
{
    ui->setupUi(this);
    ui->SearchBox->installEventFilter(this);
    ui->SearchBoxAddress->installEventFilter(this);

    // A made-up FocusOut for each box puts the hints in at the start. page must be set by then, as
    // the textChanged slots use it.
    QFocusEvent nameOut(QEvent::FocusOut);
    eventFilter(ui->SearchBox, &nameOut);
    QFocusEvent addressOut(QEvent::FocusOut);
    eventFilter(ui->SearchBoxAddress, &addressOut);
    ui->SearchBox->setCursorPosition(0);
    ui->SearchBoxAddress->setCursorPosition(0);

    page->set_register_data_type(QStringLiteral("all"));
    ui->RO->setChecked(true);
    // setChecked() does not emit clicked, so the signal is sent by hand to bring the page's flags
    // in line with the buttons.
    emit ui->RO->clicked(true);
    ui->WO->setChecked(false);
    emit ui->WO->clicked(false);
    ui->RW->setChecked(false);
    emit ui->RW->clicked(false);
    page->Search();
}

regfilefilter::~regfilefilter()
{
    delete ui;
}

// False lets the box handle its focus events itself. FocusIn clears the text only if it is the
// hint, so typed text survives.
bool regfilefilter::eventFilter(QObject* obj, QEvent* event)
{
    QLineEdit* box = nullptr;
    QString hint;
    if (obj == ui->SearchBox) {
        box = ui->SearchBox;
        hint = NameHint;
    } else if (obj == ui->SearchBoxAddress) {
        box = ui->SearchBoxAddress;
        hint = AddressHint;
    }
    if (!box)
        return QWidget::eventFilter(obj, event);

    if (event->type() == QEvent::FocusOut && box->text().isEmpty()) {
        setTextColour(box, Qt::gray);
        box->setText(hint);
        box->setCursorPosition(0);
    } else if (event->type() == QEvent::FocusIn && showsHint(box)) {
        setTextColour(box, Qt::black);
        box->setText(QString());
    }
    return false;
}

void regfilefilter::on_All_clicked()
{
    page->set_register_data_type(QStringLiteral("all"));
    page->Search();
}

void regfilefilter::on_Edited_clicked()
{
    page->set_register_data_type(QStringLiteral("edited"));
    page->Search();
}

void regfilefilter::on_Selected_clicked()
{
    page->set_register_data_type(QStringLiteral("selected"));
    page->Search();
}

void regfilefilter::on_SearchBoxAddress_textChanged(const QString& text)
{
    page->set_regAddressToSearch(showsHint(ui->SearchBoxAddress) ? QString() : text);
    page->Search();
}

void regfilefilter::on_SearchBox_textChanged(const QString& text)
{
    page->set_regNameToSearch(showsHint(ui->SearchBox) ? QString() : text);
    page->Search();
}

void regfilefilter::on_RW_clicked(bool checked)
{
    page->set_RW_checked(checked);
    page->Search();
}

void regfilefilter::on_RO_clicked(bool checked)
{
    page->set_RO_checked(checked);
    page->Search();
}

void regfilefilter::on_WO_clicked(bool checked)
{
    page->set_WO_checked(checked);
    page->Search();
}

void regfilefilter::on_Toggle_BitData_clicked(bool checked)
{
    page->set_BitData_toggle_checked(checked);
}
