#pragma once
// Not part of the crash reporter's interface: the fatal report's writer, the same
// on every system, and what each system's handler gives it. Nothing here
// allocates: the heap may be what the crash damaged.

#include "platform/crash/StackTrace_p.h"

#include <cstddef>
#include <ctime>

namespace FatalReport {

constexpr std::size_t PathSize = 4096;
constexpr std::size_t DetailsSize = 8192;
constexpr int MaxFrames = 64;

// The texts the handler writes, copied while the program was sound.
struct TFatalText {
    char FileName[PathSize];
    char Folder[PathSize];
    char Details[DetailsSize];
    std::size_t DetailsLength;
};

// A crash as its handler saw it.
struct TCrash {
    // "SIGSEGV", "EXCEPTION_ACCESS_VIOLATION"...
    const char* Name;
    // A signal's number, written in decimal, or a structured exception's code, in hex.
    unsigned long Code;
    bool IsSignal;
    // Lines on where it happened, each ending in a newline; may be empty.
    const char* Where;
    void* const* Frames;
    int FrameCount;
};

// Appends the crash's report to the file SetReport named, and says on the error
// stream where it went or why it could not be saved whole. Nothing before the
// first SetReport.
void WriteReport(const TCrash& Crash);
// A signal's or an exception's code and the name a report gives it.
struct TNamedCode {
    unsigned long Code;
    const char* Name;
};
// Code's name in the table, or Otherwise.
const char* NameOf(unsigned long Code, const TNamedCode* Names, std::size_t Count,
                   const char* Otherwise);

// For Native::WriteFrames: appends to the open report, keeping the first error.
void Write(const char* Data, std::size_t Length);

// What each system supplies, in FatalReport_<system>.cpp.
namespace Native {

// What the report's first line names between its marks.
extern const char* const Heading;
// Opens Text's file to append, making its folder when missing; 0 or the error.
int OpenFile(const TFatalText& Text);
// 0 or the error; a write that stops short is an error too.
int WriteToFile(const char* Data, std::size_t Length);
// The call stack's lines, into the open file.
void WriteFrames(void* const* Frames, int Count);
int CloseFile();
std::time_t CurrentTime();
unsigned long ProcessId();
// The error's reason text, looked up without allocating.
const char* ErrorText(int Error);
// To the error stream, where a console user or a debugger sees it.
void Tell(const char* Text, std::size_t Length);

} // namespace Native

} // namespace FatalReport
