#include "StopSignals.h"

#include <QObject>

#include <mutex>

#include <windows.h>

// Ctrl+C, Ctrl+Break and closing the console. The system calls the handler on a
// thread of its own; the stop is posted to the event loop of the thread that made
// the owner. Closing the console (and logging off, shutting down) ends the process
// as soon as the handler returns, so the handler then holds on, within the
// system's five seconds, until the command has finished and the process ends
// on its own: the owner goes before the goodbye is sent, so its release is no
// sign that the command is done.

namespace AlohaCommand {

namespace {

constexpr DWORD CloseGraceMs = 4000;

std::mutex Lock;
TStopSignals* Owner = nullptr; // under Lock
QObject* Context = nullptr;    // under Lock
std::function<void()> Stop;    // under Lock

BOOL WINAPI Handler(DWORD Event) {
    {
        const std::lock_guard Guard(Lock);
        if (!Owner)
            return FALSE; // the system's own handling: end the process
        NoteStopRequest();
        QMetaObject::invokeMethod(Context, Stop, Qt::QueuedConnection);
    }
    if (Event == CTRL_CLOSE_EVENT || Event == CTRL_LOGOFF_EVENT || Event == CTRL_SHUTDOWN_EVENT)
        Sleep(CloseGraceMs); // the process ends first, once the command has returned
    return TRUE;
}

} // namespace

QString StopRequestsText() {
    return QStringLiteral("Ctrl+C, Ctrl+Break or closing the window");
}

struct TStopSignals::TState {
    QObject Context;
    bool Installed = false;
};

TStopSignals::TStopSignals(std::function<void()> OnStop) : FState(std::make_unique<TState>()) {
    {
        const std::lock_guard Guard(Lock);
        if (Owner)
            return;
        Owner = this;
        Context = &FState->Context;
        Stop = std::move(OnStop);
    }
    FState->Installed = SetConsoleCtrlHandler(&Handler, TRUE) != 0;
}

TStopSignals::~TStopSignals() {
    if (FState->Installed)
        SetConsoleCtrlHandler(&Handler, FALSE);
    const std::lock_guard Guard(Lock);
    if (Owner != this)
        return;
    Owner = nullptr;
    Context = nullptr;
    Stop = nullptr;
}

} // namespace AlohaCommand
