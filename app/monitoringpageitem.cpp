/*
 * Polls registers once a second and feeds the selected table rows to a live plot, either as raw
 * readings or as script formulas over readings. Selecting a row registers the names it needs in
 * registersToRead, with a use count for each; the tick reads those names first and then computes,
 * shows and plots each selected row. Formulas let events through while they run, so rows can be
 * deselected, or the whole widget deleted, in the middle of a tick. The code after such a call
 * therefore checks again what still exists.
 */
#include "monitoringpageitem.h"

#include "ui_monitoringpageitem.h"

#include "console.h"
#include "plot.h"

#include "FpgaLibsCore.h"
#include "FpgaLibsHost.h"
#include "FpgaLibsRegister.h"

#include <QHeaderView>
#include <QPointer>
#include <QRegularExpression>
#include <QScriptEngine>
#include <QSet>
#include <QTableWidget>
#include <QTimer>

#include <cmath>

using namespace FpgaLibs;

namespace {

// A formula that runs longer is stopped; events are served meanwhile.
const int formulaTimeLimitMs = 500;
const int formulaEventsIntervalMs = 50;
const QString formulaStoppedText =
    QStringLiteral("Error: the formula did not end within %1 ms").arg(formulaTimeLimitMs);

const QRegularExpression& referencePattern()
{
    static const QRegularExpression pattern(QStringLiteral("<(\\w+)>"));
    return pattern;
}

QStringList references(const QString& formula)
{
    // A name used twice in a formula is listed twice. Adding and dropping readers both walk this
    // list, so the counts still balance.
    QStringList refs;
    QRegularExpressionMatchIterator it = referencePattern().globalMatch(formula);
    while (it.hasNext())
        refs << it.next().captured(1);
    return refs;
}

// Hexadecimal text ("0x" optional) as its unsigned value; 0 when it is no such number.
double hexValue(const QString& text)
{
    bool ok = false;
    // Base 16 accepts the prefix, so "0x1F" and "1F" both give 31, while "---" or an error text
    // gives 0.
    const qulonglong v = text.toULongLong(&ok, 16);
    return ok ? double(v) : 0.0;
}

} // namespace

monitoringpageitem::monitoringpageitem(QWidget* parent)
    : QWidget(parent)
    , form(new Ui::monitoringpageitem)
{
    // The generated setup connects on_registertable_itemSelectionChanged by its name, so the slot
    // and the table's object name must be changed together.
    form->setupUi(this);
    plotColours = {QStringLiteral("red"), QStringLiteral("blue"), QStringLiteral("green"),
                   QStringLiteral("brown"), QStringLiteral("black")};
    plot = new Plot(-10, 0, 1.0, this);
    form->graphLayout->addWidget(plot);
    timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, &monitoringpageitem::updateGraph);
    // The timer runs for the widget's whole life; ticks return at once while no row is selected.
    timer->start(1000);
}

monitoringpageitem::~monitoringpageitem()
{
    delete form;
}

void monitoringpageitem::setHeading(QString text)
{
    form->Heading->setText(
        QStringLiteral("<html><head/><body><p><span style=\" font-size:12pt; font-weight:600; "
                       "text-decoration: underline;\">")
        + text.toHtmlEscaped() + QStringLiteral("</span></p></body></html>"));
}

void monitoringpageitem::setPath(QString text)
{
    path = text;
}

void monitoringpageitem::createTable(QString filename, QHash<QString, QString>* table)
{
    QTableWidget* t = form->registertable;
    t->setColumnCount(2);
    t->setHorizontalHeaderLabels({QStringLiteral("REGISTER NAME"), QStringLiteral("VALUE")});
    t->setSelectionMode(QAbstractItemView::MultiSelection);
    t->verticalHeader()->hide();
    t->setMaximumWidth(400);
    t->setColumnWidth(0, 250);
    t->horizontalHeader()->setStretchLastSection(true);

    packageHasRegisterMap = table && table->contains(QStringLiteral("REGFILE/TREE.csv"));
    const QString text = table ? table->value(filename) : QString();
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        const QStringList fields = line.split(QLatin1Char(','));
        // Fields are name, flag and optional formula: "A,1,<B>*2" adds row A computed from B.
        // value() yields an empty string for a missing field, so blank and short lines are skipped
        // too.
        if (fields.value(1) != QLatin1String("1"))
            continue;
        registerNames.append(fields[0]);
        if (!fields.value(2).isEmpty())
            formulaByName[fields[0]] = fields[2];
    }

    t->setRowCount(registerNames.size());
    for (int i = 0; i < registerNames.size(); ++i) {
        auto* name = new QTableWidgetItem(registerNames[i]);
        name->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsUserCheckable
                       | Qt::ItemIsDragEnabled);
        t->setItem(i, 0, name);
        auto* value = new QTableWidgetItem(QStringLiteral("---"));
        // Value cells are not selectable, so the selection consists of name cells only. Neither
        // column is editable.
        value->setFlags(Qt::ItemIsEnabled | Qt::ItemIsDragEnabled);
        t->setItem(i, 1, value);
    }
}

void monitoringpageitem::addReader(const QString& name, const QString& initial)
{
    // Only the first user stores the initial text; later ones keep the current reading. If A is
    // selected itself and also used by a selected formula, its count is 2, and deselecting one of
    // them leaves A being polled.
    if (readerCount[name]++ == 0)
        registersToRead[name] = initial;
}

void monitoringpageitem::dropReader(const QString& name)
{
    auto it = readerCount.find(name);
    if (it == readerCount.end())
        return;
    // The reading is removed with its last user, which also takes the name out of the next polling
    // round.
    if (--it.value() <= 0) {
        readerCount.erase(it);
        registersToRead.remove(name);
    }
}

void monitoringpageitem::showValue(const QString& name, const QString& text)
{
    const int row = registerNames.indexOf(name);
    if (row >= 0)
        if (QTableWidgetItem* cell = form->registertable->item(row, 1))
            cell->setText(text);
}

void monitoringpageitem::on_registertable_itemSelectionChanged()
{
    // Compares the selection with what is plotted and applies the difference. Rows already in the
    // right state are left alone, so the slot may run any number of times for one change.
    QTableWidget* t = form->registertable;
    rowsSelected = !t->selectedItems().isEmpty();

    // A name stays plotted while any row of that name is selected.
    QSet<QString> selectedNames;
    for (int i = 0; i < t->rowCount(); ++i)
        if (t->item(i, 0) && t->item(i, 0)->isSelected())
            selectedNames.insert(t->item(i, 0)->text());

    for (int i = 0; i < t->rowCount(); ++i) {
        QTableWidgetItem* cell = t->item(i, 0);
        if (!cell)
            continue;
        const QString name = cell->text();
        if (cell->isSelected() && !plot->contains(name)) {
            // The next tick that gets as far as reading registers will read but plot nothing, so
            // new rows start from a real reading instead of their initial text.
            skipNextTick = true;
            // Colours repeat after the fifth: row indexes 0 and 5 are both red.
            plot->insert(name, plotColours[i % plotColours.size()], 1);
            // Only the keys of this hash are used; the value stays empty.
            plottedRegisters[name] = QString();
            if (!formulaByName.contains(name))
                addReader(name, QString());
            else
                parseFormulaAndInsertRemove(name, QStringLiteral("insert"));
        } else if (!selectedNames.contains(name) && plot->contains(name)) {
            plot->clean(name);
            plottedRegisters.remove(name);
            stoppedFormulas.remove(name); // selecting the row again retries it
            if (formulaByName.contains(name)) {
                parseFormulaAndInsertRemove(name, QStringLiteral("remove"));
            } else {
                dropReader(name);
                showValue(name, QStringLiteral("---"));
            }
        }
    }
}

void monitoringpageitem::parseFormulaAndInsertRemove(QString name, QString operation)
{
    for (const QString& ref : references(formulaByName.value(name))) {
        if (operation == QLatin1String("insert")) {
            // A numeric start value keeps the substituted formula valid script even if no reading
            // has arrived yet.
            addReader(ref, QStringLiteral("0x0"));
        } else {
            dropReader(ref);
            showValue(name, QStringLiteral("---"));
        }
    }
}

// Puts the current readings into the formula and evaluates it as script: with A at "0x10", "<A>+1"
// becomes "0x10+1" and gives 17. The call can process events, so a caller must check afterwards
// that its widget and row still exist.
QString monitoringpageitem::parseFormulaAndCalculate(QString formula, double* number, bool* stopped)
{
    QString program = formula;
    for (const QString& ref : references(formula))
        program.replace(QLatin1Char('<') + ref + QLatin1Char('>'), registersToRead.value(ref));

    // A fresh engine for each evaluation keeps variables of one formula from reaching another.
    QScriptEngine engine;
    // The limit timer lives in this same thread, so it can fire only because the engine processes
    // events during evaluation. Without this interval an endless formula would never be stopped.
    engine.setProcessEventsInterval(formulaEventsIntervalMs);
    bool timedOut = false;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, [&] {
        timedOut = true;
        engine.abortEvaluation(QScriptValue(formulaStoppedText));
    });
    limit.start(formulaTimeLimitMs);
    const QScriptValue result = engine.evaluate(program, QString(), 1);
    limit.stop();
    if (stopped)
        *stopped = timedOut;
    const QString text = result.toString();
    if (number) {
        if (result.isNumber()) {
            // Division by zero gives infinity or NaN, which is plotted as 0 while the cell still
            // shows the script's own text.
            const double v = result.toNumber();
            *number = std::isfinite(v) ? v : 0.0;
        } else {
            // Formulas that yield hexadecimal text plot its value; error texts plot 0.
            *number = hexValue(text);
        }
    }
    return text;
}

void monitoringpageitem::readAllSelectedRegisters()
{
    // Works on a copy of the names, as registersToRead may change during the loop.
    const QStringList names = registersToRead.keys();
    for (const QString& name : names) {
        QString reading;
        try {
            const QString result = flRegister->read(path + QLatin1Char(':') + name);
            // A write-only register keeps its previous text.
            if (result.contains(QLatin1String("WRITE_ONLY_WARN"), Qt::CaseInsensitive))
                continue;
            reading = QStringLiteral("0x") + result;
        } catch (const Message&) {
            // A failed read counts as zero, so one bad register does not end the round for the
            // others.
            reading = QStringLiteral("0x0");
        }
        // A reading whose name was dropped meanwhile stays dropped.
        auto it = registersToRead.find(name);
        if (it != registersToRead.end())
            it.value() = reading;
    }
}

void monitoringpageitem::updateGraph()
{
    // A formula serves events while it runs; a late tick must not start inside it.
    if (!rowsSelected || ticking)
        return;
    ticking = true;
    // The widget can be deleted during the tick; the flag may be reset only if it is still alive.
    QPointer<monitoringpageitem> self(this);
    updateGraphOnce();
    if (self)
        ticking = false;
}

void monitoringpageitem::updateGraphOnce()
{
    // The port is checked before the register map, and both before any read. Each failure is
    // reported once instead of every second; the port message is armed again as soon as a port is
    // open.
    if (Host::getPort() == 0) {
        if (reportPortLoss)
            Console::postInfo(QStringLiteral("Communication Port is not Opened!"));
        reportPortLoss = false;
        return;
    }
    reportPortLoss = true;
    if (!flRegister) {
        if (reportNoRegisterMap)
            Console::postInfo(packageHasRegisterMap
                                  ? QStringLiteral("No register map is loaded: the package's register "
                                                   "map failed to load; see the console.")
                                  : QStringLiteral("No register map is loaded: the package has no "
                                                   "REGFILE folder."));
        // Unlike the port message, this one is not armed again here.
        reportNoRegisterMap = false;
        return;
    }
    readAllSelectedRegisters();
    if (skipNextTick) {
        skipNextTick = false;
        return;
    }
    const QPointer<monitoringpageitem> self(this);
    // Iterates over a copy, because a deselection during a formula removes entries from
    // plottedRegisters.
    const QStringList names = plottedRegisters.keys();
    for (const QString& name : names) {
        QString text;
        double value = 0;
        // A formula that ran out of time is not run again while its row stays selected; it shows
        // the error and plots 0, so it cannot hold up every tick.
        if (stoppedFormulas.contains(name)) {
            text = formulaStoppedText;
        } else if (formulaByName.contains(name)) {
            const QString formula = formulaByName.value(name);
            bool stopped = false;
            text = parseFormulaAndCalculate(formula, &value, &stopped);
            if (!self)
                return; // the page went while the formula served events
            if (!plottedRegisters.contains(name))
                continue; // deselected meanwhile
            if (stopped) {
                stoppedFormulas.insert(name);
                Console::postError(QStringLiteral("The formula \"%1\" of the row \"%2\" did not end "
                                                  "within %3 ms and was stopped")
                                       .arg(formula, name, QString::number(formulaTimeLimitMs)));
            }
        } else {
            text = registersToRead.value(name);
            value = hexValue(text);
        }
        showValue(name, text);
        plot->PushValue(name, value);
    }
}

void monitoringpageitem::clearTableAndGraphItems()
{
    QTableWidget* t = form->registertable;
    for (int i = 0; i < t->rowCount(); ++i)
        if (QTableWidgetItem* cell = t->item(i, 0))
            if (cell->isSelected())
                cell->setSelected(false);
}
