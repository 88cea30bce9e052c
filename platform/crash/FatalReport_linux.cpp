#include "platform/crash/FatalReport.h"
#include "platform/crash/FatalReport_p.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <execinfo.h>
#include <iterator>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Fatal signals: the handler appends the report, then lets the signal end the
// process as it would have without us.

namespace FatalReport {

namespace {

constexpr TNamedCode FatalSignals[] = {
    {SIGSEGV, "SIGSEGV"}, {SIGABRT, "SIGABRT"}, {SIGBUS, "SIGBUS"},
    {SIGFPE, "SIGFPE"},   {SIGILL, "SIGILL"},
};

struct sigaction PreviousActions[std::size(FatalSignals)];
bool HandlersInstalled = false;
volatile std::sig_atomic_t InHandler = 0;
// A stack overflow leaves no room for the handler on the thread's own stack.
alignas(16) char AlternateStack[64 * 1024];

int ReportFile = -1;

// 0 or the error; a write that stops short is one.
int WriteAll(int Fd, const char* Data, std::size_t Length) {
    while (Length > 0) {
        ssize_t Written = ::write(Fd, Data, Length);
        if (Written < 0 && errno == EINTR)
            continue;
        if (Written <= 0)
            return Written < 0 ? errno : ENOSPC;
        Data += Written;
        Length -= static_cast<std::size_t>(Written);
    }
    return 0;
}

// mkdir -p on a copy of the path, with nothing but system calls.
void MakeFolders(const char* Folder) {
    static char Path[PathSize];
    std::size_t Length = std::strlen(Folder);
    if (Length == 0 || Length >= PathSize)
        return;
    std::memcpy(Path, Folder, Length + 1);
    for (std::size_t i = 1; i <= Length; ++i) {
        if (Path[i] == '/' || Path[i] == '\0') {
            char Saved = Path[i];
            Path[i] = '\0';
            ::mkdir(Path, 0755);
            Path[i] = Saved;
        }
    }
}

void FatalSignalHandler(int Signal) {
    if (InHandler == 0) {
        InHandler = 1;
        void* Frames[MaxFrames];
        const int Count = ::backtrace(Frames, MaxFrames);
        const auto Number = static_cast<unsigned long>(Signal);
        WriteReport({NameOf(Number, FatalSignals, std::size(FatalSignals), "signal"), Number, true,
                     "", Frames, Count});
    }
    // The default action ends the process the way it would have ended without us,
    // core dump and exit status included.
    struct sigaction Default {};
    Default.sa_handler = SIG_DFL;
    sigemptyset(&Default.sa_mask);
    ::sigaction(Signal, &Default, nullptr);
    sigset_t Unblock;
    sigemptyset(&Unblock);
    sigaddset(&Unblock, Signal);
    ::sigprocmask(SIG_UNBLOCK, &Unblock, nullptr);
    ::raise(Signal);
}

} // namespace

void InstallHandlers() {
    if (HandlersInstalled)
        return;
    // The first backtrace() loads libgcc, which allocates: never let that happen
    // inside the handler.
    void* Warmup[2];
    ::backtrace(Warmup, 2);

    stack_t Stack{};
    Stack.ss_sp = AlternateStack;
    Stack.ss_size = sizeof AlternateStack;
    ::sigaltstack(&Stack, nullptr);

    struct sigaction Action {};
    Action.sa_handler = FatalSignalHandler;
    sigemptyset(&Action.sa_mask);
    Action.sa_flags = SA_ONSTACK;
    for (std::size_t i = 0; i < std::size(FatalSignals); ++i)
        ::sigaction(int(FatalSignals[i].Code), &Action, &PreviousActions[i]);
    HandlersInstalled = true;
}

void RemoveHandlers() {
    if (!HandlersInstalled)
        return;
    for (std::size_t i = 0; i < std::size(FatalSignals); ++i)
        ::sigaction(int(FatalSignals[i].Code), &PreviousActions[i], nullptr);
    HandlersInstalled = false;
}

namespace Native {

const char* const Heading = "Fatal signal";

int OpenFile(const TFatalText& Text) {
    ReportFile = ::open(Text.FileName, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (ReportFile < 0) {
        MakeFolders(Text.Folder);
        ReportFile = ::open(Text.FileName, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    }
    return ReportFile < 0 ? errno : 0;
}

int WriteToFile(const char* Data, std::size_t Length) {
    return WriteAll(ReportFile, Data, Length);
}

void WriteFrames(void* const* Frames, int Count) {
    ::backtrace_symbols_fd(Frames, Count, ReportFile);
}

int CloseFile() {
    const int Closed = ::close(ReportFile);
    ReportFile = -1;
    return Closed != 0 && errno != EINTR ? errno : 0;
}

std::time_t CurrentTime() {
    return std::time(nullptr);
}

unsigned long ProcessId() {
    return static_cast<unsigned long>(::getpid());
}

// strerror may allocate or take a lock; strerrordesc_np only looks up a table.
const char* ErrorText(int Error) {
    const char* Text = ::strerrordesc_np(Error);
    return Text ? Text : "unknown error";
}

void Tell(const char* Text, std::size_t Length) {
    WriteAll(STDERR_FILENO, Text, Length);
}

} // namespace Native

} // namespace FatalReport
