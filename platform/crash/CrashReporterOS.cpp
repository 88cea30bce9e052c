/*
 * Helpers shared by both system layers for the fatal-error path. CopyText fills the fixed buffers
 * ahead of time, and FormatUtcTime builds a UTC timestamp by arithmetic alone, with no library
 * call, so a signal handler can use it.
 */
#include "platform/crash/CrashReporterOS.h"

#include <algorithm>
#include <cstring>

// The part of the crash reporter's system layer that is the same on every system.

namespace CrashReporterOS {

void CopyText(char* Target, std::size_t Size, const QByteArray& Source, std::size_t& Length) {
    // Size - 1 keeps one byte for the terminator, so Size must be at least 1; a longer Source is
    // cut, and Length reports the cut size.
    Length = std::min(static_cast<std::size_t>(Source.size()), Size - 1);
    std::memcpy(Target, Source.constData(), Length);
    Target[Length] = '\0';
}

std::size_t FormatUtcTime(std::time_t Seconds, char* Buffer, std::size_t Size) {
    constexpr std::size_t Length = 20;
    if (Size < Length)
        return 0;
    // Division truncates toward zero, so a time before 1970 is moved down one day: Seconds -1
    // gives Days 0 and Rest -1, which becomes Days -1 and Rest 86399, written as
    // 1969-12-31T23:59:59Z.
    long long Days = Seconds / 86400;
    long long Rest = Seconds % 86400;
    if (Rest < 0) {
        Rest += 86400;
        --Days;
    }
    // Days since 1970-01-01 to a civil date (proleptic Gregorian), after
    // H. Hinnant's days_from_civil inverse.
    long long Z = Days + 719468;
    long long Era = (Z >= 0 ? Z : Z - 146096) / 146097;
    long long DayOfEra = Z - Era * 146097;
    long long YearOfEra = (DayOfEra - DayOfEra / 1460 + DayOfEra / 36524 - DayOfEra / 146096) / 365;
    long long Year = YearOfEra + Era * 400;
    long long DayOfYear = DayOfEra - (365 * YearOfEra + YearOfEra / 4 - YearOfEra / 100);
    long long MonthIndex = (5 * DayOfYear + 2) / 153;
    long long Day = DayOfYear - (153 * MonthIndex + 2) / 5 + 1;
    long long Month = MonthIndex < 10 ? MonthIndex + 3 : MonthIndex - 9;
    if (Month <= 2)
        ++Year;
    // Only years 0 to 9999 fit the four digits, so any other year is written as 0000.
    if (Year < 0 || Year > 9999)
        Year = 0;

    // Writes Value right to left as exactly Digits characters, padded with zeros: Month 3 with
    // Digits 2 gives "03".
    auto Put = [Buffer](std::size_t At, long long Value, int Digits) {
        for (int i = Digits - 1; i >= 0; --i) {
            Buffer[At + static_cast<std::size_t>(i)] = static_cast<char>('0' + Value % 10);
            Value /= 10;
        }
    };
    Put(0, Year, 4);
    Buffer[4] = '-';
    Put(5, Month, 2);
    Buffer[7] = '-';
    Put(8, Day, 2);
    Buffer[10] = 'T';
    Put(11, Rest / 3600, 2);
    Buffer[13] = ':';
    Put(14, Rest / 60 % 60, 2);
    Buffer[16] = ':';
    Put(17, Rest % 60, 2);
    Buffer[19] = 'Z';
    return Length;
}

} // namespace CrashReporterOS
