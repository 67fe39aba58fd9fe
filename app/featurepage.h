// Base of every feature page: the navigation tree tells the page its rows once,
// then every change of their check states.
#pragma once

#include <QWidget>

class QTreeWidget;

class FeaturePage : public QWidget
{
    Q_OBJECT
public:
    explicit FeaturePage(QWidget* parent = nullptr);

    // After every change of a row's check state (already spread to the row's relatives).
    virtual void Tree_SelectionChanged(QTreeWidget* tree);
    // Once, after the rows are loaded and before any row is checked.
    virtual void FeaturePage_Initializer(QTreeWidget* tree);
};
