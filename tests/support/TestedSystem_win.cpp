/*
 * The Windows answers. Reason texts are WindowsErrorText for Win32 codes, computer names are
 * upper-cased, and console output has CRLF turned into LF.
 */
#include "TestedSystem.h"

#include "platform/base/WindowsError_win.h"

bool RunsOnWindows() {
    return true;
}

// Only wine's ntdll exports wine_get_version, so finding it tells wine apart.
bool RunsUnderWine() {
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

QString NoSuchFolderReason() {
    return WindowsErrorText(ERROR_PATH_NOT_FOUND);
}

QString NotAFolderReason() {
    return WindowsErrorText(ERROR_PATH_NOT_FOUND);
}

QString IsAFolderReason() {
    return WindowsErrorText(ERROR_ACCESS_DENIED);
}

// A zero BestFit means no look-alike: one "?" per UTF-16 unit.
QByteArray LackedCharacter(char BestFit, int Utf16Units) {
    return BestFit ? QByteArray(1, BestFit) : QByteArray(Utf16Units, '?');
}

QString ReportedComputerName(const QString& ShortName) {
    return ShortName.toUpper();
}

QString ConsoleText(const QByteArray& Output) {
    return QString::fromLocal8Bit(Output).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

QString PortHeldReason() {
    return QStringLiteral("The address is protected");
}
