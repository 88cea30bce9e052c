/*
 * Builds Linux call stacks with glibc's backtrace and backtrace_symbols, then demangles each
 * frame's function name with the C++ ABI demangler; type names of thrown exceptions are demangled
 * the same way.
 */
#include "platform/crash/StackTrace.h"

#include <cstdlib>
#include <cxxabi.h>
#include <execinfo.h>
#include <memory>

namespace StackTrace {

namespace {
constexpr int MaxFrames = 64;
}

QStringList CallStack(int SkipFrames) {
    void* Frames[MaxFrames];
    int Count = ::backtrace(Frames, MaxFrames);
    // backtrace_symbols returns one malloc'd block holding every string, so a single free releases
    // it all; a null result gives an empty list.
    std::unique_ptr<char*, decltype(&std::free)> Symbols(::backtrace_symbols(Frames, Count),
                                                         &std::free);
    QStringList Lines;
    if (!Symbols)
        return Lines;
    // The caller's frame is the one this function returns to; an interposed
    // backtrace (a sanitizer's) adds frames of its own before ours.
    int Caller = 1;
    for (int i = 0; i < Count; ++i)
        if (Frames[i] == __builtin_return_address(0)) {
            Caller = i;
            break;
        }
    for (int i = Caller + SkipFrames; i < Count; ++i) {
        // "module(mangled+0x12) [0x...]": the function's name is easier read demangled.
        QByteArray Line(Symbols.get()[i]);
        const qsizetype Open = Line.indexOf('(');
        const qsizetype Plus = Open < 0 ? -1 : Line.indexOf('+', Open);
        // Plus > Open + 1 requires a non-empty name between the bracket and the '+':
        // "app(_Z3foov+0x12) [0x4011]" gives Mangled "_Z3foov", which is replaced by "foo()".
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
    // When the demangler rejects a name (Status non-zero), the raw name is shown as the compiler
    // gave it.
    return QString::fromLatin1(Status == 0 && Name ? Name.get() : Type.name());
}

QString CurrentExceptionTypeName() {
    const std::type_info* Type = abi::__cxa_current_exception_type();
    return Type ? TypeName(*Type) : QStringLiteral("unknown");
}

} // namespace StackTrace
