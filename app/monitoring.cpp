/*
 * Fills the page with one item per leaf row of the tree, then shows or hides each item by its
 * row's check box. Items are created in leaf order and later matched to rows by index alone, so
 * the leaves must keep their number and order after initialization.
 */
#include "monitoring.h"

#include "ui_monitoring.h"

#include "monitoringpageitem.h"

#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

namespace {

// Rows without children, at any depth, top-down.
QList<QTreeWidgetItem*> leafRows(QTreeWidget* tree)
{
    QList<QTreeWidgetItem*> rows;
    for (QTreeWidgetItemIterator it(tree, QTreeWidgetItemIterator::NoChildren); *it; ++it)
        rows.append(*it);
    return rows;
}

} // namespace

monitoring::monitoring(QHash<QString, QString>* table, QWidget* parent)
    : FeaturePage(parent)
    , form(new Ui::monitoring)
    , table(table)
{
    form->setupUi(this);
}

monitoring::~monitoring()
{
    delete form;
}

void monitoring::FeaturePage_Initializer(QTreeWidget* tree)
{
    for (QTreeWidgetItem* row : leafRows(tree)) {
        auto* item = new monitoringpageitem();
        items.append(item);
        form->verticalLayout->addWidget(item);
        item->setHeading(row->text(1) + QStringLiteral(" Monitoring"));
        item->setPath(row->text(2));
        item->createTable(QStringLiteral("MONITORING/") + row->text(3), table);
    }
}

void monitoring::Tree_SelectionChanged(QTreeWidget* tree)
{
    const QList<QTreeWidgetItem*> rows = leafRows(tree);
    // The second bound covers a selection change that arrives before the items exist.
    for (int i = 0; i < rows.size() && i < items.size(); ++i) {
        if (rows[i]->checkState(0) == Qt::Checked) {
            items[i]->show();
        } else {
            items[i]->hide();
            // Deselecting the item's rows also ends its register polling while it is hidden.
            items[i]->clearTableAndGraphItems();
        }
    }
}
