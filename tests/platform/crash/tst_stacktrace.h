#pragma once
// How a call stack's lines read on each system (tst_stacktrace_<system>.cpp).

#include <QRegularExpression>
#include <QStringList>

// The calling thread's stack as the reporter gives it, from a function of this
// program's own named LanfinderTestCallStack.
extern "C" QStringList LanfinderTestCallStack();
// Any frame's line.
QRegularExpression FrameLine();
// The line of a frame in this program's function Function.
QRegularExpression OwnFrameLine(const QString& Function);
