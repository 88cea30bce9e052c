/*
 * Turns SIGINT, SIGTERM and SIGHUP into a call of OnStop on the event loop. The handler records
 * the stop through NoteStopRequest and writes one byte to a non-blocking pipe. A QSocketNotifier
 * on the read end drains the pipe and then calls OnStop. The constructor saves each signal's
 * previous action and the destructor puts them back before closing both pipe ends. The pipe is one
 * file-level pair, so instances must not overlap.
 */
#include "StopSignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace AlohaCommand {

namespace {

// Written by the signal handler, read by the event loop: a byte on a pipe is
// all a signal handler may safely do.
int Pipe[2] = {-1, -1};

void Handler(int) {
    // write may change errno, which the interrupted code may be about to read, so it is put back.
    const int Saved = errno;
    NoteStopRequest();
    const char Byte = 1;
    [[maybe_unused]] const auto Written = write(Pipe[1], &Byte, 1);
    errno = Saved;
}

} // namespace

QString StopRequestsText() {
    return QStringLiteral("SIGINT, SIGTERM or SIGHUP");
}

// SIGINT, SIGTERM and SIGHUP.
struct TStopSignals::TState {
    std::unique_ptr<QSocketNotifier> Notifier;
    struct sigaction OldInt = {};
    struct sigaction OldTerm = {};
    struct sigaction OldHup = {};
    bool Installed = false;
};

TStopSignals::TStopSignals(std::function<void()> OnStop) : FState(std::make_unique<TState>()) {
    // Without a pipe no handler is installed and Installed stays false, so the destructor restores
    // nothing.
    if (pipe(Pipe) != 0)
        return;
    for (int Fd : Pipe) {
        fcntl(Fd, F_SETFD, FD_CLOEXEC);
        // Non-blocking, so a full pipe never stalls the handler and the drain loop ends when the
        // pipe is empty.
        fcntl(Fd, F_SETFL, fcntl(Fd, F_GETFL) | O_NONBLOCK);
    }
    FState->Notifier = std::make_unique<QSocketNotifier>(Pipe[0], QSocketNotifier::Read);
    QObject::connect(FState->Notifier.get(), &QSocketNotifier::activated, FState->Notifier.get(),
                     [OnStop](QSocketDescriptor Fd, QSocketNotifier::Type) {
                         char Bytes[16];
                         while (read(int(Fd), Bytes, sizeof Bytes) > 0) {
                         }
                         OnStop();
                     });
    struct sigaction Action = {};
    Action.sa_handler = &Handler;
    sigemptyset(&Action.sa_mask);
    Action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &Action, &FState->OldInt);
    sigaction(SIGTERM, &Action, &FState->OldTerm);
    sigaction(SIGHUP, nullptr, &FState->OldHup);
    // A SIGHUP already ignored at start (nohup) is left ignored and restored as ignored.
    if (FState->OldHup.sa_handler != SIG_IGN)
        sigaction(SIGHUP, &Action, nullptr);
    FState->Installed = true;
}

TStopSignals::~TStopSignals() {
    if (FState->Installed) {
        sigaction(SIGINT, &FState->OldInt, nullptr);
        sigaction(SIGTERM, &FState->OldTerm, nullptr);
        sigaction(SIGHUP, &FState->OldHup, nullptr);
    }
    FState->Notifier.reset();
    for (int& Fd : Pipe) {
        if (Fd >= 0)
            close(Fd);
        Fd = -1;
    }
}

} // namespace AlohaCommand
