// A feature page that records what its navigation tree tells it.
#pragma once

#include "featurepage.h"

#include <QStringList>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

// Keeps the calls as texts in one list, so a single comparison covers both their order and their
// content.
class RecordingPage : public FeaturePage
{
    Q_OBJECT
public:
    explicit RecordingPage(QWidget* parent = nullptr) : FeaturePage(parent) {}

    // "init:<rows>" and "changed:<check states>" in call order.
    QStringList calls;
    // Stays -1 until the initialiser runs, which tells a missing call from an empty tree with 0
    // rows.
    int initializerRows = -1;
    int checkedAtInitializer = 0;

    // Adds one digit per row, parents before children: a checked row followed by an unchecked one
    // gives "20", and 1 marks a partly checked row.
    static QString states(QTreeWidget* tree)
    {
        QString out;
        for (QTreeWidgetItemIterator it(tree); *it; ++it)
            out += QString::number((*it)->checkState(0));
        return out;
    }

    void FeaturePage_Initializer(QTreeWidget* tree) override
    {
        int rows = 0;
        for (QTreeWidgetItemIterator it(tree); *it; ++it) {
            ++rows;
            checkedAtInitializer += (*it)->checkState(0) != Qt::Unchecked;
        }
        initializerRows = rows;
        calls << QStringLiteral("init:%1").arg(rows);
    }
    void Tree_SelectionChanged(QTreeWidget* tree) override
    {
        calls << QStringLiteral("changed:") + states(tree);
    }
};
