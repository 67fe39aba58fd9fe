/*
 * Turns the register tree into one flat table of bit fields, filters its rows and exchanges their
 * values with the registers. FeaturePage_Initializer() works out addresses in the tree, and
 * createTable() collects rows that are then put into the table together. Six lists and rowCache
 * run parallel to the table rows and must grow with them. regDataList holds the last known values:
 * edits are coloured against them, a cancelled prompt goes back to them, and a completed read or
 * write replaces them. Which rows are shown follows from the checked tree leaves and the filter.
 */
#include "regfilepage.h"
#include "ui_regfilepage.h"

#include "console.h"
#include "userprompt.h"

#include "FpgaLibsCore.h"
#include "FpgaLibsRegister.h"

#include <QApplication>
#include <QHeaderView>
#include <QItemSelection>
#include <QPointer>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QStringMatcher>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <algorithm>
#include <vector>

namespace {

const QString ActiveRow = QStringLiteral("ACTIVE_ROW");
const QString UnactiveRow = QStringLiteral("UNACTIVE_ROW");
// Stands in bitHighList for a header row, whose bitLowList entry is then the number of its fields
// and not a bit.
const QString Merged = QStringLiteral("MERGED");
const QString ReadOnly = QStringLiteral("R/O");
const QColor RejectedColour(QStringLiteral("#FFDDDD"));
const QColor EditedColour(QStringLiteral("#CAFF70"));

enum Column { HeaderRowColumn = 0, AddressColumn = 1, NameColumn = 2, DataColumn = 3 };

// Tree columns the page writes.
enum TreeColumn { PrefixColumn = 4, AbsoluteColumn = 5, FirstRowColumn = 6, EndRowColumn = 7 };

// Selectable is left out here and added for the name cells of field rows only, so a selected cell
// stands for one register field.
const Qt::ItemFlags BaseFlags = Qt::ItemIsEnabled | Qt::ItemIsDragEnabled;

QString hexText(quint64 value)
{
    return QStringLiteral("0x") + QString::number(value, 16);
}

// Data texts ("0x" and hex digits, or what the user typed) compared by value.
bool sameValue(const QString& a, const QString& b)
{
    // Base 0 reads the prefix, so "0x10" and "16" are equal. Text that is no number of 32 bits
    // falls back to a plain comparison.
    bool okA = false, okB = false;
    const uint va = a.toUInt(&okA, 0);
    const uint vb = b.toUInt(&okB, 0);
    if (okA && okB)
        return va == vb;
    return a == b;
}

// A data cell coloured as edited (its value differs from the last known one).
bool showsEdit(const QTableWidgetItem* data)
{
    // The background colour is the one record of an edit, so whatever recolours a cell also
    // changes what the Edited filter and the Edited choice of Write find.
    const QVariant bg = data ? data->data(Qt::BackgroundRole) : QVariant();
    return bg.isValid() && bg.value<QBrush>().color() == EditedColour;
}

bool validBits(int high, int low)
{
    return low >= 0 && low <= high && high <= 31;
}

// Bits 7 to 4 give ((1 << 4) - 1) << 4 = 0xF0. The shift is done in 64 bits because a full word,
// 31 to 0, shifts by 32. The bits must have passed validBits().
quint64 fieldMask(int high, int low)
{
    return ((quint64(1) << (high - low + 1)) - 1) << low;
}

// The row text of a tree item: its TREE.csv fields joined again.
QString rowTextOf(QTreeWidgetItem* item)
{
    // Column 0 is skipped. The result is looked up in ancestorChains, so it has to equal the line
    // of the file character by character.
    QStringList fields;
    for (int c = 1; c < item->columnCount(); ++c)
        fields.append(item->text(c));
    return fields.join(QLatin1Char(','));
}

bool isBlockRow(const QString& rowText)
{
    return rowText.contains(QLatin1String(".csv"), Qt::CaseInsensitive);
}

// Pushes the wait cursor once and pops it on every way out.
class WaitCursor
{
public:
    void set()
    {
        if (!pushed) {
            QApplication::setOverrideCursor(Qt::WaitCursor);
            pushed = true;
        }
    }
    void restore()
    {
        if (pushed) {
            QApplication::restoreOverrideCursor();
            pushed = false;
        }
    }
    ~WaitCursor() { restore(); }

private:
    bool pushed = false;
};

// Many cell and row changes at once: no cell-changed handling, no repaint per change.
class BulkChange
{
public:
    // The earlier update state is remembered, so an inner BulkChange, as in
    // setRowsHiddenStateOfEveryItemInList(), leaves painting off for the outer one. With the
    // model's signals blocked the view hears nothing of the changes, hence the repaint in the
    // destructor. Rows must be added before such a block starts, or the view would not learn of
    // them.
    explicit BulkChange(QTableWidget* table)
        : table(table), tableBlock(table), modelBlock(table->model()), updates(table->updatesEnabled())
    {
        table->setUpdatesEnabled(false);
    }
    ~BulkChange()
    {
        table->setUpdatesEnabled(updates);
        table->viewport()->update();
    }

private:
    QTableWidget* table;
    QSignalBlocker tableBlock;
    QSignalBlocker modelBlock;
    bool updates;
};

// The address cell: black text on shown rows, white on hidden ones. The colour
// follows a flag, so showing and hiding thousands of rows sets no item data.
class AddressItem : public QTableWidgetItem
{
public:
    static constexpr int Type = QTableWidgetItem::UserType + 1;
    explicit AddressItem(const QString& text) : QTableWidgetItem(text, Type) {}

    QVariant data(int role) const override
    {
        // Before the first setBlack() the cell keeps its ordinary colour. Changing the flag sends
        // no signal, so the caller has to see to the repaint.
        if (role == Qt::ForegroundRole && colourSet)
            return QBrush(black ? Qt::black : Qt::white);
        return QTableWidgetItem::data(role);
    }
    QTableWidgetItem* clone() const override { return new AddressItem(*this); }

    // False when the colour is already so.
    bool setBlack(bool on)
    {
        if (colourSet && black == on)
            return false;
        colourSet = true;
        black = on;
        return true;
    }

private:
    bool colourSet = false;
    bool black = false;
};

} // namespace

// A table row made by createTable before it is put into the table.
struct RegfilePage::PendingRow
{
    bool header = false;
    QString headerRow;  // column 0
    QString address;
    QString name;
    QString data;
    QString toolTip;
    QString type;
    QString path;
    QString high;
    QString low;
    bool editable = false;
};

RegfilePage::RegfilePage(QHash<QString, QString>* table, QWidget* parent)
    : FeaturePage(parent), ui(new Ui::RegfilePage), packageTable(table)
{
    ui->setupUi(this);
    ui->MainRegisterTable->clearContents();
    ui->MainRegisterTable->setRowCount(0);
    configureTable();
    ui->progressBar->hide();
}

RegfilePage::~RegfilePage()
{
    delete pending;
    delete ui;
}

QTableWidget* RegfilePage::table() const
{
    return ui->MainRegisterTable;
}

void RegfilePage::configureTable()
{
    QTableWidget* t = ui->MainRegisterTable;
    t->setColumnCount(4);
    t->setHorizontalHeaderLabels({QString(), QStringLiteral("Address (Hex)"),
                                  QStringLiteral("Register Name"), QStringLiteral("Data")});
    t->setColumnWidth(HeaderRowColumn, 20);
    // Hidden, but in use: in a grouped field row it holds the row number of the group's header.
    t->setColumnHidden(HeaderRowColumn, true);
    t->setColumnWidth(AddressColumn, 170);
    t->setColumnWidth(NameColumn, 300);
    t->setColumnWidth(DataColumn, 90);
    t->horizontalHeader()->setStretchLastSection(true);
    t->verticalHeader()->hide();
    t->setSelectionMode(QAbstractItemView::ExtendedSelection);
}

// ---------------------------------------------------------------------------
// Building the table

void RegfilePage::FeaturePage_Initializer(QTreeWidget* tree)
{
    // The enclosing rows of every TREE.csv row, gathered as the register map does.
    ancestorChains.clear();
    itemRowText.clear();
    itemChains.clear();
    if (packageTable) {
        QHash<QString, QString> ancestorAddress;
        // Rows are taken from top to bottom, and a row's chain is made from the addresses gathered
        // so far, so an enclosing row has to come before what it encloses. Block rows, those
        // naming a .csv file, are not gathered. If a line occurs twice, its first chain stays.
        const QStringList rows = packageTable->value(QStringLiteral("REGFILE/TREE.csv")).split(QLatin1Char('\n'));
        for (const QString& row : rows) {
            if (row.trimmed().isEmpty())
                continue;
            const QStringList fields = row.split(QLatin1Char(','));
            if (!ancestorChains.contains(row))
                ancestorChains.insert(row, FpgaLibs::Register::ancestorAddresses(ancestorAddress, fields.at(0)));
            if (!isBlockRow(row))
                ancestorAddress.insert(fields.at(0), fields.value(1));
        }
    }
    // Row texts before the bookkeeping columns overwrite any of them.
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        itemRowText.insert(*it, rowTextOf(*it));

    calculateAbsoluteAddressOfEveryItemInTree(tree->invisibleRootItem());

    QList<QTreeWidgetItem*> leaves;
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        if ((*it)->childCount() == 0)
            leaves.append(*it);
    createTableEntriesForEveryItemInList(leaves);
}

void RegfilePage::calculateAbsoluteAddressOfEveryItemInTree(QTreeWidgetItem* item)
{
    if (!item->treeWidget() || item != item->treeWidget()->invisibleRootItem()) {
        const QString rowText = itemRowText.value(item, rowTextOf(item));
        QStringList chain;
        const auto known = ancestorChains.constFind(rowText);
        if (known != ancestorChains.constEnd()) {
            chain = known.value();
        } else {
            // Not from the package's TREE.csv: the enclosing tree rows that are not blocks.
            for (QTreeWidgetItem* p = item->parent(); p; p = p->parent()) {
                const QString parentText = itemRowText.value(p, rowTextOf(p));
                chain.append(isBlockRow(parentText) ? QString() : p->text(2));
            }
        }
        // Only a register block's own offset is a plain block offset; the address of
        // any other row may carry a bar, as the rows below it take it.
        QString address;
        if (item->childCount() == 0 && isBlockRow(rowText))
            address = FpgaLibs::Register::absoluteAddress(chain, item->text(2), QStringLiteral("0"));
        else
            address = FpgaLibs::Register::absoluteAddress(QStringList(item->text(2)) + chain,
                                                          QStringLiteral("0"), QStringLiteral("0"));
        // "0:1f00" splits into "0:" and "1f00". Without a colon the index is -1, so the prefix is
        // empty and the sum is the whole text.
        const int colon = address.lastIndexOf(QLatin1Char(':'));
        const QString prefix = colon >= 0 ? address.left(colon + 1) : QString();
        const QString sum = address.mid(colon + 1);
        item->setText(PrefixColumn, prefix);
        item->setText(AbsoluteColumn, sum);
        item->setToolTip(0, sum);
        itemChains.insert(item, chain);
    }
    for (int i = 0; i < item->childCount(); ++i)
        calculateAbsoluteAddressOfEveryItemInTree(item->child(i));
}

void RegfilePage::createTableEntriesForEveryItemInList(QList<QTreeWidgetItem*> leafItems)
{
    QTableWidget* t = ui->MainRegisterTable;
    delete pending;
    // Works in two stages: createTable() gathers the rows of the leaves here, then one pass fills
    // table and lists. Row numbers are already fixed in the first stage as rowCount() plus
    // pending->size(), so the rows must go in unchanged, in order and right at the table's end.
    pending = new QList<PendingRow>;
    {
        // Blocks just the table's signals, so cellChanged does not run for half-filled rows, while
        // the model still tells the view about the new ones.
        QSignalBlocker block(t);
        for (QTreeWidgetItem* leaf : leafItems)
            createTable(QStringLiteral("REGFILE/") + leaf->text(3), leaf);

        // All rows at once: far cheaper than inserting them one by one. The view
        // learns of the new rows; filling them needs no repaint per cell.
        const int first = t->rowCount();
        t->setRowCount(first + pending->size());
        BulkChange bulk(t);
        QFont headerFont;
        headerFont.setPointSize(11);
        headerFont.setBold(true);
        headerFont.setWeight(75);
        for (int i = 0; i < pending->size(); ++i) {
            const PendingRow& p = pending->at(i);
            const int row = first + i;

            auto* marker = new QTableWidgetItem(p.headerRow);
            marker->setFlags(BaseFlags | Qt::ItemIsUserCheckable);
            t->setItem(row, HeaderRowColumn, marker);

            auto* address = new AddressItem(p.address);
            address->setFlags(BaseFlags);
            address->setTextAlignment(Qt::AlignCenter);
            t->setItem(row, AddressColumn, address);

            auto* name = new QTableWidgetItem(p.name);
            auto* data = new QTableWidgetItem(p.data);
            if (p.header) {
                name->setFlags(BaseFlags);
                name->setFont(headerFont);
                data->setFlags(BaseFlags | Qt::ItemIsUserCheckable | Qt::ItemIsEditable);
            } else {
                name->setFlags(BaseFlags | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
                data->setFlags(BaseFlags | (p.editable ? Qt::ItemIsEditable : Qt::NoItemFlags));
                address->setToolTip(p.toolTip);
                name->setToolTip(p.toolTip);
                data->setToolTip(p.toolTip);
            }
            t->setItem(row, NameColumn, name);
            t->setItem(row, DataColumn, data);

            // Header rows append too, or the indexes of the rows below would shift.
            regTypeList.append(p.type);
            regDataList.append(p.data);
            regPathList.append(p.path);
            rowStateList.append(ActiveRow);
            bitHighList.append(p.high);
            bitLowList.append(p.low);
        }
        // The address cell of a header spans its fields as well: 3 fields need 4 rows.
        for (int i = 0; i < pending->size(); ++i)
            if (pending->at(i).header)
                t->setSpan(first + i, AddressColumn, pending->at(i).low.toInt() + 1, 1);
        formatRegisterAddrInTable(t);
    }
    delete pending;
    pending = nullptr;

    // Filled for the whole table, not just the new rows, because the common address width may have
    // changed the older texts. header is -1 for a row outside a group, and type is -1 for a type
    // that RegisterTypeStrings does not list; searchRows() hides such a field.
    rowCache.assign(t->rowCount(), RowCache());
    for (int r = 0; r < t->rowCount(); ++r) {
        RowCache& c = rowCache[r];
        c.address = t->item(r, AddressColumn)->text();
        if (isFieldRow(r))
            c.name = t->item(r, NameColumn)->text();
        const QString marker = t->item(r, HeaderRowColumn)->text();
        c.header = marker.isEmpty() ? -1 : marker.toInt();
        c.spanned = t->rowSpan(r, AddressColumn) > 1;
        c.isHeader = !isFieldRow(r);
        c.active = rowStateList.at(r) == ActiveRow;
        c.type = c.isHeader ? -1 : FpgaLibs::RegisterTypeStrings.indexOf(regTypeList.at(r));
        if (c.isHeader)
            c.shownCount = bitLowList.at(r).toInt();
    }

    // Posted once the table is whole: the console lets events run when it shows them.
    const QStringList notices = buildNotices;
    // Emptied before posting, so a build started by such an event does not find the old notices.
    buildNotices.clear();
    for (const QString& notice : notices)
        Console::postInfo(notice);
}

void RegfilePage::createTable(QString filename, QTreeWidgetItem* item)
{
    if (!pending)
        return;
    const QString path = item->text(1);
    const QStringList chain = itemChains.value(item);
    const QString blockOffset = item->text(2);
    const int start = ui->MainRegisterTable->rowCount() + pending->size();

    // Field rows of this leaf. Blank lines, lines of fewer than six fields and lines
    // whose address cannot be formed hold no field of the register map: no row.
    QList<PendingRow> fields;
    const QStringList lines = packageTable ? packageTable->value(filename).split(QLatin1Char('\n')) : QStringList();
    for (const QString& line : lines) {
        if (line.trimmed().isEmpty())
            continue;
        const QStringList f = line.split(QLatin1Char(','));
        if (f.size() < 6)
            continue;
        const QString address = FpgaLibs::Register::absoluteAddress(chain, blockOffset, f.at(0));
        if (address.isEmpty())
            continue;

        // Columns of the line: address, name, high bit, low bit, initial value in hex without
        // prefix, type. Further columns are ignored.
        PendingRow p;
        p.address = address;
        p.name = path + QLatin1Char(':') + f.at(1);
        p.type = f.at(5);
        p.path = path;
        p.high = f.at(2);
        p.low = f.at(3);
        const int high = p.high.toInt();
        const int low = p.low.toInt();
        const bool goodBits = validBits(high, low);
        p.toolTip = (p.high == p.low ? QStringLiteral("Data Bit: ") + p.high
                                     : QStringLiteral("Data Bits: ") + p.high + QLatin1Char(':') + p.low)
                    + QStringLiteral("\nReg Type: ") + p.type;
        // A field with an impossible bit range is shown but cannot be edited.
        p.editable = goodBits && p.type != ReadOnly;

        // The file's initial value must be a value of the field: it is the last known
        // value that Cancel restores.
        p.data = QStringLiteral("0x") + f.at(4);
        // For bits 7 to 4 the largest value is 0xF0 >> 4 = 15, so "1f" becomes 0x0 with a notice.
        // With an impossible bit range the text just has to be a number.
        bool ok = false;
        const uint v = p.data.toUInt(&ok, 0);
        if (!ok || (goodBits && quint64(v) > (fieldMask(high, low) >> low))) {
            buildNotices.append(QStringLiteral("Initial data \"") + f.at(4) + QStringLiteral("\" of register ")
                                + p.name + QStringLiteral(" is not a value of its bits, shown as 0x0"));
            p.data = QStringLiteral("0x0");
        }
        fields.append(p);
    }

    // Header rows over runs of two or more rows of one register word.
    for (int i = 0; i < fields.size();) {
        // Counts neighbouring rows with the same address. The same word further down, after a
        // different address, starts a group of its own.
        int n = 1;
        while (i + n < fields.size() && fields.at(i + n).address == fields.at(i).address)
            ++n;
        if (n >= 2) {
            // The header is appended next, so this is its own row. With 10 rows in the table and 2
            // pending it is 12, and the fields in rows 13 onwards carry "12" in the hidden column.
            const int headerRow = ui->MainRegisterTable->rowCount() + pending->size();
            PendingRow h;
            h.header = true;
            h.address = fields.at(i).address;
            h.name = QStringLiteral("(Multiple ") + QString::number(n) + QLatin1Char('/') + QString::number(n)
                     + QStringLiteral(" visible)");
            h.data = QStringLiteral("0x0");
            h.high = Merged;
            h.low = QString::number(n);
            pending->append(h);
            for (int k = 0; k < n; ++k) {
                PendingRow f = fields.at(i + k);
                f.headerRow = QString::number(headerRow);
                pending->append(f);
            }
        } else {
            pending->append(fields.at(i));
        }
        i += n;
    }

    // The rows of the leaf, first included and end excluded, kept as text in the tree. A leaf
    // without fields gets equal numbers, an empty range.
    item->setText(FirstRowColumn, QString::number(start));
    item->setText(EndRowColumn, QString::number(ui->MainRegisterTable->rowCount() + pending->size()));
}

// Pads the part after the last colon to the longest one in the table. At width 4, "0:1f" becomes
// "0:001f" and "1f" becomes "001f". A second call changes nothing.
void RegfilePage::formatRegisterAddrInTable(QTableWidget* table)
{
    const int rows = table->rowCount();
    int width = 0;
    for (int r = 0; r < rows; ++r) {
        const QTableWidgetItem* cell = table->item(r, AddressColumn);
        if (!cell)
            continue;
        const QString text = cell->text();
        width = std::max(width, text.size() - (text.lastIndexOf(QLatin1Char(':')) + 1));
    }
    BulkChange bulk(table);
    for (int r = 0; r < rows; ++r) {
        QTableWidgetItem* cell = table->item(r, AddressColumn);
        if (!cell)
            continue;
        const QString text = cell->text();
        const int colon = text.lastIndexOf(QLatin1Char(':'));
        const QStringList parts = text.split(QLatin1Char(':'));
        const QString formatted = (parts.size() > 1 ? parts.first() + QLatin1Char(':') : QString())
                                  + text.mid(colon + 1).rightJustified(width, QLatin1Char('0'));
        if (formatted != text)
            cell->setText(formatted);
    }
}

// ---------------------------------------------------------------------------
// Row activation and the filter

void RegfilePage::Tree_SelectionChanged(QTreeWidget* tree)
{
    // Only leaves own table rows; a tree item with children is passed over whatever its check
    // state.
    QList<QTreeWidgetItem*> unchecked, checked;
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        if ((*it)->childCount() != 0)
            continue;
        ((*it)->checkState(0) == Qt::Checked ? checked : unchecked).append(*it);
    }
    QTableWidget* t = ui->MainRegisterTable;
    {
        BulkChange bulk(t);
        setRowsHiddenStateOfEveryItemInList(unchecked, false);
        // Rows of checked leaves become active; the search below decides whether
        // each is shown, so they are not all shown first.
        for (QTreeWidgetItem* leaf : checked) {
            const int end = std::min(leaf->text(EndRowColumn).toInt(), rowStateList.size());
            for (int r = leaf->text(FirstRowColumn).toInt(); r < end; ++r) {
                rowStateList[r] = ActiveRow;
                rowCache[r].active = true;
            }
        }
    }
    if (!searchRows()) {
        // The address text was rejected: the active rows stay shown.
        BulkChange bulk(t);
        for (int r = 0; r < rowStateList.size(); ++r)
            if (rowStateList.at(r) == ActiveRow && t->isRowHidden(r))
                t->setRowHidden(r, false);
        syncSpans();
    }
}

// myState true shows the rows and makes them active, false does the opposite. isRowHidden() equal
// to myState means the row is in the wrong state, so other rows are left alone. rowStateList and
// rowCache hold the same fact and must be changed together.
void RegfilePage::setRowsHiddenStateOfEveryItemInList(QList<QTreeWidgetItem*> items, bool myState)
{
    QTableWidget* t = ui->MainRegisterTable;
    BulkChange bulk(t);
    for (QTreeWidgetItem* leaf : items) {
        const int end = std::min(leaf->text(EndRowColumn).toInt(), rowStateList.size());
        for (int r = leaf->text(FirstRowColumn).toInt(); r < end; ++r) {
            if (t->isRowHidden(r) == myState)
                t->setRowHidden(r, !myState);
            rowStateList[r] = myState ? ActiveRow : UnactiveRow;
            rowCache[r].active = myState;
        }
    }
}

void RegfilePage::Search()
{
    searchRows();
}

void RegfilePage::setRowShown(int row, bool shown)
{
    QTableWidget* t = ui->MainRegisterTable;
    QTableWidgetItem* address = t->item(row, AddressColumn);
    if (address && address->type() == AddressItem::Type)
        static_cast<AddressItem*>(address)->setBlack(shown);
    if (t->isRowHidden(row) == shown)
        t->setRowHidden(row, !shown);
}

void RegfilePage::syncSpans()
{
    // Only shown header rows keep their span: the view walks every span in the rows
    // it paints, and with few rows shown it paints the whole table. Spans are
    // removed all at once, as removing one costs as much as removing all.
    QTableWidget* t = ui->MainRegisterTable;
    bool removals = false;
    for (int r = 0; r < int(rowCache.size()) && !removals; ++r)
        removals = rowCache[r].spanned && t->isRowHidden(r);
    if (removals) {
        t->clearSpans();
        // clearSpans() also took the spans of shown headers, so the flags of all rows are reset
        // and the loop below sets those spans again.
        for (RowCache& c : rowCache)
            c.spanned = false;
    }
    for (int r = 0; r < int(rowCache.size()); ++r) {
        RowCache& c = rowCache[r];
        if (!c.spanned && bitHighList.at(r) == Merged && !t->isRowHidden(r)) {
            t->setSpan(r, AddressColumn, bitLowList.at(r).toInt() + 1, 1);
            c.spanned = true;
        }
    }
}

bool RegfilePage::searchRows()
{
    // Matched as a whole: "$" alone would also accept a trailing line feed.
    static const QRegularExpression addressForm(
        QRegularExpression::anchoredPattern(QStringLiteral("([0-1]:)?(0x)?[0-9A-F]*")),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression hexPrefix(QStringLiteral("^0x.*$"),
                                              QRegularExpression::CaseInsensitiveOption
                                                  | QRegularExpression::DotMatchesEverythingOption);
    // An empty text passes, as it means no address filter. On false nothing has been changed, so
    // the rows stay as they were; Tree_SelectionChanged() depends on this result.
    if (!regAddressToSearch.isEmpty() && !addressForm.match(regAddressToSearch).hasMatch()) {
        Console::postInfo(QStringLiteral("Address must be a valid Hexadecimal number"));
        return false;
    }
    // "0:0x1F00" becomes "0:1F00", the form of the address cells, and is stored back. Matching
    // looks for the text anywhere in the cell: in "0:001f" it finds "1f" and "0:00" but not
    // "0:1f", because of the padding.
    QStringList parts = regAddressToSearch.split(QLatin1Char(':'));
    if (hexPrefix.match(parts.last()).hasMatch())
        parts.last().remove(0, 2);
    regAddressToSearch = parts.size() == 1 ? parts.first() : parts.first() + QLatin1Char(':') + parts.last();

    QTableWidget* t = ui->MainRegisterTable;
    const int rows = std::min({t->rowCount(), int(rowStateList.size()), int(rowCache.size())});
    std::vector<int> visible;
    visible.reserve(rows);
    const bool allTypes = RW_checked && WO_checked && RO_checked;
    // A header row has no register name, type or edit of its own to test, so it passes by itself
    // only when those filters are open. Otherwise it is shown through its fields further down.
    const bool headersPass = regNameToSearch.isEmpty() && register_data_type == QLatin1String("all") && allTypes;
    QItemSelectionModel* selection = t->selectionModel();

    enum DataType { All, Edited, Selected, Other };
    const DataType dataType = register_data_type == QLatin1String("all")        ? All
                              : register_data_type == QLatin1String("edited")   ? Edited
                              : register_data_type == QLatin1String("selected") ? Selected
                                                                                : Other;
    // Indexed with RowCache::type, so the order has to be that of RegisterTypeStrings.
    const bool typeChecked[3] = {RO_checked, WO_checked, RW_checked};
    const bool anyName = regNameToSearch.isEmpty();
    const bool anyAddress = regAddressToSearch.isEmpty();

    const QStringMatcher nameMatcher(regNameToSearch, Qt::CaseInsensitive);
    const QStringMatcher addressMatcher(regAddressToSearch, Qt::CaseInsensitive);

    // Which active rows are shown: 1 shown, 0 hidden, -1 not an active row.
    std::vector<signed char> shown(rows, -1);
    for (int r = 0; r < rows; ++r) {
        const RowCache& c = rowCache[r];
        if (!c.active)
            continue;
        bool show;
        if (!c.isHeader) {
            bool typePass = dataType == All;
            if (dataType == Edited) {
                typePass = showsEdit(t->item(r, DataColumn));
            } else if (dataType == Selected) {
                typePass = selection->isSelected(t->model()->index(r, NameColumn));
            }
            show = typePass && c.type >= 0 && typeChecked[c.type]
                   && (anyName || nameMatcher.indexIn(c.name) >= 0)
                   && (anyAddress || addressMatcher.indexIn(c.address) >= 0);
        } else {
            show = headersPass && (anyAddress || addressMatcher.indexIn(c.address) >= 0);
        }
        shown[r] = show;
        if (show)
            visible.push_back(r);
    }

    // Header rows of groups with shown fields are shown, with the count of those fields.
    BulkChange bulk(t);
    // visible is in row order, so the shown fields of a group stand side by side. For a header in
    // row 12 with 3 fields of which 2 are shown, o becomes 2 and the header reads "(Multiple 2/3
    // visible)". Rows with header -1 belong to no group.
    for (size_t i = 0; i < visible.size();) {
        const RowCache& c = rowCache[visible[i]];
        if (c.header < 0) {
            ++i;
            continue;
        }
        // Rows of the same word in another leaf that follow the group are not its fields.
        size_t o = 1;
        while (i + o < visible.size() && rowCache[visible[i + o]].address == c.address
               && rowCache[visible[i + o]].header == c.header)
            ++o;
        const int h = c.header;
        if (h >= 0 && h < rows) {
            shown[h] = 1;
            // shownCount remembers the number in the text, which spares building and setting it
            // when nothing changed.
            if (rowCache[h].shownCount != int(o)) {
                if (QTableWidgetItem* name = t->item(h, NameColumn))
                    name->setText(QStringLiteral("(Multiple ") + QString::number(o) + QLatin1Char('/')
                                  + bitLowList.at(h) + QStringLiteral(" visible)"));
                rowCache[h].shownCount = int(o);
            }
        }
        i += o;
    }

    // Each row changes at most once.
    for (int r = 0; r < rows; ++r)
        if (shown[r] >= 0)
            setRowShown(r, shown[r]);
    syncSpans();
    return true;
}

// ---------------------------------------------------------------------------
// Editing

bool RegfilePage::isFieldRow(int row) const
{
    // A row outside the lists counts as no field, so callers may pass an unchecked index such as
    // -1 or row + k.
    return row >= 0 && row < bitHighList.size() && bitHighList.at(row) != Merged;
}

bool RegfilePage::hasValidBits(int row) const
{
    // The row must exist. For a header row the text MERGED reads as bit 0 while low is at least 2,
    // so the result is false.
    return validBits(bitHighList.at(row).toInt(), bitLowList.at(row).toInt());
}

// Finds the nearest header above. A row outside a group would get a stranger's header, so
// handleDataCell() asks only if the hidden column is filled.
int RegfilePage::headerRowOf(int row) const
{
    for (int r = row - 1; r >= 0; --r)
        if (bitHighList.at(r) == Merged)
            return r;
    return -1;
}

void RegfilePage::colourByLastKnown(int row)
{
    QTableWidgetItem* cell = ui->MainRegisterTable->item(row, DataColumn);
    // A new background counts as a cell change, so without the block handleDataCell() would be
    // entered again.
    QSignalBlocker block(ui->MainRegisterTable);
    cell->setBackground(sameValue(cell->text(), regDataList.at(row)) ? QColor(Qt::white) : EditedColour);
}

// Text set from code comes through here as well, unless signals are blocked: askForValue(), the
// double click and a read rely on it.
void RegfilePage::on_MainRegisterTable_cellChanged(int row, int column)
{
    if (column != DataColumn || row < 0 || row >= bitHighList.size())
        return;
    handleDataCell(row, true);
}

// Checks the text of a data cell, normalises it to lower-case hex and carries it on. A field's
// value goes into the word of its header row; a header's value goes out to its fields. Both ways
// write with the signals blocked, or the two would call each other. interactive decides whether a
// bad entry leads to a prompt or just to the colour.
void RegfilePage::handleDataCell(int row, bool interactive)
{
    QTableWidget* t = ui->MainRegisterTable;
    QTableWidgetItem* cell = t->item(row, DataColumn);
    if (!cell)
        return;
    const QString entered = cell->text();
    bool ok = false;
    // Accepts decimal, 0x hex and, with a leading 0, octal: "16", "0x10" and "020" are the same.
    // Negative numbers and values over 32 bits fail.
    const uint v = entered.toUInt(&ok, 0);
    if (!ok) {
        {
            QSignalBlocker block(t);
            cell->setBackground(RejectedColour);
        }
        // The block above has ended: askForValue() needs the signals on, since its answer returns
        // through cellChanged.
        if (interactive)
            askForValue(row, QStringLiteral("Error1: Invalid Entry"),
                        QStringLiteral("Entered value \"") + entered
                            + QStringLiteral("\" is invalid number.\nEnter correct value"));
        return;
    }
    {
        QSignalBlocker block(t);
        cell->setText(hexText(v));
    }

    if (isFieldRow(row)) {
        // Without a valid range there is no mask, so the value is neither checked against a width
        // nor merged.
        if (!hasValidBits(row)) {
            colourByLastKnown(row);
            return;
        }
        const int high = bitHighList.at(row).toInt();
        const int low = bitLowList.at(row).toInt();
        if (double(v) <= double(fieldMask(high, low) >> low)) {
            colourByLastKnown(row);
            const QTableWidgetItem* marker = t->item(row, HeaderRowColumn);
            const int header = marker && !marker->text().isEmpty() ? headerRowOf(row) : -1;
            if (header >= 0) {
                QTableWidgetItem* headerCell = t->item(header, DataColumn);
                // Clears the field's bits and puts the new ones in: word 0x3 with 0xa for bits 7
                // to 4 gives 0x03 | 0xA0 = 0xa3.
                const quint64 word = headerCell->text().toUInt(nullptr, 0);
                const quint64 merged = (word & ~fieldMask(high, low)) | (quint64(v) << low);
                QSignalBlocker block(t);
                headerCell->setText(hexText(merged & 0xFFFFFFFFull));
            }
        } else {
            {
                QSignalBlocker block(t);
                cell->setBackground(RejectedColour);
            }
            if (interactive)
                askForValue(row, QStringLiteral("Error2: Invalid Entry"),
                            QStringLiteral("Entered value \"") + cell->text()
                                + QStringLiteral("\" is exceeding register width.\nEnter correct value"));
        }
        return;
    }

    // A header row: the writable fields take their bits of the word, read-only
    // fields keep their values.
    QSignalBlocker block(t);
    const int n = bitLowList.at(row).toInt();
    // The word is put together anew from the fields, so bits without a field end up 0. Entering
    // 0x1F with bits 3 to 0 writable and bits 7 to 4 read-only at 0x2 sets the first field to 0xf
    // and the header to 0x2f.
    quint64 word = 0;
    for (int k = 1; k <= n && row + k < bitHighList.size(); ++k) {
        const int r = row + k;
        if (!isFieldRow(r) || !hasValidBits(r))
            continue;
        const int high = bitHighList.at(r).toInt();
        const int low = bitLowList.at(r).toInt();
        QTableWidgetItem* field = t->item(r, DataColumn);
        if (regTypeList.at(r) != ReadOnly) {
            const quint64 value = (quint64(v) & fieldMask(high, low)) >> low;
            field->setText(hexText(value));
            field->setBackground(sameValue(field->text(), regDataList.at(r)) ? QColor(Qt::white) : EditedColour);
            word |= value << low;
        } else {
            word |= (quint64(field->text().toUInt(nullptr, 0)) << low) & fieldMask(high, low);
        }
    }
    cell->setText(hexText(word & 0xFFFFFFFFull));
}

// Asks until the answer is usable. Cancel goes back to the last known value; an empty or unchanged
// answer asks again. A new text is set with the signals on, so handleDataCell() checks it and may
// open the next prompt from there. The page can be deleted while a prompt is open, so self is
// tested before a member is used.
void RegfilePage::askForValue(int row, const QString& title, const QString& reason)
{
    QPointer<RegfilePage> self(this);
    QTableWidgetItem* cell = ui->MainRegisterTable->item(row, DataColumn);
    for (;;) {
        const QString current = cell->text();
        const std::optional<QString> answer = UserPrompt::getText({this, title, reason, current});
        if (!self)
            return;
        if (!answer) {
            restoreLastKnown(row);
            return;
        }
        if (!answer->isEmpty() && *answer != current) {
            cell->setText(*answer);  // handled again like an edit
            return;
        }
    }
}

void RegfilePage::restoreLastKnown(int row)
{
    // The last known value was checked when it was taken in, so it is handled
    // without asking again.
    {
        QSignalBlocker block(ui->MainRegisterTable);
        ui->MainRegisterTable->item(row, DataColumn)->setText(regDataList.at(row));
    }
    // Still needed after the text is back: it restores the colour and, for a grouped field, its
    // bits in the header word.
    handleDataCell(row, false);
}

void RegfilePage::on_MainRegisterTable_cellDoubleClicked(int row, int column)
{
    if (!BitData_toggle_checked || column != DataColumn || !isFieldRow(row))
        return;
    if (bitHighList.at(row) != bitLowList.at(row) || regTypeList.at(row) == ReadOnly || !hasValidBits(row))
        return;
    QTableWidgetItem* cell = ui->MainRegisterTable->item(row, DataColumn);
    // 1 turns into 0 and any other value into 1. The signals are on, so colour and header word
    // follow through handleDataCell().
    cell->setText(cell->text().toUInt(nullptr, 0) == 1 ? QStringLiteral("0x0") : QStringLiteral("0x1"));
}

// While toggling is on, single-bit cells cannot be edited in place, so a double click flips the
// bit and opens no editor. Switching off gives editing back just to writable fields with valid
// bits, the same rule createTable() applies. Header rows drop out of the loop, as MERGED differs
// from their count.
void RegfilePage::set_BitData_toggle_checked(bool on)
{
    BitData_toggle_checked = on;
    QTableWidget* t = ui->MainRegisterTable;
    BulkChange bulk(t);
    for (int r = 0; r < bitHighList.size(); ++r) {
        if (bitHighList.at(r) != bitLowList.at(r))
            continue;
        QTableWidgetItem* cell = t->item(r, DataColumn);
        const bool editable = !on && regTypeList.at(r) != ReadOnly && hasValidBits(r);
        cell->setFlags(editable ? cell->flags() | Qt::ItemIsEditable : cell->flags() & ~Qt::ItemIsEditable);
    }
}

// ---------------------------------------------------------------------------
// Selection and actions

void RegfilePage::on_SelectAll_Button_clicked()
{
    QTableWidget* t = ui->MainRegisterTable;
    t->clearSelection();
    t->selectColumn(AddressColumn);
    t->selectColumn(NameColumn);
    t->setFocus();
}

void RegfilePage::on_pushButton_clicked()
{
    ui->MainRegisterTable->clearSelection();
}

void RegfilePage::on_MainRegisterTable_itemSelectionChanged()
{
    // Polling takes one register. One selected item means one name cell, as no other cells are
    // selectable.
    ui->PollData_Table->setEnabled(ui->MainRegisterTable->selectedItems().size() == 1);
}

// Name of a field row's register for write and poll: its block path and the last
// part of its name cell.
QString RegfilePage::registerName(int row) const
{
    // Path "blk" and cell "blk:CTRL:EN" give "blk:EN"; with "blk:CTRL" the result equals the cell.
    const QString nameCell = ui->MainRegisterTable->item(row, NameColumn)->text();
    return regPathList.at(row) + QLatin1Char(':') + nameCell.mid(nameCell.lastIndexOf(QLatin1Char(':')) + 1);
}

QList<int> RegfilePage::selectedShownRows() const
{
    // Selected cells come in the order they were selected. runAction() joins neighbouring rows of
    // one word, so it needs them ascending, and without repeats, or a field would be sent twice.
    QTableWidget* t = ui->MainRegisterTable;
    QList<int> rows;
    const QModelIndexList indexes = t->selectionModel()->selectedIndexes();
    for (const QModelIndex& index : indexes) {
        const int r = index.row();
        if (index.column() == NameColumn && isFieldRow(r) && !t->isRowHidden(r))
            rows.append(r);
    }
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

void RegfilePage::selectFieldNameCells(bool editedOnly)
{
    QTableWidget* t = ui->MainRegisterTable;
    if (!editedOnly) {
        t->selectColumn(AddressColumn);
        t->selectColumn(NameColumn);
        return;
    }
    // Collected first and selected in one call, so itemSelectionChanged comes once. Hidden rows
    // are included, and what was selected before stays.
    QItemSelection selection;
    for (int r = 0; r < bitHighList.size(); ++r) {
        if (!isFieldRow(r))
            continue;
        if (showsEdit(t->item(r, DataColumn))) {
            const QModelIndex index = t->model()->index(r, NameColumn);
            selection.select(index, index);
        }
    }
    t->selectionModel()->select(selection, QItemSelectionModel::Select);
}

void RegfilePage::on_WriteData_Table_clicked()
{
    runAction(true);
}

void RegfilePage::on_ReadData_Table_clicked()
{
    runAction(false);
}

// Reads or writes the selected shown fields, one register word per call. Without a selection it
// just offers to make one; the button has to be pressed again to act.
void RegfilePage::runAction(bool write)
{
    QTableWidget* t = ui->MainRegisterTable;
    const QList<int> rows = selectedShownRows();
    if (rows.isEmpty()) {
        UserPrompt::ChoiceRequest box;
        box.icon = QMessageBox::Question;
        box.stayOnTop = true;
        if (write) {
            Console::postInfo(QStringLiteral("No Register Selected to Write"));
            box.informativeText = QStringLiteral("No Register Selected for Write.\nWhich Registers you want to select ?");
            box.buttons = QStringList{QStringLiteral("All"), QStringLiteral("Edited"), QStringLiteral("None")};
        } else {
            Console::postInfo(QStringLiteral("No Register Selected to Read"));
            box.informativeText = QStringLiteral("No Register Selected for Read.\nWhich Registers you want to select ?");
            box.buttons = QStringList{QStringLiteral("All"), QStringLiteral("None")};
        }
        box.defaultButton = 0;
        QPointer<RegfilePage> self(this);
        const int choice = UserPrompt::choose(box);
        if (!self)
            return;
        // The buttons count from 0, so 1 means Edited for a write but None for a read.
        if (choice == 0)
            selectFieldNameCells(false);
        else if (write && choice == 1)
            selectFieldNameCells(true);
        return;
    }

    // The page can be deleted by events that run during the calls below, so self is tested after
    // them before a member is touched.
    QPointer<RegfilePage> self(this);
    // A package chosen meanwhile is loaded once the whole Read or Write has ended.
    const FpgaLibs::Core::RunningOperation running(FpgaLibs::flCore);
    WaitCursor cursor;
    QStringList names, values;
    QList<int> wordRows;
    const int n = rows.size();
    try {
        for (int k = 0; k < n; ++k) {
            const int r = rows.at(k);
            cursor.set();
            ui->progressBar->setValue(100 * k / n);
            ui->progressBar->show();

            if (write) {
                names.append(registerName(r));
                values.append(t->item(r, DataColumn)->text());
            } else {
                names.append(t->item(r, NameColumn)->text());
            }
            wordRows.append(r);

            const QString address = t->item(r, AddressColumn)->text();
            // Fields are gathered until the address changes: rows at a, a, b make one call with
            // two names and one with a single name. The test for the last row comes first, as
            // there is no k + 1 then.
            const bool wordEnds = k == n - 1 || t->item(rows.at(k + 1), AddressColumn)->text() != address;
            if (wordEnds) {
                FpgaLibs::Register* reg = FpgaLibs::flRegister;
                if (!reg)
                    Console::raiseError(QStringLiteral("No register map is loaded"));
                if (write) {
                    reg->write(names.join(QLatin1Char(' ')), values.join(QLatin1Char(' ')));
                    if (!self)
                        return;
                    // Reached only if write() did not throw, so after a failure the cells of this
                    // word stay coloured as edited, while earlier words are already done.
                    QSignalBlocker block(t);
                    for (int w : wordRows) {
                        QTableWidgetItem* cell = t->item(w, DataColumn);
                        cell->setBackground(QColor(Qt::white));
                        regDataList[w] = cell->text();
                    }
                } else {
                    const QString result = reg->read(names.join(QLatin1Char(' ')));
                    if (!self)
                        return;
                    // Checked before a cell is touched: a reply of two values for three names, or
                    // one with an empty part from a doubled space, changes nothing in the table.
                    const QStringList parts = result.split(QLatin1Char(' '));
                    const bool complete = parts.size() == wordRows.size()
                                          && std::none_of(parts.begin(), parts.end(),
                                                          [](const QString& p) { return p.isEmpty(); });
                    if (!complete)
                        Console::raiseError(QStringLiteral("Register Read of ") + names.join(QLatin1Char(' '))
                                            + QStringLiteral(" returned \"") + result
                                            + QStringLiteral("\", not one value for each of the ")
                                            + QString::number(wordRows.size()) + QStringLiteral(" registers"));
                    for (int j = 0; j < parts.size(); ++j) {
                        // No value came back for this field, so its cell and last known value
                        // stay.
                        if (parts.at(j).contains(QLatin1String("WRITE_ONLY_WARN"), Qt::CaseInsensitive))
                            continue;
                        const int w = wordRows.at(j);
                        QTableWidgetItem* cell = t->item(w, DataColumn);
                        // Handled like an edit, also when the text does not change.
                        const QString value = QStringLiteral("0x") + parts.at(j);
                        // Setting an equal text sends no cellChanged, so the handler is called
                        // directly in that case.
                        if (cell->text() == value)
                            handleDataCell(w, true);
                        else
                            cell->setText(value);
                        if (!self)
                            return;
                        // Comes after the handling, which has coloured the cell against the old
                        // value and updated the header word. Now the value read becomes the last
                        // known one and the cell counts as unedited.
                        QSignalBlocker block(t);
                        regDataList[w] = QStringLiteral("0x") + parts.at(j);
                        cell->setBackground(QColor(Qt::white));
                    }
                }
                names.clear();
                values.clear();
                wordRows.clear();
            }
            // Lets the progress bar repaint during a long run, but also lets in clicks and
            // whatever may delete the page, hence the test after it.
            QCoreApplication::processEvents();
            if (!self)
                return;
        }
        ui->progressBar->hide();
        // Put back before the message; on the other ways out the destructor of cursor does it.
        cursor.restore();
        Console::postInfo(write ? QStringLiteral("Register Write Complete") : QStringLiteral("Register Read Complete"));
    } catch (const FpgaLibs::Message&) {
        if (self)
            ui->progressBar->hide();
    }
}

void RegfilePage::on_PollData_Table_clicked()
{
    // Takes the first selected field that is shown. Expected value and timeout are handed to
    // poll() as typed, and cancelling or leaving either empty ends this without a poll.
    QTableWidget* t = ui->MainRegisterTable;
    int row = -1;
    const QList<QTableWidgetItem*> items = t->selectedItems();
    for (QTableWidgetItem* item : items) {
        if (!t->isRowHidden(item->row()) && isFieldRow(item->row())) {
            row = item->row();
            break;
        }
    }
    // No shown row selected (a filter change can hide it): nothing to poll.
    if (row < 0)
        return;
    const QString name = registerName(row);

    QPointer<RegfilePage> self(this);
    const std::optional<QString> expected = UserPrompt::getText(
        {this, QStringLiteral("Register Polling"),
         QStringLiteral("For Register \"") + name + QStringLiteral("\".\nEnter Expected Data?\n"), QString()});
    if (!self || !expected || expected->isEmpty())
        return;
    const std::optional<QString> timeout = UserPrompt::getText(
        {this, QStringLiteral("QInputDialog::getText()"), QStringLiteral("and Timeout ?\n"), QString()});
    if (!self || !timeout || timeout->isEmpty())
        return;
    try {
        FpgaLibs::Register* reg = FpgaLibs::flRegister;
        if (!reg)
            Console::raiseError(QStringLiteral("No register map is loaded"));
        reg->poll(name, *expected, *timeout);
    } catch (const FpgaLibs::Message&) {
        if (self)
            ui->progressBar->hide();
    }
}
