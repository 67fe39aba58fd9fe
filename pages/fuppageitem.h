// Form of one flash interface: erase, program from an image file and read
// back into a file through the flash update library object.
#pragma once

#include "userprompt.h"

#include <QString>
#include <QWidget>

#include <functional>

class QLineEdit;

namespace Ui {
class FUPPageItem;
}

class FUPPageItem : public QWidget
{
    Q_OBJECT
public:
    explicit FUPPageItem(QWidget* parent = nullptr);
    ~FUPPageItem() override;

    void set_heading(QString name);
    void create_intf(QString name, QString path);

    Ui::FUPPageItem* ui;
    QString interface_name;
    // The last texts of the edits; the actions use these.
    QString erase_blk_addr;
    QString erase_blk_count;
    QString prog_blk_addr;
    QString read_blk_addr;
    QString read_size;
    QString prog_file_path;
    QString read_file_path;

private slots:
    void on_er_blk_addr_textChanged(const QString& text);
    void on_er_blk_count_textChanged(const QString& text);
    void on_erase_button_clicked();
    void on_wr_file_path_textChanged(const QString& text);
    void on_wr_blk_addr_textChanged(const QString& text);
    void on_wr_file_button_clicked();
    void on_wr_button_clicked();
    void on_rd_file_path_textChanged(const QString& text);
    void on_rd_blk_addr_textChanged(const QString& text);
    void on_rd_size_textChanged(const QString& text);
    void on_rd_file_button_clicked();
    void on_rd_button_clicked();
    void on_rd_file_path_returnPressed();
    void on_rd_blk_addr_returnPressed();
    void on_rd_size_returnPressed();
    void on_wr_file_path_returnPressed();
    void on_wr_blk_addr_returnPressed();
    void on_er_blk_addr_returnPressed();
    void on_er_blk_count_returnPressed();

private:
    // Posts the notice of the first empty text and returns false.
    static bool allGiven(const QList<QPair<QString, const char*>>& fields);
    // Runs one flash operation with the form disabled; a failure is followed
    // by a notice naming the operation (or the closed link).
    void runFlash(const char* failedNotice, const std::function<void()>& call);
    // Asks for a file; a chosen one becomes the edit's text.
    void browseInto(QLineEdit* edit, UserPrompt::FileRequest request);
};
