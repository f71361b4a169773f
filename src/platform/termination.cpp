/*
 * Turns a request to end the process into a quit() run by the event loop. On Unix the signal
 * handler only writes a byte to a pipe, and a notifier on its read end does the quitting.
 */
#include "termination.h"

#include <QCoreApplication>
#include <QMetaObject>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <QSocketNotifier>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

#ifdef Q_OS_WIN

BOOL WINAPI onConsoleEvent(DWORD)
{
    // Runs on a thread of its own: hand the quit to the event loop.
    QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
    return TRUE;
}

#else

int s_pipe[2] = {-1, -1};

// Only async-signal-safe calls here: the event loop does the rest.
void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(s_pipe[1], &byte, 1);
}

#endif

} // namespace

void quitOnTermination(QCoreApplication &app)
{
#ifdef Q_OS_WIN
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
    Q_UNUSED(app);
#else
    // The pipe is already open, so a second call changes nothing.
    if (s_pipe[0] >= 0)
        return;
    if (::pipe(s_pipe) != 0)
        return;
    // Non-blocking, so a full pipe cannot hang the signal handler and the draining loop below ends
    // once the pipe is empty.
    for (const int fd : s_pipe) {
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    auto *notifier = new QSocketNotifier(s_pipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [&app] {
        char bytes[16];
        // Bytes left unread would make the notifier fire again.
        while (::read(s_pipe[0], bytes, sizeof bytes) > 0) {
        }
        app.quit();
    });
    // Handlers go in last, when the pipe they write to is ready.
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int sig : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(sig, &action, nullptr);
#endif
}
