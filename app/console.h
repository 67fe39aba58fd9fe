// The script console: shows and logs the records the Core dispatches, and
// evaluates the command line.
#pragma once

#include <QFile>
#include <QList>
#include <QString>
#include <QWidget>

namespace FpgaLibs {
class Message;
}

namespace Ui {
class Console;
}

class QEvent;

class Console : public QWidget
{
    Q_OBJECT
public:
    explicit Console(QWidget* parent = nullptr);
    ~Console() override;

    // Empties the display and the logged lines (writing those to the log first).
    void clear();

    // Display and log formatting of a record's text.
    static QString informationText(const QString& text);
    static QString errorText(const QString& text);
    // The text as a double-quoted script string literal.
    static QString scriptString(const QString& text);

    // Shows a notice of the program itself in the console (and logs it).
    static void postInfo(const QString& text);
    // Shows an error of the program itself in the console (and logs it).
    static void postError(const QString& text);
    // The same, then throws the record: it ends the action that posted it.
    [[noreturn]] static void raiseError(const QString& text);

    static const char* const logFileName; // "ConsoleFile.log"
    static const char* const hintText;    // "Enter command here to execute ..."
    static constexpr int maxLoggedLines = 5000;

    int loggedLineCount() const { return loggedLines.size(); }
    // A batch is being shown; events that its update processes run inside it.
    bool isUpdating() const { return updateDepth > 0; }

private slots:
    void on_Execute_clicked();
    void on_commandline_returnPressed();
    void on_Load_clicked();
    void on_Save_clicked();
    void on_Clear_clicked();
    void on_pushButton_clicked();
    void on_ConsoleBox_textChanged();
    bool eventFilter(QObject* obj, QEvent* event) override;
    void Console_Update(QList<FpgaLibs::Message*> logger);

private:
    void setCommandLineColour(const QColor& colour);
    void writeLogBlock();
    void showHistoryLine();

    Ui::Console* form;
    int historyIndex = 1;
    QString lastScriptPath;
    bool displayOn = true;
    QFile logFile;
    QList<QString> loggedLines;
    int updateDepth = 0;
    // The last error record shown, as a script error quotes it ("[context] text").
    QString shownError;
};
