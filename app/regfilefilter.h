// Filter panel of the register table: forwards its controls to the page's filter
// state and runs the page's search.
#pragma once

#include <QWidget>

class RegfilePage;

namespace Ui {
class regfilefilter;
}

class regfilefilter : public QWidget
{
    Q_OBJECT
public:
    regfilefilter(RegfilePage* page, QWidget* parent = nullptr);
    ~regfilefilter() override;

private slots:
    // Grey hints in the empty search boxes that do not have the focus.
    bool eventFilter(QObject* obj, QEvent* event) override;
    void on_All_clicked();
    void on_Edited_clicked();
    void on_Selected_clicked();
    void on_SearchBoxAddress_textChanged(const QString& text);
    void on_SearchBox_textChanged(const QString& text);
    void on_RW_clicked(bool checked);
    void on_RO_clicked(bool checked);
    void on_WO_clicked(bool checked);
    void on_Toggle_BitData_clicked(bool checked);

private:
    Ui::regfilefilter* ui;
    RegfilePage* page;
};
