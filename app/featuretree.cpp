/*
 * Builds a check-box tree from the text rows of one folder and keeps the check states of parents
 * and children in agreement. The constructor loads the rows, lets the page initialise and only
 * then connects my_MainTree_itemChanged, so the checks it sets next take the same path as a user's
 * click: down to the descendants, up to the ancestors, then to the page. A header click closes the
 * trees given to GetAllObjects, opens its own and selects its page in the stack.
 */
#include "featuretree.h"
#include "ui_featuretree.h"

#include "featurepage.h"

#include <QStackedWidget>
#include <QTreeWidget>

FeatureTree::FeatureTree(FeaturePage* page, QString title, QString folder, QStackedWidget* stack,
                         int pageIndex, QHash<QString, QString>* AllFileData, QWidget* extra,
                         QWidget* parent)
    : QWidget(parent), form(new Ui::FeatureTree)
{
    form->setupUi(this);
    table = AllFileData;
    // extraWidget finds this widget as the third item of the layout, so the form must supply
    // exactly two items before it.
    if (extra)
        form->verticalLayout->addWidget(extra);
    form->MainTree->setSelectionMode(QAbstractItemView::NoSelection);
    form->HeaderTree->setText(title);
    this->stack = stack;
    this->pageIndex = pageIndex;
    this->page = page;

    loadConfiguration(folder);
    if (page)
        page->FeaturePage_Initializer(form->MainTree);
    connect(form->MainTree, &QTreeWidget::itemChanged, this, &FeatureTree::my_MainTree_itemChanged);
    // Each change made here emits itemChanged, which checks the whole branch and tells the page,
    // once per top-level row.
    for (int i = 0; i < form->MainTree->topLevelItemCount(); ++i)
        form->MainTree->topLevelItem(i)->setCheckState(0, Qt::Checked);
    if (form->MainTree->topLevelItemCount() > 0)
        form->MainTree->topLevelItem(0)->setExpanded(true);
}

FeatureTree::~FeatureTree()
{
    delete form;
}

void FeatureTree::GetAllObjects(QList<FeatureTree*> list)
{
    allTrees = list;
}

QTreeWidget* FeatureTree::mainTree() const
{
    return form->MainTree;
}

void FeatureTree::loadConfiguration(QString FolderPath)
{
    const QString text =
        table ? table->value(FolderPath + QStringLiteral("/TREE.csv")) : QString();
    // Rows are built detached and added at once; the first child of each parent
    // with a given text is remembered, which is what the path lookup finds.
    QList<QTreeWidgetItem*> topLevel;
    QHash<QTreeWidgetItem*, QHash<QString, QTreeWidgetItem*>> firstChild;
    const QStringList lines = text.split(QLatin1Char('\n'), Qt::KeepEmptyParts);
    for (const QString& line : lines) {
        // Keeping empty parts leaves at least one element, so at(0) and path.last() are valid even
        // on a blank line.
        const QStringList fields = line.split(QLatin1Char(','), Qt::KeepEmptyParts);
        const QStringList path = fields.at(0).split(QLatin1Char(':'), Qt::KeepEmptyParts);
        QTreeWidgetItem* parentItem = nullptr;
        // Walks down to the parent, starting from null for the top level. A name without a match
        // is skipped: for "A:X:B" with no X under A, the row B is added to A itself.
        for (int i = 0; i < path.size() - 1; ++i) {
            const auto children = firstChild.constFind(parentItem);
            if (children == firstChild.constEnd())
                continue;
            const auto match = children->constFind(path.at(i));
            if (match != children->constEnd())
                parentItem = *match;
        }
        auto* item = new QTreeWidgetItem;
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setText(0, path.last());
        item->setCheckState(0, Qt::Unchecked);
        // For the line "A:B,7", column 0 holds "B", column 1 the full path "A:B" and column 2 "7".
        for (int k = 0; k < fields.size(); ++k)
            item->setText(k + 1, fields.at(k));
        if (parentItem)
            parentItem->addChild(item);
        else
            topLevel.append(item);
        QHash<QString, QTreeWidgetItem*>& siblings = firstChild[parentItem];
        // A later sibling with the same text gets a row but no lookup entry, so rows below that
        // path join the first one.
        if (!siblings.contains(path.last()))
            siblings.insert(path.last(), item);
    }
    form->MainTree->addTopLevelItems(topLevel);
    form->MainTree->setHeaderHidden(true);
}

namespace {

void setDescendants(QTreeWidgetItem* item, Qt::CheckState state)
{
    for (int i = 0; i < item->childCount(); ++i) {
        QTreeWidgetItem* child = item->child(i);
        child->setCheckState(0, state);
        setDescendants(child, state);
    }
}

} // namespace

void FeatureTree::my_MainTree_itemChanged(QTreeWidgetItem* item, int)
{
    // Without the block, each setCheckState below would emit itemChanged and enter this slot
    // again.
    const bool blocked = form->MainTree->blockSignals(true);
    const Qt::CheckState state = item->checkState(0);
    setDescendants(item, state);
    for (QTreeWidgetItem* p = item->parent(); p; p = p->parent()) {
        int checked = 0, partial = 0;
        const int n = p->childCount();
        for (int i = 0; i < n; ++i) {
            const Qt::CheckState s = p->child(i)->checkState(0);
            checked += s == Qt::Checked;
            partial += s == Qt::PartiallyChecked;
        }
        // Of 3 children, 3 checked give Checked, none checked or partial give Unchecked, and 1
        // checked or 1 partial gives PartiallyChecked.
        const Qt::CheckState wanted = checked == n                ? Qt::Checked
                                      : checked + partial == 0 ? Qt::Unchecked
                                                               : Qt::PartiallyChecked;
        // This parent keeps its state, so nothing changes for the ancestors above it.
        if (p->checkState(0) == Qt::PartiallyChecked && wanted == Qt::PartiallyChecked)
            break;
        p->setCheckState(0, wanted);
    }
    form->MainTree->blockSignals(blocked);
    if (page)
        page->Tree_SelectionChanged(form->MainTree);
}

void FeatureTree::on_MainTree_itemSelectionChanged() {}

QWidget* FeatureTree::extraWidget() const
{
    // The layout holds a third item exactly when the tree was given one.
    return form->verticalLayout->count() == 3 ? form->verticalLayout->itemAt(2)->widget() : nullptr;
}

void FeatureTree::on_HeaderTree_clicked()
{
    // Closes every listed tree, this one too if it is in the list, so its own show() has to come
    // after the loop.
    for (FeatureTree* tree : qAsConst(allTrees)) {
        if (!tree)
            continue;
        tree->form->MainTree->hide();
        tree->form->HeaderTree->setChecked(false);
        if (QWidget* extra = tree->extraWidget())
            extra->hide();
    }
    if (QWidget* extra = extraWidget())
        extra->show();
    form->MainTree->show();
    form->HeaderTree->setChecked(true);
    if (stack)
        stack->setCurrentIndex(pageIndex);
}
