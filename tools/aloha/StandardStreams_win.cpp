#include "StandardStreams.h"

#include "platform/base/WindowsError_win.h"

#include <QFile>
#include <cstdio>
#include <fcntl.h>
#include <initializer_list>
#include <io.h>

namespace {

// Reads the standard input handle itself. A pipe's writer closing its end is
// the end of the input, which ReadFile reports as ERROR_BROKEN_PIPE: the C
// runtime's stream under QFile took that for a read error.
class TStandardInput : public QIODevice {
public:
    explicit TStandardInput(HANDLE Handle) : FHandle(Handle) {}
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char* Data, qint64 MaxSize) override {
        if (FEnded || MaxSize <= 0)
            return 0;
        DWORD Got = 0;
        const DWORD Wanted = DWORD(qMin<qint64>(MaxSize, 1 << 20));
        if (ReadFile(FHandle, Data, Wanted, &Got, nullptr)) {
            FEnded = Got == 0; // the end of a file, or Ctrl+Z on a console
            return Got;
        }
        const DWORD Error = GetLastError();
        if (Error == ERROR_BROKEN_PIPE || Error == ERROR_HANDLE_EOF) {
            FEnded = true;
            return 0;
        }
        setErrorString(WindowsErrorText(Error));
        return -1;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    HANDLE FHandle;
    bool FEnded = false;
};

} // namespace

// The C runtime opens them in text mode, which turns CR LF into LF on input, ends
// input at a Ctrl+Z byte and writes LF as CR LF.
void UseBinaryStandardStreams() {
    for (std::FILE* Stream : {stdin, stdout, stderr})
        _setmode(_fileno(Stream), _O_BINARY);
}

// A write that fails or falls short fails the file, and so the stream on it.
std::unique_ptr<QIODevice> OpenStandardOutput() {
    auto Output = std::make_unique<QFile>();
    Output->open(stdout, QIODevice::WriteOnly | QIODevice::Unbuffered);
    return Output;
}

std::unique_ptr<QIODevice> OpenStandardInput() {
    const HANDLE Handle = GetStdHandle(STD_INPUT_HANDLE);
    if (Handle == nullptr || Handle == INVALID_HANDLE_VALUE)
        return nullptr;
    auto In = std::make_unique<TStandardInput>(Handle);
    In->open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    return In;
}
