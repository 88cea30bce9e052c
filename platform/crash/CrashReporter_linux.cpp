/*
 * The Linux system layer. On a fatal signal, the handler appends a short report to the file
 * prepared by SetFatalReport, then ends the process by re-raising the signal under its default
 * action. SetFatalReport fills whichever of two fixed text copies is idle and then publishes its
 * index, so the handler reads only plain char buffers and uses only system calls. Until
 * SetFatalReport has run once, the handler writes no report. CallStack, TypeName and
 * CurrentExceptionTypeName run outside the handler and use backtrace_symbols and the ABI
 * demangler, which allocate.
 */
#include "platform/crash/CrashReporterOS.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <execinfo.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace CrashReporterOS {

namespace {

// PreviousActions is indexed in this same order.
constexpr int FatalSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};
// The sizes are fixed because the handler cannot allocate; CopyText cuts longer texts to the size
// minus one.
constexpr std::size_t PathSize = 4096;
constexpr std::size_t DetailsSize = 8192;
constexpr int MaxFrames = 64;

// Two copies, so that a signal during an update still finds one complete text.
struct TFatalText {
    char FileName[PathSize];
    char Folder[PathSize];
    char Details[DetailsSize];
    std::size_t DetailsLength;
};
TFatalText FatalText[2];
// -1 means no text has been published yet, and the handler then skips the report.
std::atomic<int> CurrentText{-1};
// The handler loads this index, so the load must never wait on a lock.
static_assert(std::atomic<int>::is_always_lock_free);

struct sigaction PreviousActions[std::size(FatalSignals)];
bool HandlersInstalled = false;
// Set on the first entry, so that a second fatal signal, including one raised while writing the
// report, skips straight to the default action.
volatile std::sig_atomic_t InHandler = 0;
// A stack overflow leaves no room for the handler on the thread's own stack.
alignas(16) char AlternateStack[64 * 1024];

// The first error of a write since the handler began, 0 while none: a report
// that could not be saved whole must say so.
int FirstWriteError = 0;

void WriteAll(int Fd, const char* Data, std::size_t Length) {
    while (Length > 0) {
        ssize_t Written = ::write(Fd, Data, Length);
        if (Written < 0 && errno == EINTR)
            continue;
        if (Written <= 0) {
            if (FirstWriteError == 0)
                FirstWriteError = Written < 0 ? errno : ENOSPC;
            return;
        }
        Data += Written;
        Length -= static_cast<std::size_t>(Written);
    }
}

void WriteText(int Fd, const char* Text) {
    WriteAll(Fd, Text, std::strlen(Text));
}

// strerror may allocate or take a lock; strerrordesc_np only looks up a table.
const char* ErrorText(int Error) {
    const char* Text = ::strerrordesc_np(Error);
    return Text ? Text : "unknown error";
}

void WriteNumber(int Fd, long Value) {
    char Digits[24];
    // The digits are filled from the end. 24 bytes hold the 20 digits of a 64-bit value and a
    // sign.
    std::size_t Pos = sizeof Digits;
    bool Negative = Value < 0;
    // Negating in unsigned arithmetic keeps LONG_MIN from overflowing; -42 gives Rest 42 and is
    // written as "-42".
    unsigned long Rest =
        Negative ? 0UL - static_cast<unsigned long>(Value) : static_cast<unsigned long>(Value);
    do {
        Digits[--Pos] = static_cast<char>('0' + Rest % 10);
        Rest /= 10;
    } while (Rest != 0);
    if (Negative)
        Digits[--Pos] = '-';
    WriteAll(Fd, Digits + Pos, sizeof Digits - Pos);
}

const char* SignalName(int Signal) {
    switch (Signal) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGABRT:
        return "SIGABRT";
    case SIGBUS:
        return "SIGBUS";
    case SIGFPE:
        return "SIGFPE";
    case SIGILL:
        return "SIGILL";
    default:
        return "signal";
    }
}

// mkdir -p on a copy of the path, with nothing but system calls.
void MakeFolders(const char* Folder) {
    // Static, so that a path of up to 4096 bytes does not land on the 64 KiB alternate stack.
    static char Path[PathSize];
    std::size_t Length = std::strlen(Folder);
    if (Length == 0 || Length >= PathSize)
        return;
    std::memcpy(Path, Folder, Length + 1);
    // The loop starts at 1 so that a leading '/' is not cut to an empty path. "/a/b" makes "/a",
    // then "/a/b"; mkdir on a folder that exists fails and changes nothing.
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
        // The index is read once. A later SetFatalReport writes the other copy, so this one stays
        // whole.
        int Index = CurrentText.load();
        if (Index >= 0) {
            const TFatalText& Text = FatalText[Index];
            int Fd = ::open(Text.FileName, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
            // The first report may find its folder missing: create the folder and try once more.
            if (Fd < 0) {
                MakeFolders(Text.Folder);
                Fd = ::open(Text.FileName, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
            }
            // errno is taken now, before MakeFolders or the writes overwrite it.
            const int OpenError = Fd < 0 ? errno : 0;
            // Reset so that only errors from this report count.
            FirstWriteError = 0;
            if (Fd >= 0) {
                char Time[32];
                std::size_t TimeLength = FormatUtcTime(std::time(nullptr), Time, sizeof Time);
                WriteText(Fd, "\n======== Fatal signal ========\n");
                WriteText(Fd, "Date/time         : ");
                WriteAll(Fd, Time, TimeLength);
                WriteText(Fd, "\nSignal            : ");
                WriteText(Fd, SignalName(Signal));
                WriteText(Fd, " (");
                WriteNumber(Fd, Signal);
                WriteText(Fd, ")\nProcess id        : ");
                WriteNumber(Fd, static_cast<long>(::getpid()));
                WriteText(Fd, "\n");
                WriteAll(Fd, Text.Details, Text.DetailsLength);
                WriteText(Fd, "Call stack        :\n");
                void* Frames[MaxFrames];
                int Count = ::backtrace(Frames, MaxFrames);
                ::backtrace_symbols_fd(Frames, Count, Fd);
                // Write errors inside backtrace_symbols_fd bypass WriteAll and are not counted
                // here. An EINTR from close is not counted either.
                if (::close(Fd) != 0 && FirstWriteError == 0 && errno != EINTR)
                    FirstWriteError = errno;
                const int SaveError = FirstWriteError;
                WriteText(STDERR_FILENO, "Fatal ");
                WriteText(STDERR_FILENO, SignalName(Signal));
                if (SaveError == 0) {
                    WriteText(STDERR_FILENO, "; report appended to ");
                    WriteText(STDERR_FILENO, Text.FileName);
                } else {
                    WriteText(STDERR_FILENO, "; the report could not be saved whole to ");
                    WriteText(STDERR_FILENO, Text.FileName);
                    WriteText(STDERR_FILENO, ": ");
                    WriteText(STDERR_FILENO, ErrorText(SaveError));
                }
                WriteText(STDERR_FILENO, "\n");
            } else {
                WriteText(STDERR_FILENO, "Fatal ");
                WriteText(STDERR_FILENO, SignalName(Signal));
                WriteText(STDERR_FILENO, "; the report could not be saved to ");
                WriteText(STDERR_FILENO, Text.FileName);
                WriteText(STDERR_FILENO, ": ");
                WriteText(STDERR_FILENO, ErrorText(OpenError));
                WriteText(STDERR_FILENO, "\n");
            }
        }
    }
    // The default action ends the process the way it would have ended without us,
    // core dump and exit status included.
    struct sigaction Default {};
    // The signal is blocked while its own handler runs, so it is unblocked before raise. Otherwise
    // the default action would wait until the handler returned, and returning from a fault would
    // run the faulting instruction again.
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

void SetFatalReport(const QByteArray& FileName, const QByteArray& Folder,
                    const QByteArray& Details) {
    // Writes the copy the handler is not using; on the first call, with -1, it picks 0.
    int Next = CurrentText.load() == 0 ? 1 : 0;
    TFatalText& Text = FatalText[Next];
    std::size_t Ignored;
    CopyText(Text.FileName, PathSize, FileName, Ignored);
    CopyText(Text.Folder, PathSize, Folder, Ignored);
    CopyText(Text.Details, DetailsSize, Details, Text.DetailsLength);
    // Published only after every copy is complete; the sequentially consistent store orders those
    // writes before the new index.
    CurrentText.store(Next);
}

void InstallFatalSignalHandlers() {
    // A second install would otherwise store this handler as the previous action and lose the real
    // one.
    if (HandlersInstalled)
        return;
    // The first backtrace() loads libgcc, which allocates: never let that happen
    // inside the handler.
    void* Warmup[2];
    ::backtrace(Warmup, 2);

    // sigaltstack applies only to the calling thread, so a fault on another thread runs the
    // handler on that thread's own stack.
    stack_t Stack{};
    Stack.ss_sp = AlternateStack;
    Stack.ss_size = sizeof AlternateStack;
    ::sigaltstack(&Stack, nullptr);

    struct sigaction Action {};
    Action.sa_handler = FatalSignalHandler;
    sigemptyset(&Action.sa_mask);
    // No SA_RESETHAND is set, so the handler resets the default action itself before re-raising.
    Action.sa_flags = SA_ONSTACK;
    for (std::size_t i = 0; i < std::size(FatalSignals); ++i)
        ::sigaction(FatalSignals[i], &Action, &PreviousActions[i]);
    HandlersInstalled = true;
}

void RemoveFatalSignalHandlers() {
    if (!HandlersInstalled)
        return;
    // Gives each signal back the action it had before Install; the alternate stack stays
    // registered.
    for (std::size_t i = 0; i < std::size(FatalSignals); ++i)
        ::sigaction(FatalSignals[i], &PreviousActions[i], nullptr);
    HandlersInstalled = false;
}

QStringList CallStack(int SkipFrames) {
    void* Frames[MaxFrames];
    int Count = ::backtrace(Frames, MaxFrames);
    std::unique_ptr<char*, decltype(&std::free)> Symbols(::backtrace_symbols(Frames, Count),
                                                         &std::free);
    QStringList Lines;
    if (!Symbols)
        return Lines;
    // The + 1 also drops CallStack's own frame.
    for (int i = SkipFrames + 1; i < Count; ++i) {
        // "module(mangled+0x12) [0x...]": the function's name is easier read demangled.
        QByteArray Line(Symbols.get()[i]);
        const qsizetype Open = Line.indexOf('(');
        const qsizetype Plus = Open < 0 ? -1 : Line.indexOf('+', Open);
        // A name must lie between '(' and '+': "app(_Z3foov+0x1c) [0x4011]" becomes
        // "app(foo()+0x1c) [0x4011]", while "app(+0x1c)" stays as it is.
        if (Plus > Open + 1) {
            const QByteArray Mangled = Line.mid(Open + 1, Plus - Open - 1);
            int Status = 0;
            std::unique_ptr<char, decltype(&std::free)> Name(
                abi::__cxa_demangle(Mangled.constData(), nullptr, nullptr, &Status), &std::free);
            if (Status == 0 && Name)
                Line.replace(Open + 1, Mangled.size(), Name.get());
        }
        Lines << QString::fromLocal8Bit(Line);
    }
    return Lines;
}

QString TypeName(const std::type_info& Type) {
    int Status = 0;
    std::unique_ptr<char, decltype(&std::free)> Name(
        abi::__cxa_demangle(Type.name(), nullptr, nullptr, &Status), &std::free);
    // If demangling fails, the raw name is returned.
    return QString::fromLatin1(Status == 0 && Name ? Name.get() : Type.name());
}

QString CurrentExceptionTypeName() {
    // Null when no exception is being handled, which gives "unknown".
    const std::type_info* Type = abi::__cxa_current_exception_type();
    return Type ? TypeName(*Type) : QStringLiteral("unknown");
}

} // namespace CrashReporterOS
