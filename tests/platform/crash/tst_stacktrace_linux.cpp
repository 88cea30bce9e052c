// Call stack lines as backtrace_symbols gives them, the function demangled:
// "/path/program(Function+0x1c) [0x55d0c2a1b2c3]".

#include "tst_stacktrace.h"

#include "platform/crash/StackTrace.h"

// Called, not jumped to, so that it is a frame of its own.
extern "C" __attribute__((noinline, optimize("no-optimize-sibling-calls"))) QStringList
LanfinderTestCallStack() {
    return StackTrace::CallStack(0);
}

QRegularExpression FrameLine() {
    return QRegularExpression(QStringLiteral(R"(\[0x[0-9a-f]+\]$)"));
}

QRegularExpression OwnFrameLine(const QString& Function) {
    return QRegularExpression(QStringLiteral(R"(^\S*tst_stacktrace\(%1\+0x[0-9a-f]+\) \[0x)")
                                  .arg(QRegularExpression::escape(Function)));
}
