#include "userprompt.h"

#include <QDir>
#include <QFileDialog>
#include <QInputDialog>
#include <QPushButton>

namespace {
UserPrompt::TextHandler& textHandler()
{
    static UserPrompt::TextHandler handler;
    return handler;
}
UserPrompt::ChoiceHandler& choiceHandler()
{
    static UserPrompt::ChoiceHandler handler;
    return handler;
}
UserPrompt::FileHandler& fileHandler()
{
    static UserPrompt::FileHandler handler;
    return handler;
}
} // namespace

std::optional<QString> UserPrompt::getText(const TextRequest& request)
{
    if (textHandler())
        return textHandler()(request);
    bool ok = false;
    const QString text = QInputDialog::getText(request.parent, request.title, request.label,
                                               QLineEdit::Normal, request.text, &ok);
    if (!ok)
        return std::nullopt;
    return text;
}

int UserPrompt::choose(const ChoiceRequest& request)
{
    if (choiceHandler())
        return choiceHandler()(request);
    QMessageBox box;
    box.setIcon(request.icon);
    box.setText(request.text);
    box.setInformativeText(request.informativeText);
    if (request.stayOnTop)
        box.setWindowFlags(box.windowFlags() | Qt::WindowStaysOnTopHint);
    QList<QPushButton*> buttons;
    for (const QString& text : request.buttons)
        buttons.append(box.addButton(text, QMessageBox::AcceptRole));
    if (request.defaultButton >= 0 && request.defaultButton < buttons.size())
        box.setDefaultButton(buttons.at(request.defaultButton));
    // Escape and the close button answer with the last button ("None").
    if (!buttons.isEmpty())
        box.setEscapeButton(buttons.last());
    box.exec();
    return buttons.indexOf(qobject_cast<QPushButton*>(box.clickedButton()));
}

QString UserPrompt::getFileName(const FileRequest& request)
{
    if (fileHandler())
        return fileHandler()(request);
    // The dialog takes a proposed name as part of its start directory.
    const QString start = request.proposedName.isEmpty() ? request.dir
                          : request.dir.isEmpty()        ? request.proposedName
                                                         : QDir(request.dir).filePath(request.proposedName);
    if (request.save)
        return QFileDialog::getSaveFileName(request.parent, request.title, start, request.filter);
    return QFileDialog::getOpenFileName(request.parent, request.title, start, request.filter);
}

void UserPrompt::setTextHandler(TextHandler handler)
{
    textHandler() = std::move(handler);
}

void UserPrompt::setChoiceHandler(ChoiceHandler handler)
{
    choiceHandler() = std::move(handler);
}

void UserPrompt::setFileHandler(FileHandler handler)
{
    fileHandler() = std::move(handler);
}
