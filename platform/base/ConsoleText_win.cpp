#include "platform/base/ConsoleText.h"

#include "platform/base/WindowsError_win.h"

#include <QByteArray>

namespace {

HANDLE StandardHandle(TStandardStream Stream) {
    return GetStdHandle(Stream == TStandardStream::Output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}

bool IsConsole(HANDLE Handle) {
    DWORD Mode = 0;
    return Handle != nullptr && Handle != INVALID_HANDLE_VALUE &&
           GetFileType(Handle) == FILE_TYPE_CHAR && GetConsoleMode(Handle, &Mode);
}

// Where a UTF-8 sequence that a write cut off begins, so that it waits for the
// rest: QTextStream may hand over a long text in pieces.
qsizetype CompleteLength(const QByteArray& Bytes) {
    qsizetype Lead = Bytes.size();
    for (int Back = 0; Back < 3 && Lead > 0; ++Back) {
        const auto Byte = static_cast<unsigned char>(Bytes[Lead - 1]);
        if ((Byte & 0xC0) != 0x80)
            break;
        --Lead;
    }
    if (Lead == 0)
        return Bytes.size();
    const auto Byte = static_cast<unsigned char>(Bytes[Lead - 1]);
    const int Needed = Byte >= 0xF0 ? 4 : Byte >= 0xE0 ? 3 : Byte >= 0xC0 ? 2 : 1;
    return Bytes.size() - (Lead - 1) < Needed ? Lead - 1 : Bytes.size();
}

bool WriteCharacters(HANDLE Console, const QString& Text, DWORD& Error) {
    const auto* Data = reinterpret_cast<const wchar_t*>(Text.utf16());
    qsizetype Left = Text.size();
    while (Left > 0) {
        // Consoles have refused single writes of more than some 64 KB.
        const DWORD Piece = DWORD(qMin<qsizetype>(Left, 8192));
        DWORD Written = 0;
        if (!WriteConsoleW(Console, Data, Piece, &Written, nullptr) || Written == 0) {
            Error = GetLastError();
            return false;
        }
        Data += Written;
        Left -= Written;
    }
    return true;
}

class TConsoleText : public QIODevice {
public:
    explicit TConsoleText(HANDLE Console) : FConsole(Console) {
        open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* Data, qint64 Size) override {
        FPending.append(Data, Size);
        const qsizetype Complete = CompleteLength(FPending);
        DWORD Error = 0;
        if (!WriteCharacters(FConsole, QString::fromUtf8(FPending.first(Complete)), Error)) {
            FPending.clear();
            setErrorString(WindowsErrorText(Error));
            return -1;
        }
        FPending.remove(0, Complete);
        return Size;
    }

private:
    HANDLE FConsole;
    QByteArray FPending;
};

} // namespace

std::unique_ptr<QIODevice> OpenConsoleText(TStandardStream Stream) {
    const HANDLE Handle = StandardHandle(Stream);
    if (!IsConsole(Handle))
        return nullptr;
    return std::make_unique<TConsoleText>(Handle);
}

// A program for the desktop gets no console of its own: its standard output works
// only when whoever started it redirected it (a handle it was given may be a
// console it is not attached to, where the write fails). Otherwise it borrows the
// console of the program that started it (cmd, PowerShell), where the prompt has
// already come back, so the text starts on a line of its own.
void ShowStartText(const QString& Title, const QString& Text) {
    const HANDLE Output = GetStdHandle(STD_OUTPUT_HANDLE);
    if (Output != nullptr && Output != INVALID_HANDLE_VALUE && !IsConsole(Output)) {
        const QByteArray Bytes = Text.toUtf8();
        DWORD Written = 0;
        if (WriteFile(Output, Bytes.constData(), DWORD(Bytes.size()), &Written, nullptr) &&
            Written == DWORD(Bytes.size()))
            return;
    }
    const bool OwnConsole = IsConsole(Output);
    if (OwnConsole || AttachConsole(ATTACH_PARENT_PROCESS)) {
        const HANDLE Console =
            CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        DWORD Error = 0;
        const bool Shown = Console != INVALID_HANDLE_VALUE &&
                           WriteCharacters(Console, OwnConsole ? Text : u'\n' + Text, Error);
        if (Console != INVALID_HANDLE_VALUE)
            CloseHandle(Console);
        if (Shown)
            return;
    }
    MessageBoxW(nullptr, reinterpret_cast<const wchar_t*>(Text.utf16()),
                reinterpret_cast<const wchar_t*>(Title.utf16()), MB_OK | MB_ICONINFORMATION);
}
