// The item-list page pattern: one item per top-level row, shown while the row
// is checked, with the shared heading text.
#include "itemlistpage.h"
#include "pagefixture.h"

#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QtTest>

namespace {

// Hands the base form the page's object name and the name of the layout that takes the items.
// form() checks that both arrive: the page is called "SamplePage", and the QVBoxLayout found as
// "verticalLayout_2" is the one behind ui->itemLayout.
class Ui_SamplePage : public ItemListForm
{
public:
    Ui_SamplePage() : ItemListForm("SamplePage", "verticalLayout_2") {}
};

// A page whose items are labels showing their heading and interface.
class SamplePage : public ItemListPage
{
public:
    explicit SamplePage(QWidget* parent = nullptr) : ItemListPage(new Ui_SamplePage, parent) {}

protected:
    // The object name joins columns 1 and 2 of the row, so the tree line "A,pa" gives "A|pa".
    // Fixture::shown() reports these names, which is how the tests tell one item from another.
    QWidget* createItem(QTreeWidgetItem* row) override
    {
        auto* label = new QLabel;
        setHeading(label, row->text(1) + QStringLiteral(" Sample"));
        label->setObjectName(row->text(1) + QLatin1Char('|') + row->text(2));
        return label;
    }
};

struct Fixture : PageWithTree<SamplePage>
{
    explicit Fixture(const QString& treeCsv)
    {
        // The tree text has to be in place before build(), because the page gets its rows from it.
        files.insert("SAMPLE/TREE.csv", treeCsv);
        build("Sample", "SAMPLE");
    }
    QStringList shown() const
    {
        QStringList names;
        // isHidden() reads the item's own hidden flag. isVisible() would also depend on whether
        // the page and its other ancestors are on screen.
        for (QWidget* item : page->items)
            if (!item->isHidden())
                names << item->objectName();
        return names;
    }
};

} // namespace

class TestItemListPage : public QObject
{
    Q_OBJECT

private slots:
    void form()
    {
        SamplePage page;
        QCOMPARE(page.objectName(), QString("SamplePage"));
        QCOMPARE(page.windowTitle(), QString("Form"));
        QCOMPARE(page.size(), QSize(400, 300));
        auto* area = page.findChild<QScrollArea*>("scrollArea");
        QVERIFY(area && area->widgetResizable());
        QCOMPARE(area->widget()->objectName(), QString("scrollAreaWidgetContents"));
        QVERIFY(page.findChild<QGridLayout*>("gridLayout"));
        QVERIFY(page.findChild<QGridLayout*>("gridLayout_2"));
        QCOMPARE(page.findChild<QVBoxLayout*>("verticalLayout_2"), page.ui->itemLayout);
    }

    void emptyTreeTextGivesOneEmptyItem()
    {
        // the navigation tree turns an empty text into one empty row, checked
        Fixture f("");
        QCOMPARE(f.mainTree()->topLevelItemCount(), 1);
        QCOMPARE(f.page->items.size(), 1);
        // Both columns of the empty row are empty, so the separator is all that is left of the
        // object name.
        QCOMPARE(f.shown(), QStringList{"|"});
        QCOMPARE(f.page->item<QLabel>(0)->text(), ItemListPage::headingText(" Sample"));
    }

    void oneItemPerTopLevelRow()
    {
        Fixture f("A,pa\nA:x,px\nA:y,py\nA:z,pz\nB,pb");
        QCOMPARE(f.page->items.size(), 2);
        QCOMPARE(f.shown(), (QStringList{"A|pa", "B|pb"}));
        // the items sit in the scroll area in row order
        QCOMPARE(f.page->ui->itemLayout->indexOf(f.page->items.at(0)), 0);
        QCOMPARE(f.page->ui->itemLayout->indexOf(f.page->items.at(1)), 1);
        QCOMPARE(f.page->items.at(0)->parentWidget(), f.page->ui->scrollAreaWidgetContents);

        // Unchecking one child leaves A partially checked, and that is enough to hide its item: an
        // item shows only while its top-level row is fully checked.
        f.row("y")->setCheckState(0, Qt::Unchecked);
        QCOMPARE(f.row("A")->checkState(0), Qt::PartiallyChecked);
        QCOMPARE(f.shown(), QStringList{"B|pb"});
        f.row("y")->setCheckState(0, Qt::Checked);
        QCOMPARE(f.shown(), (QStringList{"A|pa", "B|pb"}));
        f.row("B")->setCheckState(0, Qt::Unchecked);
        QCOMPARE(f.shown(), QStringList{"A|pa"});
    }

    void moreRowsThanItemsAreSkipped()
    {
        Fixture f("A,pa");
        QTreeWidget bigger;
        for (int i = 0; i < 3; ++i) {
            auto* row = new QTreeWidgetItem(&bigger);
            // Row 0 is unchecked and rows 1 and 2 are checked. The page's single item must follow
            // row 0 and hide, while the two checked rows have no item and must not lead to an
            // access past the end of the list.
            row->setCheckState(0, i == 0 ? Qt::Unchecked : Qt::Checked);
        }
        f.page->Tree_SelectionChanged(&bigger);
        QCOMPARE(f.page->items.size(), 1);
        QVERIFY(f.page->items.at(0)->isHidden());
    }

    void headingIsUnescapedRichText()
    {
        // Markup in a tree text reaches the label as it stands, so a tag in a row name formats the
        // heading instead of being displayed.
        Fixture f("<i>x</i>:A,p");
        auto* label = f.page->item<QLabel>(0);
        QVERIFY(label);
        QCOMPARE(label->textFormat(), Qt::RichText);
        QCOMPARE(label->text(),
                 QString("<html><head/><body><p><span style=\"font-size:12pt; font-weight:600; "
                         "text-decoration: underline;\"><i>x</i>:A Sample</span></p></body></html>"));
    }
};

QTEST_MAIN(TestItemListPage)
#include "tst_itemlistpage.moc"
