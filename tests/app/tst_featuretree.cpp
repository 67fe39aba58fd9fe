// Navigation tree: rows and columns from TREE.csv, check propagation, accordion.
#include "featuretree.h"
#include "recordingpage.h"

#include <QLayout>
#include <QPushButton>
#include <QStackedWidget>
#include <QtTest>

// Each test fills the shared hash with CSV text, builds a FeatureTree over it with a
// RecordingPage, and compares the resulting rows, check states and recorded page calls with
// literal values. The hash must be filled before the tree is constructed, because the rows are
// checked straight afterwards with no separate load step. Tests clear it first, so no entry from
// an earlier test leaks in. Rows are identified by the full path in column 1, since column 0 holds
// just the last path segment.
class TestFeatureTree : public QObject
{
    Q_OBJECT

    QHash<QString, QString> files;

    // Returns the first match in tree order, so a repeated path yields its earliest row, and null
    // when no row matches.
    QTreeWidgetItem* find(QTreeWidget* tree, const QString& path)
    {
        for (QTreeWidgetItemIterator it(tree); *it; ++it)
            if ((*it)->text(1) == path)
                return *it;
        return nullptr;
    }
    // Row path -> parent's path ("" at the top level), in tree order.
    QStringList shape(QTreeWidget* tree)
    {
        QStringList out;
        // The iterator walks depth first, parent before children, so the list pins sibling order
        // as well as parentage. A:B under A becomes "A:B<A", and a top-level A becomes "A<".
        for (QTreeWidgetItemIterator it(tree); *it; ++it)
            out << (*it)->text(1) + QStringLiteral("<") + ((*it)->parent() ? (*it)->parent()->text(1) : QString());
        return out;
    }

private slots:
    void rowsAndColumns_data()
    {
        QTest::addColumn<QString>("csv");
        QTest::addColumn<QStringList>("shape");
        QTest::newRow("paths") << "A,x\nA:B,y\nA:B:C,z\nD:E,w"
                               << QStringList{"A<", "A:B<A", "A:B:C<A:B", "D:E<"};
        // No row exists for A:X, so A:X:C hangs from A instead of getting a made-up parent.
        QTest::newRow("missing middle") << "A,1\nA:X:C,2" << QStringList{"A<", "A:X:C<A"};
        QTest::newRow("repeated path makes a second row") << "A\nA:B\nA:B" << QStringList{"A<", "A:B<A", "A:B<A"};
        // A:B goes under the first A, so the depth-first walk meets it before the second A.
        QTest::newRow("first of equal siblings is the parent") << "A\nA\nA:B" << QStringList{"A<", "A:B<A", "A<"};
        // Empty text still counts as one line, giving a single top-level row with an empty path.
        QTest::newRow("one empty line") << "" << QStringList{"<"};
        QTest::newRow("empty lines kept") << "A\n\nB" << QStringList{"A<", "<", "B<"};
        // The prefix "a" does not match the row "A", so a:B stays at the top level.
        QTest::newRow("case-sensitive") << "A\na:B" << QStringList{"A<", "a:B<"};
    }
    void rowsAndColumns()
    {
        QFETCH(QString, csv);
        QFETCH(QStringList, shape);
        files.clear();
        files.insert("F/TREE.csv", csv);
        RecordingPage page;
        QStackedWidget stack;
        FeatureTree tree(&page, "Title", "F", &stack, 0, &files, nullptr);
        // The fetched local named shape hides the method, hence the explicit this.
        QCOMPARE(this->shape(tree.mainTree()), shape);
        QVERIFY(tree.mainTree()->isHeaderHidden());
        QCOMPARE(tree.mainTree()->selectionMode(), QAbstractItemView::NoSelection);
        QCOMPARE(tree.findChild<QPushButton*>("HeaderTree")->text(), QString("Title"));
    }

    void columnsHoldFields()
    {
        files.clear();
        // Fields after the path start at column 2. For A:B:C, "z,,last" fills columns 2 to 4, the
        // empty middle field keeps its place, and the count is 5.
        files.insert("F/TREE.csv", "A,x\nA:B,y\nA:B:C,z,,last\nD:E,w");
        RecordingPage page;
        FeatureTree tree(&page, "T", "F", nullptr, 0, &files, nullptr);
        QTreeWidgetItem* c = find(tree.mainTree(), "A:B:C");
        QVERIFY(c);
        QCOMPARE(c->columnCount(), 5);
        QCOMPARE(c->text(0), QString("C"));
        QCOMPARE(c->text(1), QString("A:B:C"));
        QCOMPARE(c->text(2), QString("z"));
        QCOMPARE(c->text(3), QString(""));
        QCOMPARE(c->text(4), QString("last"));
        QTreeWidgetItem* e = find(tree.mainTree(), "D:E");
        QCOMPARE(e->text(0), QString("E"));
        QCOMPARE(e->text(2), QString("w"));
        QVERIFY(e->flags() & Qt::ItemIsUserCheckable);
        // Without auto-tristate Qt does not derive parent states itself, so propagation has to
        // come from the tree's own handling.
        QVERIFY(!(e->flags() & Qt::ItemIsAutoTristate));
    }

    void constructionOrder()
    {
        files.clear();
        files.insert("F/TREE.csv", "A\nA:B\nC\nD:E");
        RecordingPage page;
        FeatureTree tree(&page, "T", "F", nullptr, 0, &files, nullptr);
        // Initializer once with every row unchecked, then one change per top-level row.
        QCOMPARE(page.calls, (QStringList{"init:4", "changed:2200", "changed:2220", "changed:2222"}));
        // Digits in the recorded states are Qt::CheckState values, one per row in tree order: 0
        // unchecked, 1 partial, 2 checked. Here "2200" means A and A:B are checked while C and D:E
        // are still waiting.
        QCOMPARE(page.checkedAtInitializer, 0);
        QVERIFY(tree.mainTree()->topLevelItem(0)->isExpanded());
        QVERIFY(!tree.mainTree()->topLevelItem(1)->isExpanded());
        QVERIFY(!tree.findChild<QPushButton*>("HeaderTree")->isChecked());
    }

    void missingTreeGivesOneEmptyRow()
    {
        files.clear();
        RecordingPage page;
        // The hash has no entry for this folder, and the result is the same single empty row that
        // empty text gives.
        FeatureTree tree(&page, "T", "NONE", nullptr, 0, &files, nullptr);
        QCOMPARE(tree.mainTree()->topLevelItemCount(), 1);
        QCOMPARE(tree.mainTree()->topLevelItem(0)->text(0), QString());
    }

    void checkPropagation()
    {
        // A has children B (with B1, B2) and C; D alone.
        files.clear();
        files.insert("F/TREE.csv", "A\nA:B\nA:B:B1\nA:B:B2\nA:C\nD");
        RecordingPage page;
        FeatureTree tree(&page, "T", "F", nullptr, 0, &files, nullptr);
        QTreeWidget* t = tree.mainTree();
        auto state = [&](const char* p) { return find(t, p)->checkState(0); };
        // Drops the calls recorded during construction, so the counts below cover just the changes
        // made here.
        page.calls.clear();

        find(t, "A:B:B1")->setCheckState(0, Qt::Unchecked);
        QCOMPARE(state("A:B"), Qt::PartiallyChecked);
        QCOMPARE(state("A"), Qt::PartiallyChecked);
        // Three rows changed state, B1 and its two ancestors, yet the page hears of it once.
        QCOMPARE(page.calls.size(), 1);

        find(t, "A:B:B2")->setCheckState(0, Qt::Unchecked);
        QCOMPARE(state("A:B"), Qt::Unchecked);
        // B is now clear but C is still checked, so A stays partial.
        QCOMPARE(state("A"), Qt::PartiallyChecked);

        find(t, "A:C")->setCheckState(0, Qt::Unchecked);
        QCOMPARE(state("A"), Qt::Unchecked);

        // Checking a row checks its descendants and goes on up.
        find(t, "A:B")->setCheckState(0, Qt::Checked);
        QCOMPARE(state("A:B:B1"), Qt::Checked);
        QCOMPARE(state("A:B:B2"), Qt::Checked);
        QCOMPARE(state("A"), Qt::PartiallyChecked);
        find(t, "A:C")->setCheckState(0, Qt::Checked);
        QCOMPARE(state("A"), Qt::Checked);

        // Unchecking a top-level row clears its subtree and leaves others alone.
        find(t, "A")->setCheckState(0, Qt::Unchecked);
        // Tree order is A, A:B, B1, B2, A:C, D, so the final 2 is the untouched D.
        QCOMPARE(RecordingPage::states(t), QString("000002"));
        // Six setCheckState calls were made since the clear, each reported once however many rows
        // it altered.
        QCOMPARE(page.calls.size(), 6);
        QCOMPARE(page.calls.last(), QString("changed:000002"));
    }

    void onlyChildUnchecksParent()
    {
        files.clear();
        files.insert("F/TREE.csv", "P\nP:Q\nP:Q:R");
        RecordingPage page;
        FeatureTree tree(&page, "T", "F", nullptr, 0, &files, nullptr);
        // With one child per level there is no mixed state: the change carries through P:Q to P as
        // fully unchecked, and back again as fully checked.
        find(tree.mainTree(), "P:Q:R")->setCheckState(0, Qt::Unchecked);
        QCOMPARE(RecordingPage::states(tree.mainTree()), QString("000"));
        find(tree.mainTree(), "P:Q:R")->setCheckState(0, Qt::Checked);
        QCOMPARE(RecordingPage::states(tree.mainTree()), QString("222"));
    }

    void accordion()
    {
        files.clear();
        files.insert("A/TREE.csv", "a");
        files.insert("B/TREE.csv", "b");
        QStackedWidget stack;
        // Declared after the stack so that it is destroyed first, taking the trees with it while
        // their pages still exist.
        QWidget holder;
        auto* layout = new QVBoxLayout(&holder);
        auto* pageA = new RecordingPage;
        auto* pageB = new RecordingPage;
        stack.addWidget(pageA);
        stack.addWidget(pageB);
        auto* extra = new QWidget(pageA);
        auto* treeA = new FeatureTree(pageA, "A", "A", &stack, 0, &files, extra);
        auto* treeB = new FeatureTree(pageB, "B", "B", &stack, 1, &files, nullptr);
        layout->addWidget(treeA);
        layout->addWidget(treeB);
        // The extra widget accounts for the third layout item; treeB, given null, has two.
        QCOMPARE(treeA->findChild<QVBoxLayout*>("verticalLayout")->count(), 3);
        QCOMPARE(treeB->findChild<QVBoxLayout*>("verticalLayout")->count(), 2);
        const QList<FeatureTree*> all{treeA, treeB};
        // Each tree gets the full list, itself included, before any header is clicked, so that
        // opening one can close the other.
        treeA->GetAllObjects(all);
        treeB->GetAllObjects(all);
        // isVisible() is false while an ancestor is hidden, so the checks below need the holder
        // shown.
        holder.show();
        auto header = [](FeatureTree* t) { return t->findChild<QPushButton*>("HeaderTree"); };

        // Calling the slot directly does not toggle the button as a real click would, so the
        // checked header seen below is set by the slot's own work.
        treeA->on_HeaderTree_clicked();
        QVERIFY(treeA->mainTree()->isVisible() && extra->isVisible());
        QVERIFY(!treeB->mainTree()->isVisible());
        QVERIFY(header(treeA)->isChecked() && !header(treeB)->isChecked());
        QCOMPARE(stack.currentIndex(), 0);

        QTest::mouseClick(header(treeB), Qt::LeftButton);
        QVERIFY(!treeA->mainTree()->isVisible() && !extra->isVisible());
        QVERIFY(treeB->mainTree()->isVisible());
        QVERIFY(!header(treeA)->isChecked() && header(treeB)->isChecked());
        // The index matches the number passed to treeB's constructor.
        QCOMPARE(stack.currentIndex(), 1);

        // Clicking the open tree's header keeps it open.
        QTest::mouseClick(header(treeB), Qt::LeftButton);
        // A click on a checked, checkable button would normally uncheck it, so both the tree and
        // the header state are verified after the second click.
        QVERIFY(treeB->mainTree()->isVisible());
        QVERIFY(header(treeB)->isChecked());

        QTest::mouseClick(header(treeA), Qt::LeftButton);
        QVERIFY(extra->isVisible() && treeA->mainTree()->isVisible());
        QCOMPARE(stack.currentIndex(), 0);
    }
};

// Supplies main() with an application object, which the widgets need before they can be created.
QTEST_MAIN(TestFeatureTree)
#include "tst_featuretree.moc"
