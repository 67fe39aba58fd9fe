// Page of the folder HOSTINTERFACE: opens and closes the board link over a
// serial port or the PCIe device node.
#pragma once

#include "featurepage.h"

#include <QList>

class QFrame;
class QTreeWidget;

namespace Ui {
class HostInterfacePage;
}

class HostInterfacePage : public FeaturePage
{
    Q_OBJECT
public:
    explicit HostInterfacePage(QWidget* parent = nullptr);
    ~HostInterfacePage() override;

    void Tree_SelectionChanged(QTreeWidget* tree) override;
    void FeaturePage_Initializer(QTreeWidget* tree) override;

    Ui::HostInterfacePage* form;
    QList<QFrame*> frames; // one per tree row "UART" or "PCIE", in row order

private slots:
    void on_Open_clicked();
    void on_Close_clicked();
    void on_textbox_PortID_returnPressed();
    void on_PCIe_Load_clicked();
    void on_PCIe_Unload_clicked();
    void on_PCIe_DeviceName_returnPressed();

private:
    // The frame of a top-level row, or null for rows of other texts.
    QFrame* frameOf(const QString& rowText) const;
};
