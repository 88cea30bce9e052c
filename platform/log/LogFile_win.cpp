#include "platform/log/LogFile.h"

#include "platform/base/Errors.h"
#include "platform/base/WindowsError_win.h"

#include <QDir>
#include <QFileInfo>

namespace {

class TFileHandle {
public:
    explicit TFileHandle(HANDLE Handle) : FHandle(Handle) {}
    ~TFileHandle() {
        if (FHandle != INVALID_HANDLE_VALUE)
            CloseHandle(FHandle);
    }
    TFileHandle(const TFileHandle&) = delete;
    TFileHandle& operator=(const TFileHandle&) = delete;
    HANDLE Get() const { return FHandle; }
    // Closes now, for the caller to see whether that worked.
    bool Close() {
        const HANDLE Handle = FHandle;
        FHandle = INVALID_HANDLE_VALUE;
        return CloseHandle(Handle) != 0;
    }

private:
    HANDLE FHandle;
};

} // namespace

void AppendToLogFile(const QString& FileName, QByteArrayView Bytes) {
    const std::wstring Path = FileName.toStdWString();
    // Others may read the file, and hold it open for writing, while a line is added.
    // Append access without write access makes the move to the end and the write
    // one step, as O_APPEND does: with a seek of its own before the write, another
    // process's line could land between the two and be overwritten.
    TFileHandle File(CreateFileW(Path.c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
    if (File.Get() == INVALID_HANDLE_VALUE)
        RaiseLogWriteError(QStringLiteral("open"), FileName, WindowsErrorText(GetLastError()));
    // Only a file on disk takes entries, not a pipe or a device at the path.
    if (GetFileType(File.Get()) != FILE_TYPE_DISK)
        RaiseLogWriteError(QStringLiteral("write to"), FileName,
                           QStringLiteral("it is not a regular file"));

    DWORD Written = 0;
    const BOOL Ok = WriteFile(File.Get(), Bytes.data(), DWORD(Bytes.size()), &Written, nullptr);
    const DWORD WriteError = Ok ? ERROR_SUCCESS : GetLastError();
    // A full disk can take part of a line. Cut that part off again, or the next
    // entry that fits would be glued to it and both would be unreadable. Cutting
    // takes write access, which the append handle has not.
    LARGE_INTEGER End{};
    if (Written > 0 && Written < DWORD(Bytes.size()) && GetFileSizeEx(File.Get(), &End) &&
        End.QuadPart >= Written) {
        TFileHandle Repair(CreateFileW(Path.c_str(), GENERIC_WRITE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
        LARGE_INTEGER Cut{};
        Cut.QuadPart = End.QuadPart - Written;
        if (Repair.Get() != INVALID_HANDLE_VALUE &&
            SetFilePointerEx(Repair.Get(), Cut, nullptr, FILE_BEGIN))
            SetEndOfFile(Repair.Get());
    }
    const bool Closed = File.Close();
    const DWORD CloseError = Closed ? ERROR_SUCCESS : GetLastError();

    if (!Ok)
        RaiseLogWriteError(QStringLiteral("write to"), FileName, WindowsErrorText(WriteError));
    if (Written < DWORD(Bytes.size()))
        RaiseLogWriteError(
            QStringLiteral("write to"), FileName,
            QStringLiteral("only %1 of %2 bytes were written").arg(Written).arg(Bytes.size()));
    if (!Closed)
        RaiseLogWriteError(QStringLiteral("close"), FileName, WindowsErrorText(CloseError));
}

// Names are UTF-16 here, so Qt hands them over unchanged.
bool CreateLogFolder(const QString& Path) {
    return QFileInfo(Path).isDir() || QDir().mkpath(Path);
}

// Debug viewers listen without being debuggers, so there is no asking first.
bool DebugOutputEnabled() {
    return true;
}

void DebugOutput(const QString& Text) {
    OutputDebugStringW(reinterpret_cast<const wchar_t*>(Text.utf16()));
}
