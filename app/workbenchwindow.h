// The main window: configuration packages, feature pages with their navigation
// trees and library objects, and the console.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMainWindow>
#include <QString>
#include <QStringList>
#include <QTimer>

class Console;
class FeaturePage;
class FeatureTree;
class QAction;
class QCloseEvent;

namespace Ui {
class WorkbenchWindow;
}

class WorkbenchWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit WorkbenchWindow(QWidget* parent = nullptr);
    ~WorkbenchWindow() override;

    // Where the packages and "help.txt" are looked for: the program's
    // directory unless set (tests use a directory of their own).
    static QString programDirectory();
    static void setProgramDirectory(const QString& dir);

    // What is loaded, for tests and tools.
    const QHash<QString, QString>& packageFiles() const { return fileTable; }
    QList<FeatureTree*> featureTrees() const { return trees; }
    QList<FeaturePage*> featurePages() const { return pages; }
    Console* consoleWidget() const { return console; }
    // Package chosen while a library operation ran, loaded once it has ended.
    QString deferredPackage() const { return pendingPackage; }

protected:
    void closeEvent(QCloseEvent* event) override;

private slots:
    void initialize();
    void loadConfiguration(QAction* action);
    void loadMenuActions(QString dirPath);
    QByteArray decrypt(QByteArray data, QByteArray key);
    void parseInputFile(QString filename);
    void on_consoleButton_toggled(bool checked);
    void loadDeferredPackage();

private:
    void reload(const QString& package);
    bool busy() const;
    bool buildFolder(int index, int pageIndex);

    Ui::WorkbenchWindow* form;
    Console* console = nullptr;
    QList<FeatureTree*> trees;
    QList<FeaturePage*> pages;
    QHash<QString, QString> fileTable;
    QList<QString> folderNames;
    QList<QString> displayNames;
    QByteArray packageKey;

    // Problems of the last package read, shown once the console is cleared.
    QStringList loadProblems;
    QString pendingPackage;
    QTimer deferredLoad;
    bool loading = false;
};
