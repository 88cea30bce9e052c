#include "CrashReporterOS.h"

#include <cstdlib>
#include <cxxabi.h>
#include <memory>

// The C++ side of crash reports on Windows. Structured exceptions and stack traces
// are not caught or read yet: a crash that is not a C++ exception ends the program
// without a report, and reports carry no call stack.

namespace CrashReporterOS {

void SetFatalReport(const QByteArray&, const QByteArray&, const QByteArray&) {}
void InstallFatalSignalHandlers() {}
void RemoveFatalSignalHandlers() {}

QStringList CallStack(int) {
    return {};
}

QString TypeName(const std::type_info& Type) {
    int Status = 0;
    const std::unique_ptr<char, void (*)(void*)> Name(
        abi::__cxa_demangle(Type.name(), nullptr, nullptr, &Status), std::free);
    return QString::fromLatin1(Status == 0 && Name ? Name.get() : Type.name());
}

QString CurrentExceptionTypeName() {
    const std::type_info* Type = abi::__cxa_current_exception_type();
    return Type ? TypeName(*Type) : QStringLiteral("unknown");
}

} // namespace CrashReporterOS
