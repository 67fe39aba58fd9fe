// Navigation tree of one feature folder: a header button and a check-box tree
// read from the folder's "TREE.csv"; the trees of a window form an accordion.
#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QWidget>

class FeaturePage;
class QStackedWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace Ui {
class FeatureTree;
}

class FeatureTree : public QWidget
{
    Q_OBJECT
public:
    FeatureTree(FeaturePage* page, QString title, QString folder, QStackedWidget* stack,
                int pageIndex, QHash<QString, QString>* AllFileData, QWidget* extra,
                QWidget* parent = nullptr);
    ~FeatureTree() override;

    void GetAllObjects(QList<FeatureTree*> list);

    QTreeWidget* mainTree() const;

public slots:
    void on_HeaderTree_clicked();

private slots:
    void loadConfiguration(QString FolderPath);
    void my_MainTree_itemChanged(QTreeWidgetItem* item, int column);
    void on_MainTree_itemSelectionChanged();

private:
    // The widget under the tree (the register filter), or null.
    QWidget* extraWidget() const;

    Ui::FeatureTree* form;
    QStackedWidget* stack = nullptr;
    int pageIndex = 0;
    FeaturePage* page = nullptr;
    QList<FeatureTree*> allTrees;
    QHash<QString, QString>* table = nullptr;
};
