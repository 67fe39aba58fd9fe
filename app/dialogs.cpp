/*
 * Asks for file names and the save mode with modal dialogs. Callers get the object from current(),
 * which prefers an installed substitute, and then use its virtual methods.
 */
#include "dialogs.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

namespace {
Dialogs realDialogs;
// Not owned; the object must stay alive until install gets another pointer or null.
Dialogs* installed = nullptr;
} // namespace

QString Dialogs::openFileName(QWidget* parent, const QString& title, const QString& dir)
{
    return QFileDialog::getOpenFileName(parent, title, dir);
}

QString Dialogs::saveFileName()
{
    return QFileDialog::getSaveFileName(nullptr, QString(), QString(), QString());
}

Dialogs::SaveMode Dialogs::saveMode()
{
    QMessageBox box(nullptr);
    box.setIcon(QMessageBox::Question);
    box.setInformativeText(QStringLiteral("What you want to save ?"));
    QPushButton* all = box.addButton(QStringLiteral("All"), QMessageBox::AcceptRole);
    QPushButton* commands = box.addButton(QStringLiteral("Commands Only"), QMessageBox::AcceptRole);
    box.setDefaultButton(commands);
    box.exec();
    // Only a click on All gives SaveAll; any other result of the box counts as commands only.
    return box.clickedButton() == all ? SaveAll : SaveCommandsOnly;
}

Dialogs& Dialogs::current()
{
    return installed ? *installed : realDialogs;
}

void Dialogs::install(Dialogs* dialogs)
{
    installed = dialogs;
}
