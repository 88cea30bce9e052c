#include "platform/crash/FatalReport.h"
#include "platform/crash/FatalReport_p.h"

#include <atomic>
#include <csignal>
#include <cwchar>
#include <iterator>

#include <windows.h>

// Crashes that are not C++ exceptions: a structured exception that no handler takes
// (access violation, stack overflow, division by zero...) reaches the unhandled-
// exception filter, which appends the report before the process ends; abort()
// raises SIGABRT, which does the same.

namespace FatalReport {

namespace {

LPTOP_LEVEL_EXCEPTION_FILTER PreviousFilter = nullptr;
using TSignalHandler = void (*)(int);
TSignalHandler PreviousAbortHandler = SIG_DFL;
bool HandlersInstalled = false;
std::atomic<bool> InHandler{false};

HANDLE ReportFile = INVALID_HANDLE_VALUE;

// The lines of a structured exception's report on where it happened.
using TWhere = TFixedText<2 * 1024>;

// UTF-8 into Target, cut to fit and terminated.
void ToWide(const char* Utf8, wchar_t* Target, std::size_t Size) {
    int Length = MultiByteToWideChar(CP_UTF8, 0, Utf8, -1, Target, int(Size));
    if (Length <= 0)
        Length = 1;
    Target[std::size_t(Length) - 1] = L'\0';
}

// Every folder of the path, from the top; those that exist stay as they are.
void MakeFolders(const wchar_t* Folder) {
    static wchar_t Path[PathSize];
    const std::size_t Length = wcslen(Folder);
    if (Length == 0 || Length >= PathSize)
        return;
    wmemcpy(Path, Folder, Length + 1);
    for (std::size_t i = 1; i <= Length; ++i) {
        if (Path[i] == L'\\' || Path[i] == L'/' || Path[i] == L'\0') {
            const wchar_t Saved = Path[i];
            Path[i] = L'\0';
            if (!(i == 2 && Path[1] == L':'))
                CreateDirectoryW(Path, nullptr);
            Path[i] = Saved;
        }
    }
}

// 0 or the error; a write that stops short is one.
int WriteAll(HANDLE File, const char* Data, std::size_t Length) {
    while (Length > 0) {
        DWORD Written = 0;
        if (!WriteFile(File, Data, DWORD(Length), &Written, nullptr))
            return int(GetLastError());
        if (Written == 0)
            return ERROR_DISK_FULL;
        Data += Written;
        Length -= Written;
    }
    return 0;
}

constexpr TNamedCode ExceptionNames[] = {
    {EXCEPTION_ACCESS_VIOLATION, "EXCEPTION_ACCESS_VIOLATION"},
    {EXCEPTION_ARRAY_BOUNDS_EXCEEDED, "EXCEPTION_ARRAY_BOUNDS_EXCEEDED"},
    {EXCEPTION_BREAKPOINT, "EXCEPTION_BREAKPOINT"},
    {EXCEPTION_DATATYPE_MISALIGNMENT, "EXCEPTION_DATATYPE_MISALIGNMENT"},
    {EXCEPTION_FLT_DIVIDE_BY_ZERO, "EXCEPTION_FLT_DIVIDE_BY_ZERO"},
    {EXCEPTION_FLT_INVALID_OPERATION, "EXCEPTION_FLT_INVALID_OPERATION"},
    {EXCEPTION_ILLEGAL_INSTRUCTION, "EXCEPTION_ILLEGAL_INSTRUCTION"},
    {EXCEPTION_IN_PAGE_ERROR, "EXCEPTION_IN_PAGE_ERROR"},
    {EXCEPTION_INT_DIVIDE_BY_ZERO, "EXCEPTION_INT_DIVIDE_BY_ZERO"},
    {EXCEPTION_INT_OVERFLOW, "EXCEPTION_INT_OVERFLOW"},
    {EXCEPTION_NONCONTINUABLE_EXCEPTION, "EXCEPTION_NONCONTINUABLE_EXCEPTION"},
    {EXCEPTION_PRIV_INSTRUCTION, "EXCEPTION_PRIV_INSTRUCTION"},
    {EXCEPTION_STACK_OVERFLOW, "EXCEPTION_STACK_OVERFLOW"},
    {0xC0000374, "STATUS_HEAP_CORRUPTION"},
    {0xC0000409, "STATUS_STACK_BUFFER_OVERRUN"},
};

bool IsGccUnwinding(DWORD Code) {
    // libgcc raises C++ throws and unwinds as exceptions whose low three bytes
    // spell "GCC"; the C runtime's own filter must see them, or std::terminate
    // is never reached.
    return (Code & 0x00ffffffU) == 0x00474343U;
}

// Where a structured exception happened: the instruction, and for a bad access
// the address it touched.
void DescribeWhere(const EXCEPTION_RECORD& Record, TWhere& Where) {
    TLine Line;
    Line.Add("Address           : ");
    StackTrace::DescribeAddress(Record.ExceptionAddress, Line);
    Where.Add(Line.Text(), Line.Length());
    Where.Add("\n");
    const DWORD Code = Record.ExceptionCode;
    if ((Code == EXCEPTION_ACCESS_VIOLATION || Code == EXCEPTION_IN_PAGE_ERROR) &&
        Record.NumberParameters >= 2) {
        Line = TLine();
        Line.Add("Access            : ");
        const ULONG_PTR Kind = Record.ExceptionInformation[0];
        Line.Add(Kind == 0 ? "read of " : Kind == 8 ? "execution at " : "write to ");
        Line.AddHex(Record.ExceptionInformation[1], 16);
        Where.Add(Line.Text(), Line.Length());
        Where.Add("\n");
    }
}

void ReportException(EXCEPTION_POINTERS* Info) {
    const EXCEPTION_RECORD& Record = *Info->ExceptionRecord;
    void* Frames[MaxFrames];
    const int Count = StackTrace::CrashedFrames(Info->ContextRecord, Frames, MaxFrames);
    static TWhere Where;
    DescribeWhere(Record, Where);
    const DWORD Code = Record.ExceptionCode;
    WriteReport({NameOf(Code, ExceptionNames, std::size(ExceptionNames), "structured exception"),
                 Code, false, Where.Text(), Frames, Count});
}

DWORD WINAPI ReportExceptionThread(void* Info) {
    ReportException(static_cast<EXCEPTION_POINTERS*>(Info));
    return 0;
}

LONG WINAPI FatalExceptionFilter(EXCEPTION_POINTERS* Info) {
    const DWORD Code = Info->ExceptionRecord->ExceptionCode;
    // Informational and success codes are no crash.
    if (IsGccUnwinding(Code) || Code < 0x80000000U)
        return PreviousFilter ? PreviousFilter(Info) : EXCEPTION_CONTINUE_SEARCH;
    if (!InHandler.exchange(true)) {
        // An overflowed stack has no room for the report: a thread of its own has.
        HANDLE Thread = Code == EXCEPTION_STACK_OVERFLOW
                            ? CreateThread(nullptr, 256 * 1024, ReportExceptionThread, Info, 0, nullptr)
                            : nullptr;
        if (Thread) {
            WaitForSingleObject(Thread, INFINITE);
            CloseHandle(Thread);
        } else {
            ReportException(Info);
        }
    }
    // The process ends with the exception code as its exit code, as without us,
    // but without the system's own crash box: the report is written.
    return EXCEPTION_EXECUTE_HANDLER;
}

void AbortHandler(int) {
    if (!InHandler.exchange(true)) {
        void* Frames[MaxFrames];
        const int Count = StackTrace::CodeFrames(
            Frames, CaptureStackBackTrace(1, MaxFrames, Frames, nullptr));
        WriteReport({"SIGABRT", SIGABRT, true, "", Frames, Count});
    }
    // Returning lets abort() end the process with exit code 3.
}

} // namespace

void InstallHandlers() {
    if (HandlersInstalled)
        return;
    // A stack overflow leaves the filter this much of the thread's stack.
    ULONG Guarantee = 64 * 1024;
    SetThreadStackGuarantee(&Guarantee);
    PreviousFilter = SetUnhandledExceptionFilter(FatalExceptionFilter);
    PreviousAbortHandler = std::signal(SIGABRT, AbortHandler);
    if (PreviousAbortHandler == SIG_ERR)
        PreviousAbortHandler = SIG_DFL;
    HandlersInstalled = true;
}

void RemoveHandlers() {
    if (!HandlersInstalled)
        return;
    SetUnhandledExceptionFilter(PreviousFilter);
    std::signal(SIGABRT, PreviousAbortHandler);
    PreviousFilter = nullptr;
    HandlersInstalled = false;
}

namespace Native {

const char* const Heading = "Fatal exception";

int OpenFile(const TFatalText& Text) {
    static wchar_t FileName[PathSize];
    static wchar_t Folder[PathSize];
    ToWide(Text.FileName, FileName, PathSize);
    ToWide(Text.Folder, Folder, PathSize);
    auto Open = [] {
        return CreateFileW(FileName, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    };
    ReportFile = Open();
    if (ReportFile == INVALID_HANDLE_VALUE) {
        MakeFolders(Folder);
        ReportFile = Open();
    }
    return ReportFile == INVALID_HANDLE_VALUE ? int(GetLastError()) : 0;
}

int WriteToFile(const char* Data, std::size_t Length) {
    return WriteAll(ReportFile, Data, Length);
}

void WriteFrames(void* const* Frames, int Count) {
    for (int i = 0; i < Count; ++i) {
        TLine Line;
        Line.Add("  #");
        Line.AddNumber(unsigned(i));
        Line.Add(" ");
        StackTrace::DescribeAddress(Frames[i], Line);
        Write(Line.Text(), Line.Length());
        Write("\n", 1);
    }
}

int CloseFile() {
    const int Error = FlushFileBuffers(ReportFile) ? 0 : int(GetLastError());
    CloseHandle(ReportFile);
    ReportFile = INVALID_HANDLE_VALUE;
    return Error;
}

std::time_t CurrentTime() {
    SYSTEMTIME Now;
    GetSystemTime(&Now);
    FILETIME FileTime;
    SystemTimeToFileTime(&Now, &FileTime);
    const ULONGLONG Ticks = (ULONGLONG(FileTime.dwHighDateTime) << 32) | FileTime.dwLowDateTime;
    // 100 ns ticks since 1601 to seconds since 1970.
    return std::time_t(Ticks / 10000000ULL - 11644473600ULL);
}

unsigned long ProcessId() {
    return GetCurrentProcessId();
}

// The system's text in a buffer of our own: FormatMessage allocates only when asked to.
const char* ErrorText(int Error) {
    static wchar_t Wide[512];
    static char Text[1536];
    DWORD Length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, DWORD(Error), 0, Wide, DWORD(std::size(Wide)), nullptr);
    while (Length > 0 && (Wide[Length - 1] == L'\r' || Wide[Length - 1] == L'\n' ||
                          Wide[Length - 1] == L' ' || Wide[Length - 1] == L'.'))
        --Length;
    if (Length == 0)
        return "unknown error";
    const int Bytes = WideCharToMultiByte(CP_UTF8, 0, Wide, int(Length), Text, int(sizeof Text) - 1,
                                          nullptr, nullptr);
    Text[Bytes > 0 ? Bytes : 0] = '\0';
    return Bytes > 0 ? Text : "unknown error";
}

// A console program's user sees where the report went; so does a debugger.
void Tell(const char* Text, std::size_t Length) {
    const HANDLE Error = GetStdHandle(STD_ERROR_HANDLE);
    if (Error && Error != INVALID_HANDLE_VALUE)
        WriteAll(Error, Text, Length);
    OutputDebugStringA(Text);
}

} // namespace Native

} // namespace FatalReport
