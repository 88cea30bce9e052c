#include "DebugChannel.h"

#include <windows.h>

// OutputDebugString raises these for a debugger to pick the text up; a vectored
// handler sees them first, in the sending thread.
#ifndef DBG_PRINTEXCEPTION_C
#define DBG_PRINTEXCEPTION_C 0x40010006
#endif
#ifndef DBG_PRINTEXCEPTION_WIDE_C
#define DBG_PRINTEXCEPTION_WIDE_C 0x4001000A
#endif

struct TDebugChannelSource {
    static LONG CALLBACK Handle(EXCEPTION_POINTERS* Exception) {
        const EXCEPTION_RECORD* Record = Exception->ExceptionRecord;
        if (!TDebugChannelCapture::FCurrent || Record->NumberParameters < 2)
            return EXCEPTION_CONTINUE_SEARCH;
        // Handled as a debugger would: the wide text is taken and not sent again
        // as narrow text (systems before Windows 10 send the narrow one only).
        const auto Text = Record->ExceptionInformation[1];
        if (Record->ExceptionCode == DWORD(DBG_PRINTEXCEPTION_WIDE_C))
            TDebugChannelCapture::FCurrent->Add(
                QString::fromWCharArray(reinterpret_cast<const wchar_t*>(Text)));
        else if (Record->ExceptionCode == DWORD(DBG_PRINTEXCEPTION_C))
            TDebugChannelCapture::FCurrent->Add(
                QString::fromLocal8Bit(reinterpret_cast<const char*>(Text)));
        else
            return EXCEPTION_CONTINUE_SEARCH;
        return EXCEPTION_CONTINUE_EXECUTION;
    }
};

TDebugChannelCapture::TDebugChannelCapture(bool, std::function<void(const QString&)> OnMessage)
    : FOnMessage(std::move(OnMessage)) {
    FCurrent = this;
    FPrevious = AddVectoredExceptionHandler(1, TDebugChannelSource::Handle);
}

bool TDebugChannelCapture::SentWithoutAListener() {
    return true;
}

TDebugChannelCapture::~TDebugChannelCapture() {
    RemoveVectoredExceptionHandler(FPrevious);
    FCurrent = nullptr;
}
