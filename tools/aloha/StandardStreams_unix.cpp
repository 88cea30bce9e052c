#include "StandardStreams.h"

#include "StopSignals.h"

#include <QFile>
#include <QString>
#include <cerrno>
#include <cstdio>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

// Writes in pieces of at most PIPE_BUF bytes, each only once poll() says the
// output takes more: a pipe that polls writable has a free page, so such a
// piece never blocks, and between the polls the command's stop is checked.
class TStandardOutput : public QIODevice {
public:
    TStandardOutput() { open(QIODevice::WriteOnly | QIODevice::Unbuffered); }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char*, qint64) override { return -1; }

    qint64 writeData(const char* Data, qint64 Size) override {
        constexpr int SliceMs = 50;
        qint64 Done = 0;
        while (Done < Size) {
            pollfd Output{STDOUT_FILENO, POLLOUT, 0};
            const int Ready = ::poll(&Output, 1, SliceMs);
            if (Ready < 0 && errno != EINTR)
                return Failed(QString::fromLocal8Bit(std::strerror(errno)));
            if (Ready <= 0) {
                if (AlohaCommand::StopDue())
                    return Failed(QStringLiteral("its reader stopped taking output"));
                continue;
            }
            if (Output.revents & POLLNVAL)
                return Failed(QString::fromLocal8Bit(std::strerror(EBADF)));
            // A reader that has gone shows as POLLERR; the write tells EPIPE.
            const auto Piece = static_cast<size_t>(std::min<qint64>(Size - Done, PIPE_BUF));
            const ssize_t Written = ::write(STDOUT_FILENO, Data + Done, Piece);
            if (Written < 0) {
                if (errno == EINTR || errno == EAGAIN)
                    continue;
                return Failed(QString::fromLocal8Bit(std::strerror(errno)));
            }
            Done += Written;
        }
        return Done;
    }

private:
    qint64 Failed(const QString& Reason) {
        setErrorString(Reason);
        return -1;
    }
};

// A closed standard stream gets /dev/null opened the other way round: its number
// stays taken, and a write to standard output fails with EBADF as it would have.
void KeepStandardStreamsTaken() {
    for (int Fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (::fcntl(Fd, F_GETFD) >= 0 || errno != EBADF)
            continue;
        const int Null = ::open("/dev/null", Fd == STDIN_FILENO ? O_WRONLY : O_RDONLY);
        if (Null >= 0 && Null != Fd) {
            ::dup2(Null, Fd);
            ::close(Null);
        }
    }
}

} // namespace

// POSIX streams carry bytes unchanged already.
void UseBinaryStandardStreams() {}

std::unique_ptr<QIODevice> OpenStandardOutput() {
    KeepStandardStreamsTaken();
    return std::make_unique<TStandardOutput>();
}

std::unique_ptr<QIODevice> OpenStandardInput() {
    auto In = std::make_unique<QFile>();
    if (!In->open(stdin, QIODevice::ReadOnly))
        return nullptr;
    return In;
}
