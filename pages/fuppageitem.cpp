/*
 * Runs erase, program and read on one flash interface from the texts of a form. The textChanged
 * slots copy each edit into a member, and the button slots test those members with allGiven before
 * handing a library call to runFlash, which keeps the form disabled meanwhile. The file buttons
 * only fill a path edit, so a chosen path reaches its member through the same textChanged slot.
 * create_intf has to come before the first operation, because interface_name goes into each
 * library call.
 */
#include "fuppageitem.h"

#include "ui_fuppageitem.h"

#include "console.h"
#include "itemlistpage.h"
#include "userprompt.h"

#include "FpgaLibsCore.h"
#include "FpgaLibsFUP.h"
#include "FpgaLibsHost.h"

#include <QPointer>

using namespace FpgaLibs;

namespace {
const char* const specifyBlockAddress = "Specify Valid Block Address";
const char* const specifyFilePath = "Specify Valid File Path";
const char* const deviceType = "G18";
} // namespace

FUPPageItem::FUPPageItem(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::FUPPageItem)
{
    // setupUi also connects the on_..._clicked style slots by object name, so renaming a widget in
    // the form cuts off its slot without a compile error.
    ui->setupUi(this);
}

FUPPageItem::~FUPPageItem()
{
    delete ui;
}

void FUPPageItem::set_heading(QString name)
{
    ItemListPage::setHeading(ui->heading, name);
}

void FUPPageItem::create_intf(QString name, QString /*path*/)
{
    interface_name = name;
}

// Stops at the first empty text, so the order of the list decides which notice appears: with
// address and count both empty, erase asks only for the block address. Only emptiness is tested
// here, not the format.
bool FUPPageItem::allGiven(const QList<QPair<QString, const char*>>& fields)
{
    for (const auto& field : fields) {
        if (field.first.isEmpty()) {
            Console::postInfo(QString::fromLatin1(field.second));
            return false;
        }
    }
    return true;
}

void FUPPageItem::runFlash(const char* failedNotice, const std::function<void()>& call)
{
    if (!flFUP)
        return;
    // Progress records let the event loop run during the call, and with it
    // whatever the user chose meanwhile.
    QPointer<FUPPageItem> self(this);
    ui->frame->setEnabled(false);
    bool failed = false;
    // The exception becomes a flag because none may escape from a slot into the Qt event loop.
    try {
        call();
    } catch (...) {
        failed = true;
    }
    // Once the form is destroyed, ui is a dangling pointer, so self is tested before the members
    // are used again.
    if (!self)
        return;
    if (failed) {
        // The flash object has shown its own error already.
        Console::postInfo(Host::getPort() == 0 ? QStringLiteral("Host Interface is not open.")
                                               : QString::fromLatin1(failedNotice));
        if (!self)
            return;
    }
    ui->frame->setEnabled(true);
}

// Setting the text fires textChanged, which stores the path in the member that the action uses. An
// empty path leaves the edit as it was. The request is a copy, so giving it a parent does not
// touch the caller's.
void FUPPageItem::browseInto(QLineEdit* edit, UserPrompt::FileRequest request)
{
    // The dialog runs an event loop of its own.
    QPointer<FUPPageItem> self(this);
    request.parent = this;
    const QString path = UserPrompt::getFileName(request);
    if (self && !path.isEmpty())
        edit->setText(path);
}

void FUPPageItem::on_er_blk_addr_textChanged(const QString& text)
{
    erase_blk_addr = text;
}

void FUPPageItem::on_er_blk_count_textChanged(const QString& text)
{
    erase_blk_count = text;
}

void FUPPageItem::on_erase_button_clicked()
{
    if (!allGiven({{erase_blk_addr, specifyBlockAddress}, {erase_blk_count, "Specify Valid Block Count"}}))
        return;
    // Capturing this is enough, as runFlash makes the call before it returns and does not keep the
    // function.
    runFlash("Erase Operation Failed", [this] {
        flFUP->erase(interface_name, QString::fromLatin1(deviceType), erase_blk_addr, erase_blk_count);
    });
}

void FUPPageItem::on_wr_file_path_textChanged(const QString& text)
{
    prog_file_path = text;
}

void FUPPageItem::on_wr_blk_addr_textChanged(const QString& text)
{
    prog_blk_addr = text;
}

void FUPPageItem::on_wr_file_button_clicked()
{
    UserPrompt::FileRequest request;
    request.title = tr("Select File");
    request.filter = tr("bin files(*.*)");
    browseInto(ui->wr_file_path, request);
}

void FUPPageItem::on_wr_button_clicked()
{
    if (!allGiven({{prog_file_path, specifyFilePath}, {prog_blk_addr, specifyBlockAddress}}))
        return;
    runFlash("Program Operation Failed", [this] {
        flFUP->program(interface_name, QString::fromLatin1(deviceType), prog_file_path, prog_blk_addr);
    });
}

void FUPPageItem::on_rd_file_path_textChanged(const QString& text)
{
    read_file_path = text;
}

void FUPPageItem::on_rd_blk_addr_textChanged(const QString& text)
{
    read_blk_addr = text;
}

void FUPPageItem::on_rd_size_textChanged(const QString& text)
{
    read_size = text;
}

void FUPPageItem::on_rd_file_button_clicked()
{
    UserPrompt::FileRequest request;
    request.title = tr("Save File");
    request.proposedName = QStringLiteral("rd.txt");
    request.save = true;
    browseInto(ui->rd_file_path, request);
}

void FUPPageItem::on_rd_button_clicked()
{
    if (!allGiven({{read_file_path, specifyFilePath},
                   {read_blk_addr, specifyBlockAddress},
                   {read_size, "Specify Size"}}))
        return;
    runFlash("Read Operation Failed", [this] {
        flFUP->read(interface_name, QString::fromLatin1(deviceType), read_file_path, read_blk_addr,
                    read_size);
    });
}

// Return in a path edit opens the file dialog; in the address and size edits it starts the
// operation.
void FUPPageItem::on_rd_file_path_returnPressed()
{
    on_rd_file_button_clicked();
}

void FUPPageItem::on_rd_blk_addr_returnPressed()
{
    on_rd_button_clicked();
}

void FUPPageItem::on_rd_size_returnPressed()
{
    on_rd_button_clicked();
}

void FUPPageItem::on_wr_file_path_returnPressed()
{
    on_wr_file_button_clicked();
}

void FUPPageItem::on_wr_blk_addr_returnPressed()
{
    on_wr_button_clicked();
}

void FUPPageItem::on_er_blk_addr_returnPressed()
{
    on_erase_button_clicked();
}

void FUPPageItem::on_er_blk_count_returnPressed()
{
    on_erase_button_clicked();
}
