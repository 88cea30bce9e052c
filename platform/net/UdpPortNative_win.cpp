#include "platform/net/UdpPortNative.h"

#include "platform/base/Errors.h"
#include "platform/base/WindowsError_win.h"

// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
// clang-format on

#include <QLoggingCategory>
#include <atomic>
#include <mutex>
#include <thread>

// Winsock has no call that reads several datagrams at once: the reader takes
// them one WSARecvFrom each, as fast as they come. The socket keeps the options
// Qt gave it at bind time; for a shared local port that is SO_REUSEADDR, which on
// Windows lets every endpoint on the machine bind the port and hear its broadcasts.

Q_DECLARE_LOGGING_CATEGORY(lcUdpPort)

namespace UdpPortNative {

namespace {
// Thousands of answers to one broadcast arrive within milliseconds.
constexpr int LargestReceiveBuffer = 4 * 1024 * 1024;
// Large enough for any IPv4 datagram.
constexpr DWORD LargestDatagram = 65536;
// Datagrams handed on together.
constexpr std::size_t BatchSize = 64;
} // namespace

qintptr TakeSocket(qintptr Descriptor, QString& Reason) {
    WSAPROTOCOL_INFOW Info{};
    if (WSADuplicateSocketW(SOCKET(Descriptor), GetCurrentProcessId(), &Info) != 0) {
        Reason = WindowsErrorText(DWORD(WSAGetLastError()));
        return NoSocket;
    }
    const SOCKET Own = WSASocketW(FROM_PROTOCOL_INFO, FROM_PROTOCOL_INFO, FROM_PROTOCOL_INFO, &Info,
                                  0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (Own == INVALID_SOCKET) {
        Reason = WindowsErrorText(DWORD(WSAGetLastError()));
        return NoSocket;
    }
    return qintptr(Own);
}

void CloseSocket(qintptr Socket) {
    if (Socket != NoSocket)
        closesocket(SOCKET(Socket));
}

void PrepareSocket(qintptr Socket, int ReceiveBuffer) {
    const BOOL On = TRUE;
    const int Wanted = ReceiveBuffer > 0 ? ReceiveBuffer : LargestReceiveBuffer;
    setsockopt(SOCKET(Socket), SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&On),
               sizeof On);
    setsockopt(SOCKET(Socket), SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&Wanted),
               sizeof Wanted);
}

QString SendTo(qintptr Socket, const QByteArray& Bytes, quint32 Address, quint16 Port) {
    sockaddr_in To{};
    To.sin_family = AF_INET;
    To.sin_port = htons(Port);
    To.sin_addr.s_addr = htonl(Address);
    const int Sent = sendto(SOCKET(Socket), Bytes.constData(), int(Bytes.size()), 0,
                            reinterpret_cast<const sockaddr*>(&To), sizeof To);
    if (Sent != SOCKET_ERROR)
        return {};
    return WindowsErrorText(DWORD(WSAGetLastError()));
}

int ReceiveBufferSize(qintptr Socket) {
    int Size = 0;
    int Length = sizeof Size;
    if (getsockopt(SOCKET(Socket), SOL_SOCKET, SO_RCVBUF, reinterpret_cast<char*>(&Size),
                   &Length) != 0)
        return 0;
    return Size;
}

struct TReader::TImpl {
    SOCKET Socket = INVALID_SOCKET;
    // Signalled by the socket when datagrams wait, and by the owner to stop.
    WSAEVENT Readable = WSA_INVALID_EVENT;
    WSAEVENT Stopping = WSA_INVALID_EVENT;
    std::atomic<bool> Stop{false};
    TSink Sink;
    std::thread Thread;
    std::vector<TDatagram> Batch;
    std::unique_ptr<char[]> Buffer{new char[LargestDatagram]};
    // Held by whichever thread reads: batches reach Sink in arrival order.
    std::mutex Reading;

    void Run();
    // Reads until the socket is empty; false when reading should end.
    bool Drain();
};

void TReader::TImpl::Run() {
    WSAEVENT Events[2] = {Stopping, Readable};
    for (;;) {
        const DWORD Woken = WSAWaitForMultipleEvents(2, Events, FALSE, WSA_INFINITE, FALSE);
        if (Woken == WSA_WAIT_FAILED) {
            qCWarning(lcUdpPort).noquote() << "receiving stopped:"
                                           << WindowsErrorText(DWORD(WSAGetLastError()));
            return;
        }
        if (Woken == WSA_WAIT_EVENT_0 || Stop.load(std::memory_order_relaxed))
            return;
        WSANETWORKEVENTS Happened{};
        WSAEnumNetworkEvents(Socket, Readable, &Happened); // also resets Readable
        const std::lock_guard<std::mutex> Hold(Reading);
        if (!Drain())
            return;
    }
}

bool TReader::TImpl::Drain() {
    Batch.clear();
    for (;;) {
        if (Stop.load(std::memory_order_relaxed))
            return false;
        WSABUF Part{LargestDatagram, Buffer.get()};
        sockaddr_in From{};
        int FromLength = sizeof From;
        DWORD Got = 0;
        DWORD Flags = 0;
        if (WSARecvFrom(Socket, &Part, 1, &Got, &Flags, reinterpret_cast<sockaddr*>(&From),
                        &FromLength, nullptr, nullptr) == SOCKET_ERROR) {
            const int Error = WSAGetLastError();
            if (Error == WSAEWOULDBLOCK)
                break;
            // What an earlier send or the network reported; the next read goes on.
            if (Error == WSAECONNRESET || Error == WSAENETRESET || Error == WSAEINTR)
                continue;
            qCWarning(lcUdpPort).noquote() << "receiving stopped:" << WindowsErrorText(DWORD(Error));
            Stop.store(true, std::memory_order_relaxed);
            return false;
        }
        TDatagram d;
        d.Payload = QByteArray(Buffer.get(), qsizetype(Got));
        d.Source = ntohl(From.sin_addr.s_addr);
        d.SourcePort = ntohs(From.sin_port);
        Batch.push_back(std::move(d));
        if (Batch.size() >= BatchSize) {
            Sink(Batch);
            Batch.clear();
        }
    }
    if (!Batch.empty())
        Sink(Batch);
    return true;
}

TReader::TReader(qintptr Socket, TSink Sink) : FImpl(std::make_unique<TImpl>()) {
    FImpl->Socket = SOCKET(Socket);
    FImpl->Sink = std::move(Sink);
    FImpl->Readable = WSACreateEvent();
    FImpl->Stopping = WSACreateEvent();
    // Also makes the socket non-blocking, so a drain ends on an empty socket.
    if (FImpl->Readable == WSA_INVALID_EVENT || FImpl->Stopping == WSA_INVALID_EVENT ||
        WSAEventSelect(FImpl->Socket, FImpl->Readable, FD_READ) != 0) {
        const QString Reason = WindowsErrorText(DWORD(WSAGetLastError()));
        if (FImpl->Readable != WSA_INVALID_EVENT)
            WSACloseEvent(FImpl->Readable);
        if (FImpl->Stopping != WSA_INVALID_EVENT)
            WSACloseEvent(FImpl->Stopping);
        throw ECommunicationError(Reason);
    }
    FImpl->Thread = std::thread([Impl = FImpl.get()] { Impl->Run(); });
}

void TReader::DrainNow() {
    const std::unique_lock<std::mutex> Hold(FImpl->Reading, std::try_to_lock);
    if (Hold.owns_lock())
        FImpl->Drain();
}

TReader::~TReader() {
    FImpl->Stop.store(true, std::memory_order_relaxed);
    WSASetEvent(FImpl->Stopping);
    FImpl->Thread.join();
    WSAEventSelect(FImpl->Socket, nullptr, 0);
    WSACloseEvent(FImpl->Readable);
    WSACloseEvent(FImpl->Stopping);
}

} // namespace UdpPortNative
