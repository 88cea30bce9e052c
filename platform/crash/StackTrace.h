#pragma once
// The calling thread's stack and the readable names of C++ types, for the crash
// reporter's reports. One implementation per system.

#include <QString>
#include <QStringList>
#include <typeinfo>

namespace StackTrace {

// One line a frame, from the caller's caller on after SkipFrames more; empty where
// the system gives none.
QStringList CallStack(int SkipFrames);
QString TypeName(const std::type_info& Type);
// The type of the exception being handled, for one that is not a std::exception.
QString CurrentExceptionTypeName();

} // namespace StackTrace
