// Shared pieces of the page tests: the one Core with a recorder of what the
// console would show, and a page driven by a real FeatureTree.
#pragma once

#include "featuretree.h"

#include "FpgaLibsCore.h"

#include <QHash>
#include <QStackedWidget>
#include <QStringList>
#include <QTreeWidget>

#include <memory>
#include <typeinfo>

// Texts of the dispatched records, each as "Class: text".
class ConsoleRecorder : public QObject
{
public:
    QStringList lines;

    void attach()
    {
        QObject::connect(FpgaLibs::flCore, &FpgaLibs::Core::getMessage, this,
                         [this](QList<FpgaLibs::Message*> records) {
                             for (const FpgaLibs::Message* m : records)
                                 lines << className(*m) + QStringLiteral(": ") + m->text;
                         });
    }
    static QString className(const FpgaLibs::Message& m)
    {
        using namespace FpgaLibs;
        if (dynamic_cast<const AppError*>(&m))
            return QStringLiteral("AppError");
        if (dynamic_cast<const AppInfo*>(&m))
            return QStringLiteral("AppInfo");
        if (dynamic_cast<const CommandInfo*>(&m))
            return QStringLiteral("CommandInfo");
        if (dynamic_cast<const DecodeInfo*>(&m))
            return QStringLiteral("DecodeInfo");
        if (dynamic_cast<const Warning*>(&m))
            return QStringLiteral("Warning");
        if (dynamic_cast<const Error*>(&m))
            return QStringLiteral("Error");
        return QStringLiteral("Message");
    }
    // Lines that start with the given prefix.
    QStringList matching(const QString& prefix) const
    {
        QStringList out;
        for (const QString& l : lines)
            if (l.startsWith(prefix))
                out << l;
        return out;
    }
};

// A page of one feature folder with its navigation tree, built as the main
// window builds them: page first, then the tree, which initialises the page
// and checks every top-level row.
template <class Page>
struct PageWithTree
{
    QHash<QString, QString> files;
    QStackedWidget stack;
    std::unique_ptr<Page> page;
    std::unique_ptr<FeatureTree> tree;

    template <class... Args>
    void build(const QString& title, const QString& folder, Args&&... args)
    {
        page = std::make_unique<Page>(std::forward<Args>(args)...);
        stack.addWidget(page.get());
        tree = std::make_unique<FeatureTree>(page.get(), title, folder, &stack, 0, &files, nullptr);
    }
    ~PageWithTree()
    {
        tree.reset();
        if (page)
            stack.removeWidget(page.get());
        page.reset();
    }
    QTreeWidget* mainTree() const { return tree->mainTree(); }
    QTreeWidgetItem* row(const QString& text) const
    {
        const auto found = mainTree()->findItems(text, Qt::MatchExactly | Qt::MatchRecursive, 0);
        return found.isEmpty() ? nullptr : found.first();
    }
};
