// Page of the folder MONITORING: one monitoring item per leaf row of its tree.
#pragma once

#include "featurepage.h"

#include <QHash>
#include <QList>
#include <QString>

class QTreeWidget;
class monitoringpageitem;

namespace Ui {
class monitoring;
}

class monitoring : public FeaturePage
{
    Q_OBJECT
public:
    explicit monitoring(QHash<QString, QString>* table, QWidget* parent = nullptr);
    ~monitoring() override;

    void Tree_SelectionChanged(QTreeWidget* tree) override;
    void FeaturePage_Initializer(QTreeWidget* tree) override;

    Ui::monitoring* form;
    QList<monitoringpageitem*> items; // one per leaf row, in tree order
    QHash<QString, QString>* table;   // the package file table (not owned)
};
