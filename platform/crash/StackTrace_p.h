#pragma once
// Not part of the crash reporter's interface: a line of text that never allocates,
// and the stack trace's calls that are safe where the heap may be what a crash
// damaged, for the fatal report's handlers.

#include <cstddef>

// Text added up to Capacity - 1 bytes and always terminated; what does not fit is cut.
template <std::size_t Capacity> class TFixedText {
public:
    void Add(const char* Text) {
        while (*Text && FLength + 1 < Capacity)
            FText[FLength++] = *Text++;
        FText[FLength] = '\0';
    }
    void Add(const char* Text, std::size_t Length) {
        for (std::size_t i = 0; i < Length && FLength + 1 < Capacity; ++i)
            FText[FLength++] = Text[i];
        FText[FLength] = '\0';
    }
    void AddHex(unsigned long long Value, int MinDigits) {
        char Digits[17];
        int Count = 0;
        do {
            Digits[Count++] = "0123456789abcdef"[Value & 0xf];
            Value >>= 4;
        } while (Value != 0 || Count < MinDigits);
        Add("0x");
        while (Count > 0)
            Add(&Digits[--Count], 1);
    }
    void AddNumber(unsigned long long Value) {
        char Digits[24];
        int Count = 0;
        do {
            Digits[Count++] = char('0' + Value % 10);
            Value /= 10;
        } while (Value != 0);
        while (Count > 0)
            Add(&Digits[--Count], 1);
    }
    const char* Text() const { return FText; }
    std::size_t Length() const { return FLength; }

private:
    char FText[Capacity] = {};
    std::size_t FLength = 0;
};

// One line of a report.
using TLine = TFixedText<1024>;

namespace StackTrace {

// Where the system's fatal report names each frame itself (Windows, with DbgHelp):

// The frames below a crash, walked from the registers the system recorded for it
// (a CONTEXT), as far as they stay in loaded code.
int CrashedFrames(const void* Context, void** Frames, int Size);
// How many of Frames come before the first return address outside loaded code,
// where a stack ends.
int CodeFrames(void* const* Frames, int Count);
// "lanfinder.exe+0x1a2b3 Function+0x1c": the module and offset always, the function
// where the symbols or the export table name it.
void DescribeAddress(const void* Address, TLine& Line);

} // namespace StackTrace
