/*
 * Reads the Windows local time, calendar date and time of day to the millisecond, in one call.
 */
#include "platform/base/Clock.h"

#include <windows.h>

TLocalDateTime TClock::SystemLocalNow() {
    SYSTEMTIME Local{};
    GetLocalTime(&Local);
    return {QDate(Local.wYear, Local.wMonth, Local.wDay),
            QTime(Local.wHour, Local.wMinute, Local.wSecond, Local.wMilliseconds)};
}
