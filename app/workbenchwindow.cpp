#include "workbenchwindow.h"
#include "ui_workbenchwindow.h"

#include "console.h"
#include "featurefolders.h"
#include "featurepage.h"
#include "featuretree.h"
#include "packageformat.h"

#include "FpgaLibsCore.h"
#include "FpgaLibsHost.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <exception>

using namespace FpgaLibs;

namespace {
QString programDirOverride;
} // namespace

QString WorkbenchWindow::programDirectory()
{
    return programDirOverride.isEmpty() ? QCoreApplication::applicationDirPath()
                                        : programDirOverride;
}

void WorkbenchWindow::setProgramDirectory(const QString& dir)
{
    programDirOverride = dir;
}

WorkbenchWindow::WorkbenchWindow(QWidget* parent)
    : QMainWindow(parent), form(new Ui::WorkbenchWindow)
{
    form->setupUi(this);
    packageKey = PackageFormat::packageKey();

    folderNames << QStringLiteral("HOSTINTERFACE") << QStringLiteral("REGFILE")
                << QStringLiteral("I2C") << QStringLiteral("MDIO")
                << QStringLiteral("MONITORING") << QStringLiteral("XCVR_DRP")
                << QStringLiteral("ETHERNET_TESTER") << QStringLiteral("ETHERNET_REGRESSION")
                << QStringLiteral("FUP");
    displayNames << QStringLiteral("Host Interface") << QStringLiteral("Config && Stats")
                 << QStringLiteral("I2C") << QStringLiteral("MDIO") << QStringLiteral("Monitoring")
                 << QStringLiteral("XCVR DRP") << QStringLiteral("Ethernet Tester")
                 << QStringLiteral("Ethernet Regression") << QStringLiteral("FUP");

    // The one Core: built on first use, cleared of its objects afterwards.
    Core::setUp();

    console = new Console(nullptr);
    form->GridBox_Console->addWidget(console);
    form->statusBar->hide();

    deferredLoad.setInterval(50);
    connect(&deferredLoad, &QTimer::timeout, this, &WorkbenchWindow::loadDeferredPackage);
    connect(form->menuConfigurationLoad, &QMenu::triggered, this,
            &WorkbenchWindow::loadConfiguration);

    loadMenuActions(programDirectory());
    const QList<QAction*> actions = form->menuConfigurationLoad->actions();
    if (actions.size() == 2) {
        Console::postInfo(QStringLiteral("No Action found in menu"));
    } else {
        loading = true;
        parseInputFile(actions.at(2)->text());
        initialize();
        loading = false;
    }
}

WorkbenchWindow::~WorkbenchWindow()
{
    deferredLoad.stop();
    delete form;
    trees.clear();
    pages.clear();
    fileTable.clear();
    folderNames.clear();
    displayNames.clear();
    packageKey.clear();
}

void WorkbenchWindow::on_consoleButton_toggled(bool checked)
{
    QLayoutItem* item = form->GridBox_Console->itemAt(0);
    if (QWidget* widget = item ? item->widget() : nullptr)
        widget->setVisible(!checked);
}

void WorkbenchWindow::loadMenuActions(QString dirPath)
{
    QMenu* menu = form->menuConfigurationLoad;
    const QList<QAction*> actions = menu->actions();
    for (int i = 2; i < actions.size(); ++i) {
        menu->removeAction(actions.at(i));
        actions.at(i)->deleteLater();
    }
    QDir::setCurrent(dirPath);
    const QStringList files = QDir::current().entryList(
        QDir::Files | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    for (const QString& name : files)
        if (QFileInfo(name).suffix() == QLatin1String("dat"))
            menu->addAction(name);
    if (menu->actions().size() == 2)
        Console::postInfo(QStringLiteral("dat file not found"));
}

void WorkbenchWindow::loadConfiguration(QAction* action)
{
    if (!action)
        return;
    const QString text = action->text();
    if (text == QLatin1String("Refresh")) {
        Console::postInfo(QStringLiteral("Refresh Button Clicked"));
        loadMenuActions(programDirectory());
        return;
    }
    // Objects and pages in use by a running operation, by the code whose
    // records the console is showing, or by a load under way must not go:
    // the load waits until that has returned.
    if (busy()) {
        pendingPackage = text;
        Console::postInfo(QStringLiteral("Loading \"") + text
                          + QStringLiteral("\" once the running operation has ended"));
        deferredLoad.start();
        return;
    }
    reload(text);
}

bool WorkbenchWindow::busy() const
{
    return loading || (flCore && flCore->operationRunning()) || (console && console->isUpdating());
}

void WorkbenchWindow::closeEvent(QCloseEvent* event)
{
    // An operation under way would run on to its end without the window and hold
    // the board: on the closed link it fails at its next frame, and the program
    // ends once it has returned. Events are only processed with no library lock
    // held, so the class lock is free here.
    if (busy())
        Host::closeConnection();
    QMainWindow::closeEvent(event);
}

void WorkbenchWindow::loadDeferredPackage()
{
    if (busy())
        return;
    deferredLoad.stop();
    const QString package = pendingPackage;
    pendingPackage.clear();
    if (!package.isEmpty())
        reload(package);
}

void WorkbenchWindow::reload(const QString& package)
{
    loading = true;
    if (flCore) {
        try {
            flCore->clear();
        } catch (...) {
        }
    }
    for (int i = 0; i < trees.size(); ++i) {
        form->VBox_FeatureTrees->removeWidget(trees.at(i));
        form->stackedWidget->removeWidget(pages.value(i));
    }
    qDeleteAll(trees);
    trees.clear();
    qDeleteAll(pages);
    pages.clear();
    fileTable.clear();
    parseInputFile(package);
    initialize();
    loading = false;
}

QByteArray WorkbenchWindow::decrypt(QByteArray data, QByteArray key)
{
    return PackageFormat::cipher(data, key);
}

void WorkbenchWindow::parseInputFile(QString filename)
{
    QFile file(filename);
    if (!file.open(QIODevice::ReadOnly)) {
        qDebug("unable to open");
        loadProblems << QStringLiteral("unable to open \"") + filename + QStringLiteral("\": ")
                            + file.errorString();
        return;
    }
    const QByteArray bytes = file.read(file.size());
    const QHash<QString, QString> files =
        PackageFormat::split(PackageFormat::plainText(decrypt(bytes, packageKey)));
    if (files.isEmpty())
        loadProblems << QStringLiteral("The package \"") + filename
                            + QStringLiteral("\" holds no file: it is empty, damaged or made "
                                             "with another package key");
    for (auto it = files.constBegin(); it != files.constEnd(); ++it)
        fileTable.insert(it.key(), it.value());
}

bool WorkbenchWindow::buildFolder(int index, int pageIndex)
{
    const QString& folder = folderNames.at(index);
    const FeatureFolderKit kit = featureFolderKit(folder);
    FeaturePage* page = nullptr;
    FeatureTree* tree = nullptr;
    QString failure;
    try {
        if (kit.makePage)
            page = kit.makePage(&fileTable);
        if (kit.createObject) {
            if (Base* object = kit.createObject()) {
                flCore->publish(object);
                if (kit.populate)
                    kit.populate(fileTable.value(folder + QStringLiteral("/TREE.csv")), &fileTable);
            }
        }
        // Without its page class the folder still offers its object to scripts.
        if (!page)
            return false;
        form->stackedWidget->addWidget(page);
        pages.append(page);
        QWidget* extra = kit.makeExtra ? kit.makeExtra(page) : nullptr;
        tree = new FeatureTree(page, displayNames.at(index), folder, form->stackedWidget,
                               pageIndex, &fileTable, extra, nullptr);
        form->VBox_FeatureTrees->addWidget(tree);
        trees.append(tree);
        return true;
    } catch (const Message&) {
        // The library has queued the error record itself.
    } catch (const std::exception& e) {
        failure = QString::fromLocal8Bit(e.what());
    } catch (...) {
        failure = QStringLiteral("unknown error");
    }

    // A folder that fails to load is left out; the rest of the package goes on.
    if (tree) {
        form->VBox_FeatureTrees->removeWidget(tree);
        trees.removeOne(tree);
        delete tree;
    }
    if (page) {
        form->stackedWidget->removeWidget(page);
        pages.removeOne(page);
        delete page;
    }
    if (kit.dropObject)
        kit.dropObject();
    if (flCore)
        flCore->dispatchMessage();
    QString text = QStringLiteral("The folder \"") + folder
                   + QStringLiteral("\" of the package could not be loaded and is skipped");
    if (!failure.isEmpty())
        text += QStringLiteral(": ") + failure;
    Console::postError(text);
    return false;
}

void WorkbenchWindow::initialize()
{
    const bool wasLoading = loading;
    loading = true;
    console->clear();
    for (const QString& problem : qAsConst(loadProblems))
        Console::postError(problem);
    loadProblems.clear();

    int pageCount = 0;
    for (int i = 0; i < folderNames.size(); ++i) {
        if (!fileTable.contains(folderNames.at(i) + QStringLiteral("/TREE.csv")))
            continue;
        if (buildFolder(i, pageCount))
            ++pageCount;
    }
    for (FeatureTree* tree : qAsConst(trees))
        tree->GetAllObjects(trees);
    if (!pages.isEmpty()) {
        form->stackedWidget->setCurrentIndex(0);
        trees.first()->on_HeaderTree_clicked();
    }

    QFile help(QStringLiteral("help.txt"));
    if (help.open(QIODevice::ReadOnly | QIODevice::Text)) {
        QTextStream stream(&help);
        stream.setCodec("UTF-8");
        while (!stream.atEnd())
            Console::postInfo(stream.readLine());
    }
    loading = wasLoading;
}
