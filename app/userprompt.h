// Questions the program asks the user: file dialogs, text input dialogs and
// message boxes with buttons of its own. Tests install handlers that answer in
// place of a person.
#pragma once

#include <QMessageBox>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QWidget;

class UserPrompt
{
public:
    // A text input dialog (QInputDialog::getText).
    struct TextRequest
    {
        QWidget* parent = nullptr;
        QString title;
        QString label;
        QString text;  // default text
    };
    // The entered text, or nothing when the user cancelled.
    using TextHandler = std::function<std::optional<QString>(const TextRequest&)>;

    // A message box with buttons of its own, added in order.
    struct ChoiceRequest
    {
        QMessageBox::Icon icon = QMessageBox::Question;
        QString text;
        QString informativeText;
        QStringList buttons;
        int defaultButton = 0;
        bool stayOnTop = false;
    };
    // Index of the pressed button, -1 when the box was closed without one.
    using ChoiceHandler = std::function<int(const ChoiceRequest&)>;

    // A file dialog: a file to open, or a file name to save to.
    struct FileRequest
    {
        QWidget* parent = nullptr;
        QString title;
        QString dir;
        QString filter;       // name filters, as QFileDialog takes them
        QString proposedName; // file name offered to start with
        bool save = false;
    };
    // The chosen path, empty when the user cancelled.
    using FileHandler = std::function<QString(const FileRequest&)>;

    static std::optional<QString> getText(const TextRequest& request);
    static int choose(const ChoiceRequest& request);
    static QString getFileName(const FileRequest& request);

    // An empty handler restores the real dialogs.
    static void setTextHandler(TextHandler handler);
    static void setChoiceHandler(ChoiceHandler handler);
    static void setFileHandler(FileHandler handler);
};
