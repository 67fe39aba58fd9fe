/*
 * Shows the tests of a regression file in an editable table and keeps their numbers in lists with
 * one entry per table row. createTable() fills both; after that an edit of a cell reaches the
 * check for its column, which stores the new numbers or asks the user for another text. An answer
 * is written to the cell and so goes through the same check again, until a text passes or the user
 * cancels. Code that changes cells without wanting a check blocks the table's signals first. A
 * change of the payload mode updates its row directly.
 */
#include "ethernetregressionpageitem.h"

#include "ui_ethernetregressionpageitem.h"

#include "console.h"
#include "ethernetregressionfile.h"
#include "itemlistpage.h"
#include "userprompt.h"

#include <QComboBox>
#include <QHeaderView>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSignalMapper>
#include <QTableWidget>

#include <cstdlib>

using namespace EthernetRegression;

namespace {

const char* const dialogTitle = "Error: Inavlid payload length";
const char* const tryAgain = ".\nPlease enter valid payload length.";

// The last text of a value cell that was loaded or passed its checks.
constexpr int acceptedTextRole = Qt::UserRole;

// Ties a combo box to the table item of its cell: a table item is no Qt object,
// so the signal mappers carry this one, a child of the combo box.
class CellTie : public QObject
{
public:
    CellTie(QTableWidgetItem* item, QObject* parent)
        : QObject(parent)
        , item(item)
    {
    }
    // Its row is asked for when the signal comes, as rows inserted above the cell change the
    // number.
    QTableWidgetItem* const item;
};

// The loaded text counts as accepted without a check, so a cancelled first edit returns to it.
QTableWidgetItem* centredItem(const QString& text)
{
    auto* item = new QTableWidgetItem(text);
    item->setTextAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    item->setData(acceptedTextRole, text);
    return item;
}

// The cell is left neither enabled nor editable. The caller blocks the table's signals or passes
// an item that is not in the table yet, since a dash is no number and its check would open a
// prompt.
void makeRandomCell(QTableWidgetItem* item)
{
    item->setText(QStringLiteral("-"));
    item->setForeground(Qt::gray);
    item->setFlags(Qt::ItemIsDragEnabled);
    item->setData(acceptedTextRole, item->text());
}

} // namespace

// What validateRange() needs to know of one column: the highest number allowed, the lists to store
// in and the wording of its messages. The four lists belong to the page item and are indexed by
// table row; the lowest number allowed is 0 for both columns.
struct ethernetregressionpageitem::RangeColumn
{
    int column;
    int highest;
    QList<int>* mode;
    QList<int>* low;
    QList<int>* high;
    QList<int>* inc;
    const char* echo;
    const char* emptyMessage;
    const char* singleName;
    const char* twoPartLowName;
    const char* threePartLowName;
    const char* highName;
    const char* incName;
};

ethernetregressionpageitem::ethernetregressionpageitem(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::ethernetregressionpageitem)
{
    ui->setupUi(this);
    // Cells that the table creates for an edit are centred like the loaded ones.
    ui->mainRegressionTable->setItemPrototype(centredItem(QString()));
}

ethernetregressionpageitem::~ethernetregressionpageitem()
{
    // The mappers go first: a mapper that outlives its combo boxes takes time
    // quadratic in their number to forget them one by one.
    qDeleteAll(findChildren<QSignalMapper*>(QString(), Qt::FindDirectChildrenOnly));
    delete ui;
}

void ethernetregressionpageitem::set_heading(QString name)
{
    ItemListPage::setHeading(ui->headingLabel, name);
}

void ethernetregressionpageitem::createTable(QString filename, QHash<QString, QString>* AllFileData)
{
    QTableWidget* table = ui->mainRegressionTable;
    // Each setItem() would otherwise send cellChanged and start a check of a loaded value.
    const QSignalBlocker blocker(table);
    Console::postInfo(filename);

    const QStringList headers{QString(), QStringLiteral("Loopback"), QStringLiteral("Fixed/Random Payload Mode"),
                              QStringLiteral("Payload Length"), QStringLiteral("Wait cycles"),
                              QStringLiteral("Test Duration")};
    table->setColumnCount(ColumnCount);
    for (int c = 0; c < ColumnCount; ++c)
        table->setHorizontalHeaderItem(c, new QTableWidgetItem(headers.at(c)));
    table->verticalHeader()->hide();
    // A default column cuts a long header short, all the more when a selected
    // cell turns it bold: the size hint is that of the bold text.
    QHeaderView* header = table->horizontalHeader();
    for (int c = 0; c < ColumnCount; ++c)
        table->setColumnWidth(c, qMax(table->columnWidth(c), header->sectionSizeHint(c)));
    // A null name ends here with the headers alone. A name that the package does not hold gives an
    // empty text and so no rows.
    if (filename.isNull())
        return;

    const QList<TestLine> lines = parseTestFile(AllFileData ? AllFileData->value(filename) : QString());
    auto* loopbackMapper = new QSignalMapper(this);
    auto* payloadModeMapper = new QSignalMapper(this);
    // The row count first: rows inserted one by one beside cell widgets cost quadratic time.
    const int first = table->rowCount();
    table->setRowCount(first + lines.size());
    const auto addCombo = [table](int row, int column, const QStringList& names, int index,
                                  QSignalMapper* mapper) {
        auto* combo = new QComboBox;
        combo->addItems(names);
        // The index is set before the combo box is connected, so loading sends no change. An index
        // of -1 leaves the box without a selection.
        combo->setCurrentIndex(index);
        auto* item = new QTableWidgetItem;
        table->setItem(row, column, item);
        table->setCellWidget(row, column, combo);
        connect(combo, QOverload<int>::of(&QComboBox::currentIndexChanged), mapper,
                QOverload<>::of(&QSignalMapper::map));
        mapper->setMapping(combo, new CellTie(item, combo));
    };
    for (int n = 0; n < lines.size(); ++n) {
        const TestLine& line = lines.at(n);
        // A second call adds its rows below those already there: with 3 rows present the first new
        // line gets row 3, which is also the end of each list.
        const int row = first + n;
        addCombo(row, LoopbackColumn, loopbackNames(), line.loopbackIndex, loopbackMapper);
        addCombo(row, PayloadModeColumn, payloadModeNames(), line.payloadModeIndex, payloadModeMapper);

        QTableWidgetItem* payload = centredItem(line.fields.at(PayloadLengthField));
        if (line.payload.mode == RandomPayload)
            makeRandomCell(payload);
        table->setItem(row, PayloadLengthColumn, payload);
        payloadModeList.insert(row, line.payload.mode);
        payloadLowList.insert(row, line.payload.low);
        payloadHighList.insert(row, line.payload.high);
        payloadIncList.insert(row, line.payload.inc);

        table->setItem(row, WaitCyclesColumn, centredItem(line.fields.at(WaitCyclesField)));
        waitCyclesModeList.insert(row, line.waitCycles.mode);
        waitCyclesLowList.insert(row, line.waitCycles.low);
        waitCyclesHighList.insert(row, line.waitCycles.high);
        waitCyclesIncList.insert(row, line.waitCycles.inc);

        table->setItem(row, TestDurationColumn, centredItem(line.fields.at(TestDurationField)));
        testDurationList.insert(row, line.testDuration);
    }
    // Several items share the page: without a floor each table shrinks to a
    // row or less, and the page scrolls instead.
    const int shownRows = qMin(table->rowCount(), 5);
    if (shownRows > 0)
        table->setMinimumHeight(table->horizontalHeader()->sizeHint().height()
                                + shownRows * table->verticalHeader()->defaultSectionSize()
                                + table->horizontalScrollBar()->sizeHint().height() + 2 * table->frameWidth());
    connect(loopbackMapper, &QSignalMapper::mappedObject, this, &ethernetregressionpageitem::loopBackModeChanged);
    connect(payloadModeMapper, &QSignalMapper::mappedObject, this,
            &ethernetregressionpageitem::payLoadModeChanged);
}

// Gives -1 for an object that is no tie; cellWidget() then finds no combo box.
int ethernetregressionpageitem::tiedRow(QObject* object)
{
    auto* tie = dynamic_cast<CellTie*>(object);
    return tie ? tie->item->row() : -1;
}

void ethernetregressionpageitem::loopBackModeChanged(QObject* object)
{
    const int row = tiedRow(object);
    auto* combo = qobject_cast<QComboBox*>(ui->mainRegressionTable->cellWidget(row, LoopbackColumn));
    Console::postInfo(QStringLiteral("Row# %1 Index# %2").arg(row).arg(combo ? combo->currentIndex() : -1));
}

void ethernetregressionpageitem::payLoadModeChanged(QObject* object)
{
    QTableWidget* table = ui->mainRegressionTable;
    const int row = tiedRow(object);
    auto* combo = qobject_cast<QComboBox*>(table->cellWidget(row, PayloadModeColumn));
    if (!combo || row >= payloadModeList.size())
        return;
    // The dash and the changes of colour and flags would each send cellChanged and start the
    // payload check.
    const QSignalBlocker blocker(table);
    QTableWidgetItem* cell = table->item(row, PayloadLengthColumn);
    if (!cell)
        return;
    // Index 1 is Random in payloadModeNames(); the other choice makes the cell editable again.
    if (combo->currentIndex() == 1) {
        makeRandomCell(cell);
        payloadModeList[row] = RandomPayload;
    } else {
        cell->setText(QStringLiteral("0"));
        cell->setForeground(Qt::black);
        cell->setFlags(Qt::ItemIsEditable | Qt::ItemIsDragEnabled | Qt::ItemIsEnabled);
        cell->setData(acceptedTextRole, cell->text());
        // The cell shows 0: store it, so Save Test reports what the table shows.
        payloadModeList[row] = SingleValue;
        payloadLowList[row] = 0;
    }
}

void ethernetregressionpageitem::on_loadTestButton_clicked()
{
    QTableWidget* table = ui->mainRegressionTable;
    const int before = table->rowCount();
    // The new row goes below the first one, so a table without rows takes none and the count stays
    // as it was.
    table->insertRow(1);
    if (table->rowCount() == before)
        return;
    // Every list keeps one entry per row: the new row holds mode 0 and zeros.
    for (QList<int>* list : {&waitCyclesLowList, &waitCyclesHighList, &waitCyclesIncList, &waitCyclesModeList,
                             &payloadLowList, &payloadHighList, &payloadIncList, &payloadModeList})
        list->insert(1, 0);
    testDurationList.insert(1, 0);
}

void ethernetregressionpageitem::on_saveTestButton_clicked()
{
    // The values come from the lists, so a text that was never accepted does not show up here;
    // value() gives 0 for a row without an entry.
    for (int i = 0; i < ui->mainRegressionTable->rowCount(); ++i)
        Console::postInfo(QStringLiteral("Row# %1 Low= %2 High= %3 Increment= %4 Mode= %5")
                              .arg(i)
                              .arg(payloadLowList.value(i))
                              .arg(payloadHighList.value(i))
                              .arg(payloadIncList.value(i))
                              .arg(payloadModeList.value(i)));
}

void ethernetregressionpageitem::on_mainRegressionTable_cellChanged(int row, int column)
{
    Console::postInfo(QStringLiteral("on_mainRegressionTable_cellChanged Row# %1 Column# %2").arg(row).arg(column));
    // The combo box columns need no check here, as their mappers report changes.
    switch (column) {
    case PayloadLengthColumn:
        validatePayloadLength(row);
        break;
    case WaitCyclesColumn:
        validateWaitCycles(row);
        break;
    case TestDurationColumn:
        validateTestDuration(row);
        break;
    default:
        break;
    }
}

void ethernetregressionpageitem::validatePayloadLength(int row)
{
    // Numbers from 0 to 65533 pass. The lists are handed over by address, so validateRange()
    // changes the members themselves.
    const RangeColumn column{PayloadLengthColumn, 65533, &payloadModeList, &payloadLowList, &payloadHighList,
                             &payloadIncList, "validatePayloadLength",
                             "Payload length cannot be left blank. Please enter valid payload length",
                             "'payload length'", "'payload length range low'", "'payload length range low'",
                             "'payload length range high'", "'payload length range inc'"};
    validateRange(row, column);
}

void ethernetregressionpageitem::validateWaitCycles(int row)
{
    const RangeColumn column{WaitCyclesColumn, 255, &waitCyclesModeList, &waitCyclesLowList, &waitCyclesHighList,
                             &waitCyclesIncList, "validateWaitCycles",
                             "Wait cycles cannot be left empty. Please enter valid wait cycles", "'Wait Cycles'",
                             "'Wait Cycles' range low", "'Wait Cycles' rane low", "'Wait Cycles' range high",
                             "'Wait Cycles' range incrment"};
    validateRange(row, column);
}

// Checks the text as one number, low:high or low:inc:high. The lists are written only after all
// parts of the text have passed, so a refused text leaves the row's numbers as they were.
void ethernetregressionpageitem::validateRange(int row, const RangeColumn& c)
{
    QTableWidgetItem* cell = ui->mainRegressionTable->item(row, c.column);
    // A cell without an item has no text to check, and a row beyond the lists has no entry to
    // store in.
    if (!cell || row >= c.mode->size())
        return;
    const QString text = cell->text();
    const QStringList parts = text.split(QLatin1Char(':'), Qt::KeepEmptyParts);
    Console::postInfo(QLatin1String(c.echo));
    // An empty text would split into one empty part and give the message for a bad number, so it
    // is caught first.
    if (text.isEmpty()) {
        writeAnswer(row, c.column, showFileDialogAndGetNewText(QLatin1String(c.emptyMessage), text));
        return;
    }
    bool ok = false;
    // Converts and checks one part; false when rejected (the answer is then written).
    const auto checked = [&](int i, const char* name, int* value) {
        *value = parts.at(i).toInt(&ok, 10);
        // ok carries the result of the conversion in and the verdict of the range check out.
        const QString answer = validateNumberInRange(*value, 0, c.highest, &ok, QLatin1String(name), text);
        if (!ok)
            writeAnswer(row, c.column, answer);
        return ok;
    };
    int low = 0;
    int high = 0;
    switch (parts.size()) {
    case 1:
        if (!checked(0, c.singleName, &low))
            return;
        (*c.mode)[row] = SingleValue;
        (*c.low)[row] = low;
        break;
    case 2:
        if (!checked(0, c.twoPartLowName, &low) || !checked(1, c.highName, &high))
            return;
        (*c.mode)[row] = LowHigh;
        (*c.low)[row] = low;
        (*c.high)[row] = high;
        // The form low:high has no step of its own: 10:20 stores 1 and 20:10 stores -1. Equal ends
        // leave the stored step unchanged.
        if (low != high)
            (*c.inc)[row] = low < high ? 1 : -1;
        break;
    case 3: {
        // Both ends come first, because the step is judged against them.
        if (!checked(0, c.threePartLowName, &low) || !checked(2, c.highName, &high))
            return;
        const int inc = parts.at(1).toInt(&ok, 10);
        const QString answer = validateIncrementInRange(inc, low, high, &ok, QLatin1String(c.incName), text);
        if (!ok) {
            writeAnswer(row, c.column, answer);
            return;
        }
        (*c.mode)[row] = LowIncHigh;
        (*c.low)[row] = low;
        (*c.high)[row] = high;
        (*c.inc)[row] = inc;
        break;
    }
    default:
        // Four or more parts are left as they stand.
        return;
    }
    // Reached only when the lists hold the new numbers, so the accepted text and the lists agree.
    acceptText(row, c.column);
}

void ethernetregressionpageitem::validateTestDuration(int row)
{
    QTableWidgetItem* cell = ui->mainRegressionTable->item(row, TestDurationColumn);
    if (!cell || row >= testDurationList.size())
        return;
    bool ok = false;
    // toUInt() clears ok for an empty text, for -5 and for 4294967296, which no longer fits.
    const unsigned int duration = cell->text().toUInt(&ok, 10);
    if (!ok) {
        writeAnswer(row, TestDurationColumn,
                    showFileDialogAndGetNewText(
                        QStringLiteral("Test duration cannot be left empty. Please enter valid wait cycles"),
                        cell->text()));
        return;
    }
    testDurationList[row] = duration;
    acceptText(row, TestDurationColumn);
}

// On entry ok tells whether the text converted; after a refusal it is false on return. The
// returned string is then the user's answer, null after a cancel.
QString ethernetregressionpageitem::validateNumberInRange(int value, int low, int high, bool* ok,
                                                          QString fieldName, QString oldText)
{
    if (!*ok)
        return showFileDialogAndGetNewText(QStringLiteral("Inavlid decimal number ") + fieldName +
                                               QLatin1String(tryAgain),
                                           oldText);
    if (value > high || value < low) {
        *ok = false;
        return showFileDialogAndGetNewText(
            fieldName + QStringLiteral("must be with in %1 - %2").arg(low).arg(high) + QLatin1String(tryAgain),
            oldText);
    }
    return QStringLiteral("");
}

// The step needs the sign that leads from low to high and may not exceed their distance: 10:5:20
// passes, 10:11:20 is refused, and so is 5:1:5, as no step fits between equal ends. The distance
// is compared in 64 bits because the absolute value of the lowest int does not fit an int.
QString ethernetregressionpageitem::validateIncrementInRange(int inc, int low, int high, bool* ok,
                                                             QString fieldName, QString oldText)
{
    QString message;
    if (!*ok) {
        message = QStringLiteral("Inavlid decimal number ") + fieldName + QLatin1String(tryAgain);
    } else if (inc == 0) {
        message = fieldName + QStringLiteral(" cannot be 0.\nPlease enter valid payload length.");
    } else if (low < high && inc < 0) {
        message = QStringLiteral("For 'range low' less than 'range high', 'range inc' cannot be negative.\n"
                                 "Please enter valid payload length");
    } else if (low > high && inc > 0) {
        message = QStringLiteral("For 'range low' greater than 'range high', 'range inc' cannot be positive.\n"
                                 "Please enter valid payload length");
    } else if (std::abs(qint64(inc)) <= std::abs(qint64(low) - qint64(high))) {
        return QStringLiteral("");
    } else {
        message = fieldName + QStringLiteral(" must lie within low-high range.\nPlease enter valid payload length");
    }
    *ok = false;
    return showFileDialogAndGetNewText(message, oldText);
}

// Returns a null string when the user cancels, which writeAnswer() tells apart from an answer.
QString ethernetregressionpageitem::showFileDialogAndGetNewText(QString labelText, QString oldText)
{
    UserPrompt::TextRequest request;
    request.parent = this;
    request.title = QLatin1String(dialogTitle);
    request.label = labelText;
    request.text = oldText;
    // An answer equal to the old text would leave the cell unchanged and send no cellChanged, so
    // the same question is asked again; an empty answer is not taken either.
    for (;;) {
        const std::optional<QString> answer = UserPrompt::getText(request);
        if (!answer)
            return QString();
        if (!answer->isEmpty() && *answer != oldText)
            return *answer;
    }
}

// With 5 accepted and abc typed in the payload column, an answer of 70000 is refused as well, and
// a cancel then puts 5 back.
void ethernetregressionpageitem::writeAnswer(int row, int column, const QString& answer)
{
    QTableWidgetItem* cell = ui->mainRegressionTable->item(row, column);
    if (!cell)
        return;
    if (answer.isNull()) {
        // Cancelled: back to the last accepted text; the lists keep their entries.
        const QSignalBlocker blocker(ui->mainRegressionTable);
        cell->setText(cell->data(acceptedTextRole).toString());
        return;
    }
    // Signals stay on here: the new text sends cellChanged and is checked before setText()
    // returns. The caller must therefore return at once, or it would overwrite what that nested
    // check stored.
    cell->setText(answer);
}

void ethernetregressionpageitem::acceptText(int row, int column)
{
    QTableWidgetItem* cell = ui->mainRegressionTable->item(row, column);
    // Storing data in an item also sends cellChanged, which would run the check once more.
    const QSignalBlocker blocker(ui->mainRegressionTable);
    cell->setData(acceptedTextRole, cell->text());
}
