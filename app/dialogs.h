// The file and question dialogs of the console, behind one seam so tests can
// answer them without a person.
#pragma once

#include <QString>

class QWidget;

class Dialogs
{
public:
    enum SaveMode { SaveAll, SaveCommandsOnly };

    virtual ~Dialogs() = default;

    // Script file to open; empty when cancelled.
    virtual QString openFileName(QWidget* parent, const QString& title, const QString& dir);
    // File name to save to; empty when cancelled.
    virtual QString saveFileName();
    // "All" or "Commands Only".
    virtual SaveMode saveMode();

    // The dialogs in use: the real ones unless a test installed its own
    // (nullptr restores the real ones; the caller keeps ownership).
    static Dialogs& current();
    static void install(Dialogs* dialogs);
};
