/*
 * Runs the workbench window inside a Qt application and turns SIGINT and SIGTERM into an ordinary
 * window close. The handler only writes one byte to a pipe, since little else is allowed inside a
 * signal handler; a notifier on the read end then wakes the event loop, which does the closing.
 */
#include "workbenchwindow.h"

#include <QApplication>
#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &byte, 1);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    int code = 0;
    {
        WorkbenchWindow window(nullptr);

        // SIGINT and SIGTERM close the window as the user would, so the
        // console log is complete.
        QSocketNotifier* notifier = nullptr;
        if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) == 0) {
            notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &window);
            QObject::connect(notifier, &QSocketNotifier::activated, &window, [&window] {
                char buffer[16];
                // Empties the non-blocking pipe, so that several queued signals lead to one close
                // and the notifier does not fire again for bytes already handled.
                while (::read(signalPipe[0], buffer, sizeof buffer) > 0) {
                }
                window.close();
            });
            struct sigaction action = {};
            action.sa_handler = onSignal;
            sigemptyset(&action.sa_mask);
            action.sa_flags = SA_RESTART;
            sigaction(SIGINT, &action, nullptr);
            sigaction(SIGTERM, &action, nullptr);
        }

        window.showMaximized();
        code = app.exec();
    }
    return code;
}
