/*
 * Shows grey hints in empty line edits by filtering their focus events, and checks the text of
 * edits against patterns. watch() has to run first, as it sets the heading label and the list of
 * edits that set_heading() and the filter use.
 */
#include "buspageitem.h"

#include "console.h"
#include "hinttext.h"
#include "itemlistpage.h"

#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRegExp>

using HintText::setTextColour;
using HintText::showsHint;

BusPageItem::BusPageItem(QWidget* parent)
    : QWidget(parent)
{
}

void BusPageItem::set_heading(QString name)
{
    // No label is known before watch(), and the name is then dropped.
    if (heading)
        ItemListPage::setHeading(heading, name);
}

void BusPageItem::create_intf(QString name, QString /*path*/)
{
    interface_name = name;
}

void BusPageItem::watch(QLabel* headingLabel, const QList<QPair<QLineEdit*, QString>>& editHints)
{
    heading = headingLabel;
    hints = editHints;
    for (const auto& hint : hints)
        hint.first->installEventFilter(this);
    for (const auto& hint : hints)
        focusOut(hint.first);
}

void BusPageItem::focusIn(QLineEdit* edit)
{
    QFocusEvent event(QEvent::FocusIn);
    eventFilter(edit, &event);
}

void BusPageItem::focusOut(QLineEdit* edit)
{
    QFocusEvent event(QEvent::FocusOut);
    eventFilter(edit, &event);
}

void BusPageItem::check(const QLineEdit* edit, const FieldCheck& rule)
{
    // Leading zeros do not count: 00ff passes registerAddress16 and 10000 does not.
    const QRegExp pattern(QString::fromLatin1(rule.pattern), Qt::CaseInsensitive);
    if (!pattern.exactMatch(edit->text()))
        Console::raiseError(QString::fromLatin1(rule.message));
}

bool BusPageItem::eventFilter(QObject* obj, QEvent* event)
{
    for (const auto& hint : qAsConst(hints)) {
        QLineEdit* edit = hint.first;
        if (obj != edit)
            continue;
        // Typed text stays, as only a hint is cleared.
        if (event->type() == QEvent::FocusIn && showsHint(edit)) {
            setTextColour(edit, Qt::black);
            edit->setText(QString());
        } else if (event->type() == QEvent::FocusOut && edit->text().isEmpty()) {
            setTextColour(edit, Qt::gray);
            edit->setText(hint.second);
        }
        break;
    }
    // The event goes on to the edit, which needs it for its own focus handling.
    return false;
}
