#pragma once
// The crash reporter's logging category, defined in CrashReporter.cpp.

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcCrashReporter)
