#include "platform/net/UdpPortNative.h"

#include "platform/base/Errors.h"

#include <QLoggingCategory>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

Q_DECLARE_LOGGING_CATEGORY(lcUdpPort)

namespace UdpPortNative {

namespace {
// Thousands of answers to one broadcast arrive within milliseconds; the kernel
// caps the request at net.core.rmem_max.
constexpr int LargestReceiveBuffer = 4 * 1024 * 1024;

// Datagrams per recvmmsg. Each slot holds the largest IPv4 datagram, so nothing
// is ever cut short; a slot's pages are touched only as far as datagrams fill it.
constexpr unsigned BatchSize = 64;
constexpr std::size_t SlotSize = 65536;

// Errors a later read clears: what an earlier send or the network reported.
bool PassingError(int Error) {
    return Error == EINTR || Error == ECONNREFUSED || Error == EHOSTUNREACH ||
           Error == ENETUNREACH || Error == EHOSTDOWN || Error == ENETDOWN || Error == EPERM ||
           Error == ENOBUFS || Error == ENOMEM;
}
} // namespace

qintptr TakeSocket(qintptr Descriptor, QString& Reason) {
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
    const int Wanted = ReceiveBuffer > 0 ? ReceiveBuffer : LargestReceiveBuffer;
    setsockopt(static_cast<int>(Socket), SOL_SOCKET, SO_BROADCAST, &On, sizeof(On));
    setsockopt(static_cast<int>(Socket), SOL_SOCKET, SO_RCVBUF, &Wanted, sizeof(Wanted));
}

QString SendTo(qintptr Socket, const QByteArray& Bytes, quint32 Address, quint16 Port) {
    sockaddr_in To{};
    To.sin_family = AF_INET;
    To.sin_port = htons(Port);
    To.sin_addr.s_addr = htonl(Address);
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
    return Size;
}

struct TReader::TImpl {
    int Socket = -1;
    int Wake = -1; // an eventfd: written once to stop the thread
    std::atomic<bool> Stop{false};
    TSink Sink;
    std::thread Thread;
    // Held by whichever thread reads: batches reach Sink in arrival order.
    std::mutex Reading;

    void Run();
    // Reads until the socket is empty; false when reading should end.
    bool Drain();

    std::unique_ptr<char[]> Data{new char[BatchSize * SlotSize]};
    iovec Parts[BatchSize];
    sockaddr_in Sources[BatchSize];
    mmsghdr Headers[BatchSize];
    std::vector<TDatagram> Batch;
};

void TReader::TImpl::Run() {
    pollfd Waits[2] = {{Socket, POLLIN, 0}, {Wake, POLLIN, 0}};
    for (;;) {
        if (poll(Waits, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            qCWarning(lcUdpPort) << "receiving stopped, poll failed:" << std::strerror(errno);
            return;
        }
        if (Waits[1].revents != 0 || Stop.load(std::memory_order_relaxed))
            return;
        if (Waits[0].revents == 0)
            continue;
        const std::lock_guard<std::mutex> Hold(Reading);
        if (!Drain())
            return;
    }
}

bool TReader::TImpl::Drain() {
    for (;;) {
        if (Stop.load(std::memory_order_relaxed))
            return false;
        for (unsigned i = 0; i < BatchSize; ++i) {
            Parts[i] = {Data.get() + i * SlotSize, SlotSize};
            Headers[i] = {};
            Headers[i].msg_hdr.msg_name = &Sources[i];
            Headers[i].msg_hdr.msg_namelen = sizeof(Sources[i]);
            Headers[i].msg_hdr.msg_iov = &Parts[i];
            Headers[i].msg_hdr.msg_iovlen = 1;
        }
        const int Got = recvmmsg(Socket, Headers, BatchSize, MSG_DONTWAIT, nullptr);
        if (Got < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return true;
            if (PassingError(errno))
                continue;
            qCWarning(lcUdpPort) << "receiving stopped:" << std::strerror(errno);
            Stop.store(true, std::memory_order_relaxed);
            return false;
        }
        Batch.clear();
        Batch.reserve(static_cast<std::size_t>(Got));
        for (int i = 0; i < Got; ++i) {
            TDatagram d;
            d.Payload = QByteArray(static_cast<const char*>(Parts[i].iov_base),
                                   static_cast<qsizetype>(Headers[i].msg_len));
            d.Source = ntohl(Sources[i].sin_addr.s_addr);
            d.SourcePort = ntohs(Sources[i].sin_port);
            Batch.push_back(std::move(d));
        }
        if (Got > 0)
            Sink(Batch);
        if (static_cast<unsigned>(Got) < BatchSize)
            return true;
    }
}

TReader::TReader(qintptr Socket, TSink Sink) : FImpl(std::make_unique<TImpl>()) {
    FImpl->Socket = static_cast<int>(Socket);
    FImpl->Sink = std::move(Sink);
    FImpl->Wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (FImpl->Wake < 0)
        throw ECommunicationError(QString::fromLocal8Bit(std::strerror(errno)));
    FImpl->Thread = std::thread([Impl = FImpl.get()] { Impl->Run(); });
}

void TReader::DrainNow() {
    const std::unique_lock<std::mutex> Hold(FImpl->Reading, std::try_to_lock);
    if (Hold.owns_lock())
        FImpl->Drain();
}

TReader::~TReader() {
    FImpl->Stop.store(true, std::memory_order_relaxed);
    const std::uint64_t One = 1;
    while (write(FImpl->Wake, &One, sizeof One) < 0 && errno == EINTR) {
    }
    FImpl->Thread.join();
    close(FImpl->Wake);
}

} // namespace UdpPortNative
