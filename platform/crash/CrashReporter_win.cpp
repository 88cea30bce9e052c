#include "platform/crash/CrashReporterOS.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#if defined(__GNUC__)
#include <cxxabi.h>
#endif

#include <windows.h>
// After windows.h, which it needs.
#include <dbghelp.h>

// Crashes that are not C++ exceptions: a structured exception that no handler takes
// (access violation, stack overflow, division by zero...) reaches the unhandled-
// exception filter, which appends a short report before the process ends; abort()
// raises SIGABRT, which does the same. Call stacks come from DbgHelp. A mingw build
// carries DWARF, which the system's DbgHelp does not read, so each frame also names
// its module and offset: addr2line finds the line from those.

namespace CrashReporterOS {

namespace {

constexpr std::size_t PathSize = 4096;
constexpr std::size_t DetailsSize = 8192;
constexpr int MaxFrames = 64;
constexpr std::size_t MaxSymbolName = 512;

// Two copies, so that a crash during an update still finds one complete text.
struct TFatalText {
    wchar_t FileName[PathSize];
    wchar_t Folder[PathSize];
    char FileNameUtf8[PathSize];
    char Details[DetailsSize];
    std::size_t DetailsLength;
};
TFatalText FatalText[2];
std::atomic<int> CurrentText{-1};

LPTOP_LEVEL_EXCEPTION_FILTER PreviousFilter = nullptr;
using TSignalHandler = void (*)(int);
TSignalHandler PreviousAbortHandler = SIG_DFL;
bool HandlersInstalled = false;
std::atomic<bool> InHandler{false};

// DbgHelp serves one thread at a time.
CRITICAL_SECTION SymbolLock;
bool SymbolsReady = false;

void InitialiseSymbols() {
    static const bool Done = [] {
        InitializeCriticalSection(&SymbolLock);
        SymSetOptions(SYMOPT_DEFERRED_LOADS | SYMOPT_UNDNAME | SYMOPT_FAIL_CRITICAL_ERRORS);
        SymbolsReady = SymInitializeW(GetCurrentProcess(), nullptr, TRUE) != FALSE;
        return true;
    }();
    (void)Done;
}

// A fixed-size text buffer that never allocates, for the crash paths.
class TLine {
public:
    void Add(const char* Text) {
        while (*Text && FLength + 1 < sizeof FText)
            FText[FLength++] = *Text++;
        FText[FLength] = '\0';
    }
    void Add(const char* Text, std::size_t Length) {
        for (std::size_t i = 0; i < Length && FLength + 1 < sizeof FText; ++i)
            FText[FLength++] = Text[i];
        FText[FLength] = '\0';
    }
    void AddHex(DWORD64 Value, int MinDigits) {
        char Digits[17];
        int Count = 0;
        do {
            Digits[Count++] = "0123456789abcdef"[Value & 0xf];
            Value >>= 4;
        } while (Value != 0 || Count < MinDigits);
        Add("0x");
        while (Count > 0 && FLength + 1 < sizeof FText)
            FText[FLength++] = Digits[--Count];
        FText[FLength] = '\0';
    }
    void AddNumber(unsigned long long Value) {
        char Digits[24];
        int Count = 0;
        do {
            Digits[Count++] = char('0' + Value % 10);
            Value /= 10;
        } while (Value != 0);
        while (Count > 0 && FLength + 1 < sizeof FText)
            FText[FLength++] = Digits[--Count];
        FText[FLength] = '\0';
    }
    void AddWide(const wchar_t* Text) {
        char Bytes[MAX_PATH * 3];
        const int Length =
            WideCharToMultiByte(CP_UTF8, 0, Text, -1, Bytes, int(sizeof Bytes), nullptr, nullptr);
        if (Length > 1)
            Add(Bytes, std::size_t(Length - 1));
    }
    const char* Text() const { return FText; }
    std::size_t Length() const { return FLength; }

private:
    char FText[1024] = {};
    std::size_t FLength = 0;
};

bool DescribeSymbol(DWORD64 Address, TLine& Line);

// The loaded module whose image holds Address, or none.
HMODULE ModuleAt(DWORD64 Address) {
    HMODULE Module = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(Address), &Module))
        return nullptr;
    const auto Base = reinterpret_cast<DWORD64>(Module);
    const auto* Dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(Module);
    const auto* Nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(reinterpret_cast<const BYTE*>(Module) +
                                                               Dos->e_lfanew);
    if (Address < Base || Address - Base >= Nt->OptionalHeader.SizeOfImage)
        return nullptr;
    return Module;
}

// A stack ends where its return addresses leave the loaded code.
int CodeFrames(const DWORD64* Frames, int Count) {
    for (int i = 0; i < Count; ++i)
        if (!ModuleAt(Frames[i]))
            return i;
    return Count;
}

// The exported function of Module nearest below Rva, for a module DbgHelp knows no
// names of; only within a function's plausible length, so that a frame of some
// unexported function is not given a neighbour's name.
const char* ExportedNameAt(HMODULE Module, DWORD Rva, DWORD& Displacement) {
    constexpr DWORD MaxFunctionLength = 0x4000;
    const auto* Image = reinterpret_cast<const BYTE*>(Module);
    const auto* Nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(
        Image + reinterpret_cast<const IMAGE_DOS_HEADER*>(Module)->e_lfanew);
    const IMAGE_DATA_DIRECTORY& Directory =
        Nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    if (Directory.VirtualAddress == 0 || Directory.Size == 0)
        return nullptr;
    const auto* Exports =
        reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(Image + Directory.VirtualAddress);
    const auto* Functions = reinterpret_cast<const DWORD*>(Image + Exports->AddressOfFunctions);
    const auto* Names = reinterpret_cast<const DWORD*>(Image + Exports->AddressOfNames);
    const auto* Ordinals = reinterpret_cast<const WORD*>(Image + Exports->AddressOfNameOrdinals);
    const char* Best = nullptr;
    DWORD BestRva = 0;
    for (DWORD i = 0; i < Exports->NumberOfNames; ++i) {
        const DWORD FunctionRva = Functions[Ordinals[i]];
        if (FunctionRva <= Rva && FunctionRva >= BestRva && Rva - FunctionRva < MaxFunctionLength) {
            Best = reinterpret_cast<const char*>(Image + Names[i]);
            BestRva = FunctionRva;
        }
    }
    Displacement = Rva - BestRva;
    return Best;
}

// "lanfinder.exe+0x1a2b3 Function+0x1c": the module and offset always, the
// function where DbgHelp knows it (exported names, or what its readers find).
void DescribeAddress(DWORD64 Address, TLine& Line) {
    if (HMODULE Module = ModuleAt(Address)) {
        wchar_t Path[MAX_PATH];
        const DWORD Length = GetModuleFileNameW(Module, Path, MAX_PATH);
        if (Length > 0 && Length < MAX_PATH) {
            const wchar_t* Name = Path;
            for (const wchar_t* p = Path; *p; ++p)
                if (*p == L'\\' || *p == L'/')
                    Name = p + 1;
            Line.AddWide(Name);
            Line.Add("+");
            Line.AddHex(Address - reinterpret_cast<DWORD64>(Module), 1);
        }
        if (DescribeSymbol(Address, Line))
            return;
        DWORD Displacement = 0;
        if (const char* Exported =
                ExportedNameAt(Module, DWORD(Address - reinterpret_cast<DWORD64>(Module)), Displacement)) {
            Line.Add(" ");
            Line.Add(Exported);
            Line.Add("+");
            Line.AddHex(Displacement, 1);
        }
    } else {
        Line.AddHex(Address, 16);
        DescribeSymbol(Address, Line);
    }
}

bool DescribeSymbol(DWORD64 Address, TLine& Line) {
    if (!SymbolsReady)
        return false;
    alignas(SYMBOL_INFO) char Buffer[sizeof(SYMBOL_INFO) + MaxSymbolName];
    auto* Symbol = reinterpret_cast<SYMBOL_INFO*>(Buffer);
    std::memset(Buffer, 0, sizeof Buffer);
    Symbol->SizeOfStruct = sizeof(SYMBOL_INFO);
    Symbol->MaxNameLen = MaxSymbolName - 1;
    DWORD64 Displacement = 0;
    EnterCriticalSection(&SymbolLock);
    const bool Found = SymFromAddr(GetCurrentProcess(), Address, &Displacement, Symbol) != FALSE;
    LeaveCriticalSection(&SymbolLock);
    if (!Found || Symbol->NameLen == 0)
        return false;
    Line.Add(" ");
    Line.Add(Symbol->Name, std::min<std::size_t>(Symbol->NameLen, MaxSymbolName - 1));
    Line.Add("+");
    Line.AddHex(Displacement, 1);
    return true;
}

// The frames below a crash, walked from the context the system recorded for it.
int WalkStack(const CONTEXT& Crashed, DWORD64* Frames, int Size) {
    if (!SymbolsReady)
        return 0;
    CONTEXT Context = Crashed;
    STACKFRAME64 Frame{};
    Frame.AddrPC.Offset = Context.Rip;
    Frame.AddrPC.Mode = AddrModeFlat;
    Frame.AddrFrame.Offset = Context.Rbp;
    Frame.AddrFrame.Mode = AddrModeFlat;
    Frame.AddrStack.Offset = Context.Rsp;
    Frame.AddrStack.Mode = AddrModeFlat;
    int Count = 0;
    EnterCriticalSection(&SymbolLock);
    while (Count < Size &&
           StackWalk64(IMAGE_FILE_MACHINE_AMD64, GetCurrentProcess(), GetCurrentThread(), &Frame,
                       &Context, nullptr, SymFunctionTableAccess64, SymGetModuleBase64, nullptr) &&
           Frame.AddrPC.Offset != 0)
        Frames[Count++] = Frame.AddrPC.Offset;
    LeaveCriticalSection(&SymbolLock);
    return Count;
}

void WriteAll(HANDLE File, const char* Data, std::size_t Length) {
    while (Length > 0) {
        DWORD Written = 0;
        if (!WriteFile(File, Data, DWORD(Length), &Written, nullptr) || Written == 0)
            return;
        Data += Written;
        Length -= Written;
    }
}

void WriteText(HANDLE File, const char* Text) {
    WriteAll(File, Text, std::strlen(Text));
}

void WriteLine(HANDLE File, const TLine& Line) {
    WriteAll(File, Line.Text(), Line.Length());
    WriteText(File, "\n");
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

HANDLE OpenReport(const TFatalText& Text) {
    auto Open = [&] {
        return CreateFileW(Text.FileName, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    };
    HANDLE File = Open();
    if (File == INVALID_HANDLE_VALUE) {
        MakeFolders(Text.Folder);
        File = Open();
    }
    return File;
}

const char* ExceptionName(DWORD Code) {
    switch (Code) {
    case EXCEPTION_ACCESS_VIOLATION:
        return "EXCEPTION_ACCESS_VIOLATION";
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
        return "EXCEPTION_ARRAY_BOUNDS_EXCEEDED";
    case EXCEPTION_BREAKPOINT:
        return "EXCEPTION_BREAKPOINT";
    case EXCEPTION_DATATYPE_MISALIGNMENT:
        return "EXCEPTION_DATATYPE_MISALIGNMENT";
    case EXCEPTION_FLT_DIVIDE_BY_ZERO:
        return "EXCEPTION_FLT_DIVIDE_BY_ZERO";
    case EXCEPTION_FLT_INVALID_OPERATION:
        return "EXCEPTION_FLT_INVALID_OPERATION";
    case EXCEPTION_ILLEGAL_INSTRUCTION:
        return "EXCEPTION_ILLEGAL_INSTRUCTION";
    case EXCEPTION_IN_PAGE_ERROR:
        return "EXCEPTION_IN_PAGE_ERROR";
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
        return "EXCEPTION_INT_DIVIDE_BY_ZERO";
    case EXCEPTION_INT_OVERFLOW:
        return "EXCEPTION_INT_OVERFLOW";
    case EXCEPTION_NONCONTINUABLE_EXCEPTION:
        return "EXCEPTION_NONCONTINUABLE_EXCEPTION";
    case EXCEPTION_PRIV_INSTRUCTION:
        return "EXCEPTION_PRIV_INSTRUCTION";
    case EXCEPTION_STACK_OVERFLOW:
        return "EXCEPTION_STACK_OVERFLOW";
    case 0xC0000374:
        return "STATUS_HEAP_CORRUPTION";
    case 0xC0000409:
        return "STATUS_STACK_BUFFER_OVERRUN";
    default:
        return "structured exception";
    }
}

// The short report of a crash: what happened, where, the texts the reporter
// prepared, and the call stack. Nothing here allocates from the heap, which the
// crash may have damaged.
void WriteFatalReport(const char* What, DWORD Code, const EXCEPTION_RECORD* Record,
                      const DWORD64* Frames, int FrameCount) {
    const int Index = CurrentText.load();
    if (Index < 0)
        return;
    const TFatalText& Text = FatalText[Index];
    const HANDLE File = OpenReport(Text);
    if (File == INVALID_HANDLE_VALUE)
        return;

    SYSTEMTIME Now;
    GetSystemTime(&Now);
    FILETIME FileTime;
    SystemTimeToFileTime(&Now, &FileTime);
    const ULONGLONG Ticks = (ULONGLONG(FileTime.dwHighDateTime) << 32) | FileTime.dwLowDateTime;
    // 100 ns ticks since 1601 to seconds since 1970.
    const std::time_t Seconds = std::time_t(Ticks / 10000000ULL - 11644473600ULL);
    char Time[32];
    const std::size_t TimeLength = FormatUtcTime(Seconds, Time, sizeof Time);

    WriteText(File, "\n======== Fatal exception ========\n");
    TLine Line;
    Line.Add("Date/time         : ");
    Line.Add(Time, TimeLength);
    WriteLine(File, Line);

    Line = TLine();
    Line.Add(Record ? "Exception         : " : "Signal            : ");
    Line.Add(What);
    Line.Add(" (");
    if (Record)
        Line.AddHex(Code, 8);
    else
        Line.AddNumber(Code);
    Line.Add(")");
    WriteLine(File, Line);

    if (Record) {
        Line = TLine();
        Line.Add("Address           : ");
        DescribeAddress(reinterpret_cast<DWORD64>(Record->ExceptionAddress), Line);
        WriteLine(File, Line);
        if ((Code == EXCEPTION_ACCESS_VIOLATION || Code == EXCEPTION_IN_PAGE_ERROR) &&
            Record->NumberParameters >= 2) {
            Line = TLine();
            Line.Add("Access            : ");
            const ULONG_PTR Kind = Record->ExceptionInformation[0];
            Line.Add(Kind == 0 ? "read of " : Kind == 8 ? "execution at " : "write to ");
            Line.AddHex(Record->ExceptionInformation[1], 16);
            WriteLine(File, Line);
        }
    }

    Line = TLine();
    Line.Add("Process id        : ");
    Line.AddNumber(GetCurrentProcessId());
    WriteLine(File, Line);
    WriteAll(File, Text.Details, Text.DetailsLength);
    WriteText(File, "Call stack        :\n");
    for (int i = 0; i < FrameCount; ++i) {
        Line = TLine();
        Line.Add("  #");
        Line.AddNumber(unsigned(i));
        Line.Add(" ");
        DescribeAddress(Frames[i], Line);
        WriteLine(File, Line);
    }
    FlushFileBuffers(File);
    CloseHandle(File);

    // A console program's user sees where the report went; so does a debugger.
    Line = TLine();
    Line.Add("Fatal ");
    Line.Add(What);
    Line.Add("; report appended to ");
    Line.Add(Text.FileNameUtf8);
    Line.Add("\n");
    const HANDLE Error = GetStdHandle(STD_ERROR_HANDLE);
    if (Error && Error != INVALID_HANDLE_VALUE)
        WriteAll(Error, Line.Text(), Line.Length());
    OutputDebugStringA(Line.Text());
}

bool IsGccUnwinding(DWORD Code) {
    // libgcc raises C++ throws and unwinds as exceptions whose low three bytes
    // spell "GCC"; the C runtime's own filter must see them, or std::terminate
    // is never reached.
    return (Code & 0x00ffffffU) == 0x00474343U;
}

void ReportException(EXCEPTION_POINTERS* Info) {
    const DWORD Code = Info->ExceptionRecord->ExceptionCode;
    DWORD64 Frames[MaxFrames];
    const int Count = WalkStack(*Info->ContextRecord, Frames, MaxFrames);
    WriteFatalReport(ExceptionName(Code), Code, Info->ExceptionRecord, Frames,
                     CodeFrames(Frames, Count));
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
        void* Captured[MaxFrames];
        const USHORT Count = CaptureStackBackTrace(1, MaxFrames, Captured, nullptr);
        DWORD64 Frames[MaxFrames];
        for (USHORT i = 0; i < Count; ++i)
            Frames[i] = reinterpret_cast<DWORD64>(Captured[i]);
        WriteFatalReport("SIGABRT", SIGABRT, nullptr, Frames, CodeFrames(Frames, Count));
    }
    // Returning lets abort() end the process with exit code 3.
}

void CopyWide(wchar_t* Target, std::size_t Size, const QByteArray& Utf8) {
    int Length = MultiByteToWideChar(CP_UTF8, 0, Utf8.constData(), int(Utf8.size()), Target,
                                     int(Size - 1));
    if (Length < 0)
        Length = 0;
    Target[Length] = L'\0';
    // The system's own separators, for CreateDirectoryW one folder at a time.
    for (int i = 0; i < Length; ++i)
        if (Target[i] == L'/')
            Target[i] = L'\\';
}

} // namespace

void SetFatalReport(const QByteArray& FileName, const QByteArray& Folder,
                    const QByteArray& Details) {
    const int Next = CurrentText.load() == 0 ? 1 : 0;
    TFatalText& Text = FatalText[Next];
    std::size_t Ignored;
    CopyWide(Text.FileName, PathSize, FileName);
    CopyWide(Text.Folder, PathSize, Folder);
    CopyText(Text.FileNameUtf8, PathSize, FileName, Ignored);
    for (char* p = Text.FileNameUtf8; *p; ++p)
        if (*p == '/')
            *p = '\\';
    CopyText(Text.Details, DetailsSize, Details, Text.DetailsLength);
    CurrentText.store(Next);
}

void InstallFatalSignalHandlers() {
    if (HandlersInstalled)
        return;
    // DbgHelp loads its symbol tables now, not in a crashed process.
    InitialiseSymbols();
    // A stack overflow leaves the filter this much of the thread's stack.
    ULONG Guarantee = 64 * 1024;
    SetThreadStackGuarantee(&Guarantee);
    PreviousFilter = SetUnhandledExceptionFilter(FatalExceptionFilter);
    PreviousAbortHandler = std::signal(SIGABRT, AbortHandler);
    if (PreviousAbortHandler == SIG_ERR)
        PreviousAbortHandler = SIG_DFL;
    HandlersInstalled = true;
}

void RemoveFatalSignalHandlers() {
    if (!HandlersInstalled)
        return;
    SetUnhandledExceptionFilter(PreviousFilter);
    std::signal(SIGABRT, PreviousAbortHandler);
    PreviousFilter = nullptr;
    HandlersInstalled = false;
}

QStringList CallStack(int SkipFrames) {
    InitialiseSymbols();
    void* Frames[MaxFrames];
    const USHORT Captured =
        CaptureStackBackTrace(DWORD(SkipFrames + 1), MaxFrames, Frames, nullptr);
    DWORD64 Addresses[MaxFrames];
    for (USHORT i = 0; i < Captured; ++i)
        Addresses[i] = reinterpret_cast<DWORD64>(Frames[i]);
    const int Count = CodeFrames(Addresses, Captured);
    QStringList Lines;
    for (int i = 0; i < Count; ++i) {
        TLine Line;
        DescribeAddress(Addresses[i], Line);
        QString Text = QString::fromUtf8(Line.Text());
#if defined(__GNUC__)
        // Mangled C++ names read better demangled; here the heap is sound.
        const qsizetype Space = Text.indexOf(u' ');
        const qsizetype Plus = Text.lastIndexOf(u'+');
        if (Space > 0 && Plus > Space + 1) {
            const QByteArray Mangled = Text.mid(Space + 1, Plus - Space - 1).toUtf8();
            int Status = 0;
            const std::unique_ptr<char, decltype(&std::free)> Name(
                abi::__cxa_demangle(Mangled.constData(), nullptr, nullptr, &Status), &std::free);
            if (Status == 0 && Name)
                Text.replace(Space + 1, Mangled.size(), QString::fromUtf8(Name.get()));
        }
#endif
        Lines << Text;
    }
    return Lines;
}

QString TypeName(const std::type_info& Type) {
#if defined(__GNUC__)
    int Status = 0;
    const std::unique_ptr<char, decltype(&std::free)> Name(
        abi::__cxa_demangle(Type.name(), nullptr, nullptr, &Status), &std::free);
    return QString::fromLatin1(Status == 0 && Name ? Name.get() : Type.name());
#else
    // MSVC's names are readable already ("class std::runtime_error").
    return QString::fromLatin1(Type.name());
#endif
}

QString CurrentExceptionTypeName() {
#if defined(__GNUC__)
    const std::type_info* Type = abi::__cxa_current_exception_type();
    return Type ? TypeName(*Type) : QStringLiteral("unknown");
#else
    return QStringLiteral("unknown");
#endif
}

} // namespace CrashReporterOS
