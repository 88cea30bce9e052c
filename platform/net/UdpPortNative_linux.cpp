/*
 * Supplies the Linux side of the UDP port: its own descriptor on Qt's socket, broadcast and
 * receive-buffer options, sends through sendto, and a TPollReader for the shared reader loop.
 * TPollReader waits with poll on the socket and on an eventfd that Wake writes to. It then reads
 * up to BatchSize datagrams per recvmmsg into slots allocated once. Errors left by earlier sends
 * or by the network are passed over with More; any other error ends reading with the system's
 * reason text.
 */
#include "platform/net/UdpPortNative_p.h"

#include "platform/base/Errors.h"
#include "platform/net/NetLogging.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace UdpPortNative {

namespace {
// Thousands of answers to one broadcast arrive within milliseconds; the kernel
// caps the request at net.core.rmem_max.
constexpr int LargestReceiveBuffer = 4 * 1024 * 1024;

// Each slot of a recvmmsg holds the largest IPv4 datagram, so nothing is ever
// cut short; a slot's pages are touched only as far as datagrams fill it.
constexpr std::size_t SlotSize = 65536;

// Errors a later read clears: what an earlier send or the network reported.
bool PassingError(int Error) {
    // EINTR means a signal cut the call short; the others are errors the socket reports once, so
    // the reader reads again instead of stopping.
    return Error == EINTR || Error == ECONNREFUSED || Error == EHOSTUNREACH ||
           Error == ENETUNREACH || Error == EHOSTDOWN || Error == ENETDOWN || Error == EPERM ||
           Error == ENOBUFS || Error == ENOMEM;
}

// Waits with poll on the socket and an eventfd; reads a batch per recvmmsg.
class TPollReader final : public TSocketReader {
public:
    explicit TPollReader(qintptr Socket) : FSocket(static_cast<int>(Socket)) {
        // Non-blocking, so Wake's write can never block the destroying thread.
        FWake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (FWake < 0)
            throw ECommunicationError(QString::fromLocal8Bit(std::strerror(errno)));
    }
    ~TPollReader() override { close(FWake); }

    TWake Wait() override {
        // A timeout of -1 waits without limit; only a datagram, a wake-up or a signal ends the
        // wait.
        pollfd Waits[2] = {{FSocket, POLLIN, 0}, {FWake, POLLIN, 0}};
        if (poll(Waits, 2, -1) < 0) {
            if (errno == EINTR)
                return TWake::Nothing;
            qCWarning(lcUdpPort) << "receiving stopped, poll failed:" << std::strerror(errno);
            return TWake::Failed;
        }
        // A wake-up wins over waiting datagrams: the owner is stopping, so they are left unread.
        if (Waits[1].revents != 0)
            return TWake::Stopping;
        // Any revents on the socket counts, POLLERR too; the following Read then meets the pending
        // error and sorts it as More or Failed.
        return Waits[0].revents != 0 ? TWake::Readable : TWake::Nothing;
    }

    void Wake() override {
        const std::uint64_t One = 1;
        // Retried only on EINTR. The counter is never read back, so once it is written every later
        // poll returns at once with Stopping.
        while (write(FWake, &One, sizeof One) < 0 && errno == EINTR) {
        }
    }

    TRead Read(std::vector<TDatagram>& Batch, QString& Reason) override {
        // The headers are reset on every call because recvmmsg overwrites msg_namelen and msg_len.
        // Slot i starts at i*SlotSize in FData; for example, slot 3 starts at byte 196608.
        for (unsigned i = 0; i < BatchSize; ++i) {
            FParts[i] = {FData.get() + i * SlotSize, SlotSize};
            FHeaders[i] = {};
            FHeaders[i].msg_hdr.msg_name = &FSources[i];
            FHeaders[i].msg_hdr.msg_namelen = sizeof(FSources[i]);
            FHeaders[i].msg_hdr.msg_iov = &FParts[i];
            FHeaders[i].msg_hdr.msg_iovlen = 1;
        }
        // MSG_DONTWAIT returns at once with whatever is waiting, or fails with EAGAIN when nothing
        // is.
        const int Got = recvmmsg(FSocket, FHeaders, BatchSize, MSG_DONTWAIT, nullptr);
        if (Got < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return TRead::Empty;
            if (PassingError(errno))
                return TRead::More;
            Reason = QString::fromLocal8Bit(std::strerror(errno));
            return TRead::Failed;
        }
        // msg_len is each datagram's length, so only its bytes are copied. Address and port are
        // turned into host byte order.
        Batch.reserve(static_cast<std::size_t>(Got));
        for (int i = 0; i < Got; ++i) {
            TDatagram d;
            d.Payload = QByteArray(static_cast<const char*>(FParts[i].iov_base),
                                   static_cast<qsizetype>(FHeaders[i].msg_len));
            d.Source = ntohl(FSources[i].sin_addr.s_addr);
            d.SourcePort = ntohs(FSources[i].sin_port);
            Batch.push_back(std::move(d));
        }
        // Fewer than 64 datagrams means the socket was emptied. A full batch may leave more
        // waiting, so Drain reads again.
        return static_cast<std::size_t>(Got) < BatchSize ? TRead::Empty : TRead::More;
    }

private:
    int FSocket = -1;
    int FWake = -1; // written once to stop the thread
    // 64 slots of 65536 bytes: 4 MiB, allocated once per reader.
    std::unique_ptr<char[]> FData{new char[BatchSize * SlotSize]};
    iovec FParts[BatchSize];
    sockaddr_in FSources[BatchSize];
    mmsghdr FHeaders[BatchSize];
};

} // namespace

qintptr TakeSocket(qintptr Descriptor, QString& Reason) {
    // F_DUPFD_CLOEXEC gives a new descriptor, closed on exec, on the same socket, so Qt may close
    // its own descriptor afterwards.
    const int Own = fcntl(static_cast<int>(Descriptor), F_DUPFD_CLOEXEC, 0);
    if (Own < 0) {
        Reason = QString::fromLocal8Bit(std::strerror(errno));
        return NoSocket;
    }
    return Own;
}

void CloseSocket(qintptr Socket) {
    if (Socket != NoSocket)
        close(static_cast<int>(Socket));
}

void PrepareSocket(qintptr Socket, int ReceiveBuffer) {
    const int On = 1;
    // A ReceiveBuffer of 0 or below asks for LargestReceiveBuffer. Neither setsockopt result is
    // checked; ReceiveBufferSize tells what was granted.
    const int Wanted = ReceiveBuffer > 0 ? ReceiveBuffer : LargestReceiveBuffer;
    setsockopt(static_cast<int>(Socket), SOL_SOCKET, SO_BROADCAST, &On, sizeof(On));
    setsockopt(static_cast<int>(Socket), SOL_SOCKET, SO_RCVBUF, &Wanted, sizeof(Wanted));
}

QString SendTo(qintptr Socket, const QByteArray& Bytes, quint32 Address, quint16 Port) {
    sockaddr_in To{};
    To.sin_family = AF_INET;
    To.sin_port = htons(Port);
    To.sin_addr.s_addr = htonl(Address);
    // Loops only while a signal interrupts the call. Any other failure returns its text, and
    // success returns an empty string.
    for (;;) {
        const ssize_t Sent = sendto(static_cast<int>(Socket), Bytes.constData(),
                                    static_cast<size_t>(Bytes.size()), 0,
                                    reinterpret_cast<const sockaddr*>(&To), sizeof(To));
        if (Sent >= 0)
            return {};
        if (errno != EINTR)
            return QString::fromLocal8Bit(std::strerror(errno));
    }
}

int ReceiveBufferSize(qintptr Socket) {
    int Size = 0;
    socklen_t Length = sizeof(Size);
    if (getsockopt(static_cast<int>(Socket), SOL_SOCKET, SO_RCVBUF, &Size, &Length) != 0)
        return 0;
    // Linux reads back double the size it granted, since the figure counts its bookkeeping: a
    // granted 4194304 reads as 8388608. 0 means the size could not be read.
    return Size;
}

std::unique_ptr<TSocketReader> MakeSocketReader(qintptr Socket) {
    return std::make_unique<TPollReader>(Socket);
}

} // namespace UdpPortNative
