/*
 * Opens and closes the host connection through flHost, over a serial port or a PCIe device. The
 * UART and PCIE rows of the tree decide which of the two frames is visible. The open handlers
 * check their input, call flHost and switch the widgets only if nothing was thrown; the close
 * handlers switch them back. While one connection is open the frame of the other is disabled, as
 * both go through the same flHost.
 */
#include "hostinterfacepage.h"

#include "ui_hostinterfacepage.h"

#include "console.h"

#include "FpgaLibsCore.h"
#include "FpgaLibsHost.h"
#include "zvo_pcie_internal.h"

#include <QFile>
#include <QTreeWidget>

using namespace FpgaLibs;

HostInterfacePage::HostInterfacePage(QWidget* parent)
    : FeaturePage(parent)
    , form(new Ui::HostInterfacePage)
{
    form->setupUi(this);
}

HostInterfacePage::~HostInterfacePage()
{
    delete form;
}

// The row text must match exactly. Null tells the caller that the row has no frame, and its check
// state is then ignored.
QFrame* HostInterfacePage::frameOf(const QString& rowText) const
{
    if (rowText == QLatin1String("UART"))
        return form->frame_UART;
    if (rowText == QLatin1String("PCIE"))
        return form->frame_PCIe;
    return nullptr;
}

void HostInterfacePage::FeaturePage_Initializer(QTreeWidget* tree)
{
    // The widths stay at 32: their fields are neither shown nor editable.
    form->frame_Settings->setEnabled(false);
    form->frame_Settings->hide();
    // Both connection frames start hidden, and a top-level row of the matching name brings its own
    // back, so the page offers what the tree lists.
    form->frame_PCIe->hide();
    form->frame_UART->hide();
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        const QString text = tree->topLevelItem(i)->text(0);
        if (text == QLatin1String("UART")) {
            frames.append(form->frame_UART);
            form->textbox_PortID->setText(QStringLiteral("/dev/ttyUSB0"));
            // findText gives -1 when the list has no such entry, which leaves the box without a
            // selection.
            form->combobox_Baudrate->setCurrentIndex(
                form->combobox_Baudrate->findText(QStringLiteral("9600"), Qt::MatchExactly));
            form->frame_UART->show();
        } else if (text == QLatin1String("PCIE")) {
            frames.append(form->frame_PCIe);
            form->PCIe_DeviceName->setText(QString::asprintf("/dev/%s", ZVO_PCIE_MODULE_NAME));
            form->frame_PCIe->show();
        }
    }
}

void HostInterfacePage::Tree_SelectionChanged(QTreeWidget* tree)
{
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = tree->topLevelItem(i);
        if (QFrame* frame = frameOf(row->text(0)))
            frame->setVisible(row->checkState(0) == Qt::Checked);
    }
}

void HostInterfacePage::on_Open_clicked()
{
    // raiseError shows its message before it throws, so the handler below only has to leave, with
    // the widgets unchanged.
    try {
        const QString addressWidth = form->AdressWidth->text();
        const QString dataWidth = form->DataWidth->text();
        if (addressWidth.trimmed().isEmpty())
            Console::raiseError(QStringLiteral("Address width not specified"));
        if (dataWidth.trimmed().isEmpty())
            Console::raiseError(QStringLiteral("Data width not specified"));
        // A width of 30 leaves 30 % 4 = 2 and is refused; 32 leaves 0 and passes.
        if (addressWidth.toInt() % 4 != 0 || dataWidth.toInt() % 4 != 0)
            Console::raiseError(QStringLiteral("Invalid Address/Data Width. Info: should be multiple of 4"));
        if (!flHost)
            return;
        flHost->openUART(form->textbox_PortID->text(), form->combobox_Baudrate->currentText(),
                         addressWidth, dataWidth);
    } catch (const Message&) {
        return;
    }
    // The port field stays locked while the port is open, so on_Close_clicked names the same port
    // and Return in the field cannot open it twice.
    form->Open->setEnabled(false);
    form->Close->setEnabled(true);
    form->textbox_PortID->setEnabled(false);
    form->combobox_Baudrate->setEnabled(false);
    form->frame_PCIe->setEnabled(false);
    Console::postInfo(QStringLiteral("Port \"") + form->textbox_PortID->text() + QStringLiteral("\" Opened"));
}

void HostInterfacePage::on_Close_clicked()
{
    // Without a host object the widgets still go back to the closed state.
    if (flHost)
        flHost->close();
    form->Open->setEnabled(true);
    form->Close->setEnabled(false);
    form->textbox_PortID->setEnabled(true);
    form->combobox_Baudrate->setEnabled(true);
    form->frame_PCIe->setEnabled(true);
    Console::postInfo(QStringLiteral("Port \"") + form->textbox_PortID->text() + QStringLiteral("\" Closed"));
}

void HostInterfacePage::on_textbox_PortID_returnPressed()
{
    on_Open_clicked();
}

void HostInterfacePage::on_PCIe_Load_clicked()
{
    try {
        const QString device = form->PCIe_DeviceName->text();
        // Tested before flHost is used, so a missing device file gets a message of its own.
        if (!QFile::exists(device))
            Console::raiseError(QStringLiteral("Unable to find device file: \"") + device + QStringLiteral("\""));
        if (!flHost)
            return;
        flHost->openPCIe(device, form->AdressWidth->text(), form->DataWidth->text());
    } catch (const Message&) {
        return;
    }
    form->frame_UART->setEnabled(false);
    // Disabling the name field also keeps Return from loading the device a second time.
    form->PCIe_DeviceName->setEnabled(false);
    form->PCIe_Load->setEnabled(false);
    form->PCIe_Unload->setEnabled(true);
    Console::postInfo(QStringLiteral("PCIe device \"") + form->PCIe_DeviceName->text() + QStringLiteral("\" Opened"));
}

void HostInterfacePage::on_PCIe_Unload_clicked()
{
    if (flHost)
        flHost->close();
    // Enabling a frame gives each widget inside it back its own enabled state, so the buttons
    // there need no setting here.
    form->frame_UART->setEnabled(true);
    form->PCIe_DeviceName->setEnabled(true);
    form->PCIe_Load->setEnabled(true);
    form->PCIe_Unload->setEnabled(false);
}

void HostInterfacePage::on_PCIe_DeviceName_returnPressed()
{
    on_PCIe_Load_clicked();
}
