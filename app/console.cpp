/*
 * Takes commands from the user and records from the Core. on_Execute_clicked passes the command
 * line to flCore; records come in batches to Console_Update, which fills the display and
 * loggedLines. writeLogBlock moves those lines to the log file when an error ends a batch, on
 * clear and at destruction. Console_Update leaves the last error in shownError, so that a failed
 * command does not post it a second time. Notices and errors are marked with "# " and commands are
 * not, and both the Up/Down history and the saving of commands alone depend on that mark.
 */
#include "console.h"
#include "ui_console.h"

#include "userprompt.h"

#include "FpgaLibsCore.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QRegularExpression>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QTextCursor>

using FpgaLibs::flCore;

const char* const Console::logFileName = "ConsoleFile.log";
const char* const Console::hintText = "Enter command here to execute ...";

namespace {

const QString ruleLine = QStringLiteral("# ") + QString(85, QLatin1Char('='));

// prefix before the first line, "# " after every line feed but a final one.
QString prefixed(const QString& text, const QString& prefix)
{
    if (text.isEmpty())
        return text;
    // With the prefix "# Error: ", the text "a\nb\n" becomes "# Error: a\n# b\n", as the final
    // line feed starts no further line. The 16 spare characters only save reallocations.
    QString out = prefix;
    out.reserve(text.size() + prefix.size() + 16);
    for (int i = 0; i < text.size(); ++i) {
        out += text.at(i);
        if (text.at(i) == QLatin1Char('\n') && i != text.size() - 1)
            out += QLatin1String("# ");
    }
    return out;
}

// Only spaces may stand before the '#'. An empty line is no comment, so the history search stops
// on it.
bool isCommentLine(const QString& line)
{
    static const QRegularExpression comment(QStringLiteral("^ *#.*$"),
                                            QRegularExpression::DotMatchesEverythingOption);
    return comment.match(line).hasMatch();
}

// Whether a script error is the shown library error itself, uncaught or
// rethrown: "Error in <file> (line <n>). " followed by the record's quote.
bool reportsShownError(const QString& scriptError, const QString& shownError)
{
    // Every string ends with the empty string, so the case of no shown error is decided first.
    if (shownError.isEmpty() || !scriptError.endsWith(shownError))
        return false;
    static const QRegularExpression uncaughtLibraryError(
        QStringLiteral("^Error in (?:(?! \\(line ).)* \\(line -?\\d+\\)\\. $"),
        QRegularExpression::DotMatchesEverythingOption);
    return uncaughtLibraryError.match(scriptError.left(scriptError.size() - shownError.size())).hasMatch();
}

} // namespace

Console::Console(QWidget* parent)
    : QWidget(parent), form(new Ui::Console), logFile(QString::fromLatin1(logFileName))
{
    // Creates the widgets used below and connects the slots named on_<widget>_<signal> by their
    // names, so renaming a widget or such a slot breaks the connection.
    form->setupUi(this);
    setCommandLineColour(Qt::lightGray);
    form->commandline->setText(QString::fromLatin1(hintText));
    form->commandline->installEventFilter(this);
    if (flCore)
        connect(flCore, &FpgaLibs::Core::getMessage, this, &Console::Console_Update);
    form->pushButton->setText(QStringLiteral("Disable"));
    // Truncate starts a new log for each console. If the file cannot be opened, the display still
    // works and writeLogBlock drops its lines.
    if (logFile.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        form->ConsoleBox->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        clear();
    } else {
        qDebug("unable to open");
    }
}

Console::~Console()
{
    // Lines logged since the last block are not lost at exit.
    writeLogBlock();
    delete form;
}

QString Console::informationText(const QString& text)
{
    return prefixed(text, QStringLiteral("# "));
}

QString Console::errorText(const QString& text)
{
    return prefixed(text, QStringLiteral("# Error: "));
}

QString Console::scriptString(const QString& text)
{
    QString out = QStringLiteral("\"");
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '"': out += QLatin1String("\\\""); break;
        case '\\': out += QLatin1String("\\\\"); break;
        case '\n': out += QLatin1String("\\n"); break;
        case '\r': out += QLatin1String("\\r"); break;
        case '\t': out += QLatin1String("\\t"); break;
        default:
            // Other control characters and the script line terminators as escapes.
            if (c.unicode() < 0x20 || c.unicode() == 0x2028 || c.unicode() == 0x2029)
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    out += QLatin1Char('"');
    return out;
}

void Console::postInfo(const QString& text)
{
    if (flCore)
        emit flCore->newMessage(FpgaLibs::AppInfo(text, FpgaLibs::NoContext));
}

void Console::postError(const QString& text)
{
    if (!flCore)
        return;
    try {
        emit flCore->newMessage(FpgaLibs::AppError(text, FpgaLibs::NoContext));
    } catch (const FpgaLibs::Message&) {
        // The record throws back into its emitter once it has been shown.
    }
}

void Console::raiseError(const QString& text)
{
    const FpgaLibs::AppError error(text, FpgaLibs::NoContext);
    if (flCore)
        emit flCore->newMessage(error);
    // Reached when there is no flCore or the emit returns normally, so the caller's action ends in
    // these cases too.
    throw error;
}

void Console::clear()
{
    writeLogBlock();
    form->ConsoleBox->setPlainText(QString());
    loggedLines.clear();
}

void Console::setCommandLineColour(const QColor& colour)
{
    QPalette palette = form->commandline->palette();
    palette.setColor(QPalette::Active, QPalette::Text, colour);
    palette.setColor(QPalette::Inactive, QPalette::Text, colour);
    palette.setColor(QPalette::Disabled, QPalette::Text, colour);
    form->commandline->setPalette(palette);
}

// Moves the lines to the file as one dated block between two rules. The list is emptied even when
// the file is not open, so no line is kept or written twice.
void Console::writeLogBlock()
{
    if (loggedLines.isEmpty())
        return;
    if (logFile.isOpen()) {
        QString block = ruleLine + QLatin1Char('\n');
        block += QStringLiteral("# Following commands were logged on ")
                 + QDateTime::currentDateTime().toString(Qt::TextDate) + QLatin1Char('\n');
        for (const QString& line : qAsConst(loggedLines))
            block += line + QLatin1Char('\n');
        block += ruleLine + QLatin1Char('\n');
        logFile.write(block.toUtf8());
        logFile.flush();
    }
    loggedLines.clear();
}

void Console::on_Execute_clicked()
{
    if (!flCore)
        return;
    const QString program = form->commandline->text();
    // Cleared before the run, so that only an error shown during this command can suppress the
    // report below. Console_Update fills it while evaluate runs.
    shownError.clear();
    try {
        flCore->evaluate(program, QStringLiteral("<global>"), false);
        // Reached only on success; a failed command stays in the line for correction.
        form->commandline->clear();
    } catch (const FpgaLibs::Message& failure) {
        qDebug().noquote() << failure.text;
        // A library error that ended the command has been shown already, and the
        // script error quotes it; the script's own failure (a syntax or reference
        // error, a thrown value, its own words around a caught error) has no
        // record and is shown here.
        if (!reportsShownError(failure.text, shownError))
            postError(failure.text);
    } catch (...) {
    }
}

void Console::on_commandline_returnPressed()
{
    on_Execute_clicked();
}

void Console::on_Load_clicked()
{
    UserPrompt::FileRequest request;
    request.parent = this;
    request.title = QStringLiteral("Select Script File for Execution");
    request.dir = lastScriptPath;
    const QString path = UserPrompt::getFileName(request);
    if (path.isEmpty())
        return;
    setCommandLineColour(Qt::black);
    // The path is quoted as a script literal, so C:\a.js gives exec("C:\\a.js"); in the line.
    // Nothing runs until the user executes it.
    form->commandline->setText(QStringLiteral("exec(") + scriptString(path) + QStringLiteral(");"));
    lastScriptPath = path;
}

// "All" or "Commands Only"; closing the box counts as "Commands Only", the default.
static bool askSaveCommandsOnly()
{
    UserPrompt::ChoiceRequest question;
    question.icon = QMessageBox::Question;
    question.informativeText = QStringLiteral("What you want to save ?");
    question.buttons = QStringList{QStringLiteral("All"), QStringLiteral("Commands Only")};
    question.defaultButton = 1;
    return UserPrompt::choose(question) != 0;
}

void Console::on_Save_clicked()
{
    // Taken before the dialogs open, so output that arrives later does not enter the file.
    const QString text = form->ConsoleBox->toPlainText();
    const QStringList lines = text.split(QLatin1Char('\n'), Qt::KeepEmptyParts);
    UserPrompt::FileRequest request;
    request.save = true;
    const QString fileName = UserPrompt::getFileName(request);
    if (fileName.isEmpty())
        return;
    QFile file(fileName);
    const auto saveFailed = [&] {
        postError(QStringLiteral("The console could not be saved to \"") + fileName
                  + QStringLiteral("\": ") + file.errorString());
    };
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        saveFailed();
        return;
    }
    QByteArray out;
    if (askSaveCommandsOnly()) {
        for (const QString& line : lines)
            if (!line.contains(QLatin1Char('#')))
                out += line.toUtf8() + '\n';
    } else {
        out = text.toUtf8();
    }
    // The write may only fill a buffer, so a failed flush counts as a failure just as a short
    // write does.
    const bool written = file.write(out) == out.size() && file.flush();
    file.close();
    if (!written)
        saveFailed();
}

void Console::on_Clear_clicked()
{
    clear();
}

void Console::on_pushButton_clicked()
{
    // Switching off holds back commands and notices on the display only: they are still logged,
    // and an error that ends a batch is still shown. The button names what the next click does.
    displayOn = !displayOn;
    form->pushButton->setText(displayOn ? QStringLiteral("Disable") : QStringLiteral("Enable"));
}

void Console::on_ConsoleBox_textChanged()
{
    historyIndex = 1;
}

void Console::showHistoryLine()
{
    const QStringList lines = form->ConsoleBox->toPlainText().split(QLatin1Char('\n'), Qt::KeepEmptyParts);
    // historyIndex counts from the end: of 5 lines, index 1 reads element 4. Out of range, value()
    // gives an empty string.
    form->commandline->setText(lines.value(lines.size() - historyIndex));
}

bool Console::eventFilter(QObject* obj, QEvent* event)
{
    if (obj != form->commandline)
        return QWidget::eventFilter(obj, event);
    switch (event->type()) {
    case QEvent::FocusIn:
        if (form->commandline->text() == QLatin1String(hintText)) {
            setCommandLineColour(Qt::black);
            form->commandline->clear();
        }
        break;
    case QEvent::FocusOut:
        if (form->commandline->text().isEmpty()) {
            setCommandLineColour(Qt::lightGray);
            form->commandline->setText(QString::fromLatin1(hintText));
        }
        break;
    case QEvent::KeyPress: {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key != Qt::Key_Up && key != Qt::Key_Down)
            break;
        const QStringList lines =
            form->ConsoleBox->toPlainText().split(QLatin1Char('\n'), Qt::KeepEmptyParts);
        const int n = lines.size();
        int& h = historyIndex;
        // The split gives at least one element even for an empty box, so the range 1 to n is
        // valid.
        h = qBound(1, h, n);
        // With the lines a(), # x, b(), # y the index 1 stands on "# y". Up moves to 2, which is
        // b(), and the next Up passes the comment at 3 and stops at 4, which is a().
        if (key == Qt::Key_Up && h < n) {
            const int before = h;
            ++h;
            while (isCommentLine(lines.at(n - h)) && h < n)
                ++h;
            // Nothing but comments lay further up, so the index returns to where it was.
            if (isCommentLine(lines.at(n - h)))
                h = before;
        } else if (key == Qt::Key_Down && h > 1) {
            --h;
            while (isCommentLine(lines.at(n - h)) && h > 1)
                --h;
        }
        showHistoryLine();
        return true;
    }
    default:
        break;
    }
    return QWidget::eventFilter(obj, event);
}

void Console::Console_Update(QList<FpgaLibs::Message*> logger)
{
    if (logger.isEmpty())
        return;
    // Counts nested calls, since processEvents below can deliver another batch. The rollback
    // restores the count on every way out, exceptions included.
    const QScopedValueRollback<int> depth(updateDepth, updateDepth + 1);
    // The oldest lines go before the batch is added, so the list can exceed maxLoggedLines until
    // the next call.
    while (loggedLines.size() > maxLoggedLines)
        loggedLines.removeFirst();

    auto isError = [](const FpgaLibs::Message* record) {
        return dynamic_cast<const FpgaLibs::Error*>(record) != nullptr;
    };
    for (const FpgaLibs::Message* record : logger) {
        // An error is logged wherever it stands in the batch, but only one in last place is
        // displayed, after the loop.
        if (isError(record)) {
            loggedLines.append(errorText(record->text));
            continue;
        }
        if (record->level.toInt() != 0)
            continue;
        // A command keeps its bare text, which is how the history and on_Save_clicked tell it from
        // a notice.
        const QString line = dynamic_cast<const FpgaLibs::CommandInfo*>(record)
                                 ? record->text
                                 : informationText(record->text);
        if (displayOn)
            form->ConsoleBox->appendPlainText(line);
        loggedLines.append(line);
    }
    const FpgaLibs::Message* last = logger.last();
    if (isError(last)) {
        form->ConsoleBox->appendPlainText(errorText(last->text));
        shownError = QLatin1Char('[') + last->context + QStringLiteral("] ") + last->text;
        // The loop has already logged the error, so this block ends with it.
        writeLogBlock();
    }
    // The newest line in view, read from its start (not scrolled to the end of a long line).
    form->ConsoleBox->moveCursor(QTextCursor::End);
    form->ConsoleBox->moveCursor(QTextCursor::StartOfLine);
    form->ConsoleBox->ensureCursorVisible();
    form->ConsoleBox->horizontalScrollBar()->setValue(0);
    // Lets the window repaint while a script keeps the thread busy; other slots can therefore run
    // in the middle of a command.
    QCoreApplication::processEvents();
}
