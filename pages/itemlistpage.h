// A feature page that shows one item widget per top-level row of its feature
// tree, stacked in a scroll area; an item is visible while its row is checked.
//
// How a page uses it:
//   class Ui_MyPage : public ItemListForm
//   { public: Ui_MyPage() : ItemListForm("MyPage") {} };
//
//   class MyPage : public ItemListPage
//   {
//       Q_OBJECT
//   public:
//       explicit MyPage(QWidget* parent = nullptr) : ItemListPage(new Ui_MyPage, parent) {}
//   protected:
//       QWidget* createItem(QTreeWidgetItem* row) override
//       {   // a new item with its heading and interface from the row's columns;
//           // interfaceItem<MyPageItem>(row, " Mine") does the usual case
//           auto* item = new MyPageItem(nullptr);
//           item->set_heading(row->text(1) + " Mine");
//           item->create_intf(row->text(1), row->text(2));
//           return item;
//       }
//   };
//
// The page adds each item to `items` (entry i belongs to top-level row i) and
// to the form's item layout, which makes it a child of the page.
#pragma once

#include "featurepage.h"

#include <QList>
#include <QString>
#include <QTreeWidgetItem>

class QGridLayout;
class QLabel;
class QScrollArea;
class QVBoxLayout;

// The form of every item-list page: a scroll area whose contents stack the items.
class ItemListForm
{
public:
    // pageClass: the page's class name (object name and translation context);
    // itemLayoutName: the object name of the layout the items go into.
    explicit ItemListForm(const char* pageClass, const char* itemLayoutName = "verticalLayout");
    virtual ~ItemListForm() = default;

    void setupUi(QWidget* page);
    void retranslateUi(QWidget* page);

    QGridLayout* gridLayout = nullptr;
    QScrollArea* scrollArea = nullptr;
    QWidget* scrollAreaWidgetContents = nullptr;
    QGridLayout* gridLayout_2 = nullptr;
    QVBoxLayout* itemLayout = nullptr;

private:
    const char* pageClass;
    const char* itemLayoutName;
};

class ItemListPage : public FeaturePage
{
    Q_OBJECT
public:
    // Takes the form and builds it on the page.
    ItemListPage(ItemListForm* form, QWidget* parent);
    ~ItemListPage() override;

    void Tree_SelectionChanged(QTreeWidget* tree) override;
    void FeaturePage_Initializer(QTreeWidget* tree) override;

    // Entry i as the page's item class, or null.
    template <class Item>
    Item* item(int i) const
    {
        return qobject_cast<Item*>(items.value(i));
    }

    // The rich text that an item's heading label shows for a name (taken unescaped).
    static QString headingText(const QString& name);
    // Sets a heading label to that rich text.
    static void setHeading(QLabel* label, const QString& name);

    ItemListForm* ui;
    QList<QWidget*> items; // not owned: the items are children of the form

protected:
    // A new item without a parent, its heading and interface set from the row.
    virtual QWidget* createItem(QTreeWidgetItem* row) = 0;

    // createItem of the pages whose items take set_heading(column 1 + suffix)
    // and create_intf(column 1, column 2).
    template <class Item>
    static QWidget* interfaceItem(QTreeWidgetItem* row, const QString& headingSuffix)
    {
        auto* item = new Item(nullptr);
        item->set_heading(row->text(1) + headingSuffix);
        item->create_intf(row->text(1), row->text(2));
        return item;
    }
};
