/*
 * Describes Windows stack frames as module plus offset, followed by a function plus displacement
 * where DbgHelp or the export table names one. Lines are built in fixed TLine buffers, and only
 * CallStack turns them into QStrings and, under GCC, demangles them. DbgHelp is set up lazily by
 * SymbolsLoaded, which also creates the lock that serialises DbgHelp, so each path into DbgHelp
 * calls it first.
 */
#include "platform/crash/StackTrace.h"
#include "platform/crash/StackTrace_p.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#if defined(__GNUC__)
#include <cxxabi.h>
#endif

#include <windows.h>
// After windows.h, which it needs.
#include <dbghelp.h>

// Call stacks come from DbgHelp. A mingw build carries DWARF, which the system's
// DbgHelp does not read, so each frame also names its module and offset:
// addr2line finds the line from those.

namespace StackTrace {

namespace {

// Bounds the on-stack frame array in CallStack; deeper frames are dropped.
constexpr int MaxFrames = 64;
constexpr std::size_t MaxSymbolName = 512;

// DbgHelp serves one thread at a time. Its symbol tables are loaded when the first
// report is made, not at start: reading every module's tables costs seconds and
// megabytes that a program that never crashes should not pay.
CRITICAL_SECTION SymbolLock;

// The static lambda runs once, on the first call, and C++ makes that initialisation thread-safe. A
// failed SymInitializeW is remembered, so setup is never retried. SymbolLock is created here,
// which is why each of its users calls this first.
bool SymbolsLoaded() {
    static const bool Ready = [] {
        InitializeCriticalSection(&SymbolLock);
        // With deferred loads, a module's symbols are read only when an address in it is first
        // looked up; TRUE also registers the modules already loaded.
        SymSetOptions(SYMOPT_DEFERRED_LOADS | SYMOPT_UNDNAME | SYMOPT_FAIL_CRITICAL_ERRORS);
        return SymInitializeW(GetCurrentProcess(), nullptr, TRUE) != FALSE;
    }();
    return Ready;
}

void AddWide(TLine& Line, const wchar_t* Text) {
    // Three bytes per UTF-16 unit covers any MAX_PATH name in UTF-8. With -1 the count includes
    // the terminator, hence Length - 1; a failure (0) or empty text (1) adds nothing.
    char Bytes[MAX_PATH * 3];
    const int Length =
        WideCharToMultiByte(CP_UTF8, 0, Text, -1, Bytes, int(sizeof Bytes), nullptr, nullptr);
    if (Length > 1)
        Line.Add(Bytes, std::size_t(Length - 1));
}

// The loaded module whose image holds Address, or none.
HMODULE ModuleAt(DWORD64 Address) {
    HMODULE Module = nullptr;
    // UNCHANGED_REFCOUNT takes no reference on the module, so there is nothing to release.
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
    // Ordinals[i] maps the i-th name to its slot in Functions, and the highest RVA at or below Rva
    // wins. For example, with exports at 0x1000 and 0x1400, Rva 0x1500 picks the second with
    // displacement 0x100; Rva 0x9000 picks neither.
    for (DWORD i = 0; i < Exports->NumberOfNames; ++i) {
        const DWORD FunctionRva = Functions[Ordinals[i]];
        if (FunctionRva <= Rva && FunctionRva >= BestRva && Rva - FunctionRva < MaxFunctionLength) {
            Best = reinterpret_cast<const char*>(Image + Names[i]);
            BestRva = FunctionRva;
        }
    }
    // With no match Displacement holds no real value, but the caller ignores it because Best is
    // null.
    Displacement = Rva - BestRva;
    return Best;
}

bool DescribeSymbol(DWORD64 Address, TLine& Line) {
    if (!SymbolsLoaded())
        return false;
    // SYMBOL_INFO ends in a one-character Name, so the extra bytes give the name room; SymFromAddr
    // expects the zeroed buffer and the size fields set.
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

} // namespace

int CodeFrames(void* const* Frames, int Count) {
    for (int i = 0; i < Count; ++i)
        if (!ModuleAt(reinterpret_cast<DWORD64>(Frames[i])))
            return i;
    return Count;
}

void DescribeAddress(const void* At, TLine& Line) {
    const auto Address = reinterpret_cast<DWORD64>(At);
    if (HMODULE Module = ModuleAt(Address)) {
        wchar_t Path[MAX_PATH];
        const DWORD Length = GetModuleFileNameW(Module, Path, MAX_PATH);
        // A result of MAX_PATH means the path was cut, so no module name is written then.
        if (Length > 0 && Length < MAX_PATH) {
            const wchar_t* Name = Path;
            for (const wchar_t* p = Path; *p; ++p)
                if (*p == L'\\' || *p == L'/')
                    Name = p + 1;
            AddWide(Line, Name);
            Line.Add("+");
            Line.AddHex(Address - reinterpret_cast<DWORD64>(Module), 1);
        }
        // DbgHelp's name comes first; the export table is the fallback for modules DbgHelp knows
        // no names of.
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
        // Outside any loaded module there is no offset to give, so the full 16-digit address
        // stands alone.
        Line.AddHex(Address, 16);
        DescribeSymbol(Address, Line);
    }
}

int CrashedFrames(const void* Crashed, void** Frames, int Size) {
    if (!SymbolsLoaded())
        return 0;
    // StackWalk64 updates the CONTEXT as it unwinds, so a copy is walked and the recorded one is
    // left as it was.
    CONTEXT Context = *static_cast<const CONTEXT*>(Crashed);
    STACKFRAME64 Frame{};
    // RIP, RBP and RSP seed the walk, matching the AMD64 machine type passed to StackWalk64.
    Frame.AddrPC.Offset = Context.Rip;
    Frame.AddrPC.Mode = AddrModeFlat;
    Frame.AddrFrame.Offset = Context.Rbp;
    Frame.AddrFrame.Mode = AddrModeFlat;
    Frame.AddrStack.Offset = Context.Rsp;
    Frame.AddrStack.Mode = AddrModeFlat;
    int Count = 0;
    EnterCriticalSection(&SymbolLock);
    // The walk ends after Size frames, when StackWalk64 fails, or when it yields a zero program
    // counter.
    while (Count < Size &&
           StackWalk64(IMAGE_FILE_MACHINE_AMD64, GetCurrentProcess(), GetCurrentThread(), &Frame,
                       &Context, nullptr, SymFunctionTableAccess64, SymGetModuleBase64, nullptr) &&
           Frame.AddrPC.Offset != 0)
        Frames[Count++] = reinterpret_cast<void*>(Frame.AddrPC.Offset);
    LeaveCriticalSection(&SymbolLock);
    return CodeFrames(Frames, Count);
}

QStringList CallStack(int SkipFrames) {
    void* Frames[MaxFrames];
    // SkipFrames + 1 also leaves out CallStack's own frame; the captured list is cut where it
    // leaves loaded code.
    const int Count = CodeFrames(
        Frames, CaptureStackBackTrace(DWORD(SkipFrames + 1), MaxFrames, Frames, nullptr));
    QStringList Lines;
    for (int i = 0; i < Count; ++i) {
        TLine Line;
        DescribeAddress(Frames[i], Line);
        QString Text = QString::fromUtf8(Line.Text());
#if defined(__GNUC__)
        // Mangled C++ names read better demangled; here the heap is sound.
        const qsizetype Space = Text.indexOf(u' ');
        // The space ends the module+offset part, and the last '+' begins the displacement.
        // "x.dll+0x10 _ZN1A1fEv+0x1c" yields "_ZN1A1fEv", shown as "A::f()". A line without a
        // function has no space, so Space > 0 fails and the line stays as it is.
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
    // Without the GCC ABI's query, the thrown type cannot be named.
    return QStringLiteral("unknown");
#endif
}

} // namespace StackTrace
