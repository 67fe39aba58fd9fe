/*
 * Gives pages default handlers for both tree notifications, each of which just shows the tree.
 */
#include "featurepage.h"

#include <QTreeWidget>

FeaturePage::FeaturePage(QWidget* parent)
    : QWidget(parent)
{}

void FeaturePage::Tree_SelectionChanged(QTreeWidget* tree)
{
    tree->show();
}

void FeaturePage::FeaturePage_Initializer(QTreeWidget* tree)
{
    tree->show();
}
