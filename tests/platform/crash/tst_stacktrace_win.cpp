// Call stack lines as DbgHelp and the export tables name them, with the module and
// offset that addr2line needs: "program.exe+0x1a2b3 Function+0x1c".

#include "tst_stacktrace.h"

#include "platform/crash/StackTrace.h"

// Exported, so that its name is in the program file's export table, which every
// DbgHelp reads; the DWARF of a mingw build is not. Called, not jumped to, so that
// it is a frame of its own.
#if defined(_MSC_VER)
extern "C" __declspec(dllexport) __declspec(noinline) QStringList LanfinderTestCallStack() {
#else
extern "C" __declspec(dllexport) __attribute__((noinline, optimize("no-optimize-sibling-calls")))
QStringList LanfinderTestCallStack() {
#endif
    return StackTrace::CallStack(0);
}

QRegularExpression FrameLine() {
    return QRegularExpression(
        QStringLiteral(R"(^\S+\.(exe|dll)\+0x[0-9a-f]+( .+\+0x[0-9a-f]+)?$)"));
}

QRegularExpression OwnFrameLine(const QString& Function) {
    return QRegularExpression(QStringLiteral(R"(^tst_stacktrace\.exe\+0x[0-9a-f]+ %1\+0x)")
                                  .arg(QRegularExpression::escape(Function)));
}
