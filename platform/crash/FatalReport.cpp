#include "platform/crash/FatalReport.h"
#include "platform/crash/FatalReport_p.h"

#include <algorithm>
#include <atomic>
#include <cstring>

// The fatal report's text and its writer; each system's handler hands it the
// crash and writes with its own calls.

namespace FatalReport {

namespace {

// Two copies, so that a crash during an update still finds one complete text.
TFatalText FatalText[2];
std::atomic<int> CurrentText{-1};
static_assert(std::atomic<int>::is_always_lock_free);

// The first error of a write since the report was opened, 0 while none: a report
// that could not be saved whole must say so.
int FirstWriteError = 0;

// Source into Target, cut to Size - 1 bytes and terminated; Length is what was copied.
void CopyText(char* Target, std::size_t Size, const QByteArray& Source, std::size_t& Length) {
    Length = std::min(static_cast<std::size_t>(Source.size()), Size - 1);
    std::memcpy(Target, Source.constData(), Length);
    Target[Length] = '\0';
}

void WriteText(const char* Text) {
    Write(Text, std::strlen(Text));
}

void WriteLine(const TLine& Line) {
    Write(Line.Text(), Line.Length());
    WriteText("\n");
}

// What the user is told: where the report went, or why it is not there whole.
void Tell(const char* Name, const char* Outcome, const char* FileName, int Error) {
    TFixedText<PathSize + 256> Told;
    Told.Add("Fatal ");
    Told.Add(Name);
    Told.Add(Outcome);
    Told.Add(FileName);
    if (Error != 0) {
        Told.Add(": ");
        Told.Add(Native::ErrorText(Error));
    }
    Told.Add("\n");
    Native::Tell(Told.Text(), Told.Length());
}

} // namespace

void SetReport(const QByteArray& FileName, const QByteArray& Folder, const QByteArray& Details) {
    const int Next = CurrentText.load() == 0 ? 1 : 0;
    TFatalText& Text = FatalText[Next];
    std::size_t Ignored;
    CopyText(Text.FileName, PathSize, FileName, Ignored);
    CopyText(Text.Folder, PathSize, Folder, Ignored);
    CopyText(Text.Details, DetailsSize, Details, Text.DetailsLength);
    CurrentText.store(Next);
}

void Write(const char* Data, std::size_t Length) {
    const int Error = Native::WriteToFile(Data, Length);
    if (FirstWriteError == 0)
        FirstWriteError = Error;
}

void WriteReport(const TCrash& Crash) {
    const int Index = CurrentText.load();
    if (Index < 0)
        return;
    const TFatalText& Text = FatalText[Index];
    const int OpenError = Native::OpenFile(Text);
    if (OpenError != 0) {
        Tell(Crash.Name, "; the report could not be saved to ", Text.FileName, OpenError);
        return;
    }
    FirstWriteError = 0;

    TLine Line;
    Line.Add("\n======== ");
    Line.Add(Native::Heading);
    Line.Add(" ========");
    WriteLine(Line);

    char Time[32];
    const std::size_t TimeLength = FormatUtcTime(Native::CurrentTime(), Time, sizeof Time);
    Line = TLine();
    Line.Add("Date/time         : ");
    Line.Add(Time, TimeLength);
    WriteLine(Line);

    Line = TLine();
    Line.Add(Crash.IsSignal ? "Signal            : " : "Exception         : ");
    Line.Add(Crash.Name);
    Line.Add(" (");
    if (Crash.IsSignal)
        Line.AddNumber(Crash.Code);
    else
        Line.AddHex(Crash.Code, 8);
    Line.Add(")");
    WriteLine(Line);
    WriteText(Crash.Where);

    Line = TLine();
    Line.Add("Process id        : ");
    Line.AddNumber(Native::ProcessId());
    WriteLine(Line);
    Write(Text.Details, Text.DetailsLength);
    WriteText("Call stack        :\n");
    Native::WriteFrames(Crash.Frames, Crash.FrameCount);
    const int CloseError = Native::CloseFile();
    if (FirstWriteError == 0)
        FirstWriteError = CloseError;
    Tell(Crash.Name,
         FirstWriteError == 0 ? "; report appended to " : "; the report could not be saved whole to ",
         Text.FileName, FirstWriteError);
}

const char* NameOf(unsigned long Code, const TNamedCode* Names, std::size_t Count,
                   const char* Otherwise) {
    for (std::size_t i = 0; i < Count; ++i)
        if (Names[i].Code == Code)
            return Names[i].Name;
    return Otherwise;
}

std::size_t FormatUtcTime(std::time_t Seconds, char* Buffer, std::size_t Size) {
    constexpr std::size_t Length = 20;
    if (Size < Length)
        return 0;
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
    if (Year < 0 || Year > 9999)
        Year = 0;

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

} // namespace FatalReport
