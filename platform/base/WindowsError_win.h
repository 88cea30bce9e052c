#pragma once
// The system's own reason text for a Windows error code, for the Windows files here.

#include <QString>

// Winsock first: windows.h alone would bring in its older, clashing version.
#include <winsock2.h>
#include <windows.h>

inline QString WindowsErrorText(DWORD Code) {
    wchar_t* Text = nullptr;
    const DWORD Length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, Code, 0, reinterpret_cast<wchar_t*>(&Text), 0, nullptr);
    QString Result = Length > 0 ? QString::fromWCharArray(Text, int(Length)).trimmed()
                                : QStringLiteral("System error %1").arg(Code);
    LocalFree(Text);
    return Result;
}
