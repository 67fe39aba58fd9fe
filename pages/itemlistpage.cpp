/*
 * Builds the scrolling form and fills it with one widget per top-level tree row.
 * FeaturePage_Initializer gets the widgets from the derived page's createItem, and
 * Tree_SelectionChanged later shows or hides them by index. The initialiser has to run first, and
 * the rows must keep their order afterwards, or a check box would switch another row's item.
 */
#include "itemlistpage.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QLabel>
#include <QScrollArea>
#include <QTreeWidget>
#include <QVBoxLayout>

// Both strings are kept as pointers, so they must outlive the form, as literals do.
ItemListForm::ItemListForm(const char* pageClass, const char* itemLayoutName)
    : pageClass(pageClass)
    , itemLayoutName(itemLayoutName)
{
}

void ItemListForm::setupUi(QWidget* page)
{
    if (page->objectName().isEmpty())
        page->setObjectName(QString::fromLatin1(pageClass));
    page->resize(400, 300);
    gridLayout = new QGridLayout(page);
    gridLayout->setObjectName(QStringLiteral("gridLayout"));
    scrollArea = new QScrollArea(page);
    scrollArea->setObjectName(QStringLiteral("scrollArea"));
    scrollArea->setFrameShadow(QFrame::Sunken);
    scrollArea->setWidgetResizable(true);
    // Created without a parent; setWidget below hands it to the scroll area.
    scrollAreaWidgetContents = new QWidget();
    scrollAreaWidgetContents->setObjectName(QStringLiteral("scrollAreaWidgetContents"));
    scrollAreaWidgetContents->setGeometry(QRect(0, 0, 379, 279));
    gridLayout_2 = new QGridLayout(scrollAreaWidgetContents);
    gridLayout_2->setObjectName(QStringLiteral("gridLayout_2"));
    itemLayout = new QVBoxLayout();
    itemLayout->setObjectName(QString::fromLatin1(itemLayoutName));
    gridLayout_2->addLayout(itemLayout, 0, 0, 1, 1);
    scrollArea->setWidget(scrollAreaWidgetContents);
    gridLayout->addWidget(scrollArea, 0, 0, 1, 1);
    retranslateUi(page);
}

void ItemListForm::retranslateUi(QWidget* page)
{
    page->setWindowTitle(QCoreApplication::translate(pageClass, "Form"));
}

ItemListPage::ItemListPage(ItemListForm* form, QWidget* parent)
    : FeaturePage(parent)
    , ui(form)
{
    // Only the empty form is built here. The derived page is not constructed yet, so its
    // createItem cannot be called until FeaturePage_Initializer.
    ui->setupUi(this);
}

ItemListPage::~ItemListPage()
{
    // Frees just the form object; the widgets it points to are children of the page and go with
    // it.
    delete ui;
}

void ItemListPage::FeaturePage_Initializer(QTreeWidget* tree)
{
    // Appends without clearing the list, so one call per page is expected.
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QWidget* item = createItem(tree->topLevelItem(i));
        items.append(item);
        ui->itemLayout->addWidget(item);
    }
}

void ItemListPage::Tree_SelectionChanged(QTreeWidget* tree)
{
    // A row without an item (none is ever added after the initialiser) is skipped.
    const int rows = qMin(tree->topLevelItemCount(), items.size());
    // A partly checked row counts as not checked and hides its item.
    for (int i = 0; i < rows; ++i)
        items.at(i)->setVisible(tree->topLevelItem(i)->checkState(0) == Qt::Checked);
}

QString ItemListPage::headingText(const QString& name)
{
    return QStringLiteral("<html><head/><body><p><span style=\"font-size:12pt; font-weight:600; "
                          "text-decoration: underline;\">")
           + name + QStringLiteral("</span></p></body></html>");
}

void ItemListPage::setHeading(QLabel* label, const QString& name)
{
    label->setTextFormat(Qt::RichText);
    label->setText(headingText(name));
}
