#include "platform/net/UdpPortNative_p.h"

#include "platform/base/Errors.h"
#include "platform/base/WindowsError_win.h"
#include "platform/net/NetLogging.h"

// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
// clang-format on

// Winsock has no call that reads several datagrams at once: the reader takes
// them one WSARecvFrom each, as fast as they come. The socket keeps the options
// Qt gave it at bind time; for a shared local port that is SO_REUSEADDR, which on
// Windows lets every endpoint on the machine bind the port and hear its broadcasts.

namespace UdpPortNative {

namespace {
// Thousands of answers to one broadcast arrive within milliseconds.
constexpr int LargestReceiveBuffer = 4 * 1024 * 1024;
// Large enough for any IPv4 datagram.
constexpr DWORD LargestDatagram = 65536;

// Waits on two events, one the socket signals when datagrams wait and one the
// owner signals to stop.
class TEventReader final : public TSocketReader {
public:
    explicit TEventReader(qintptr Socket) : FSocket(SOCKET(Socket)) {
        FReadable = WSACreateEvent();
        FStopping = WSACreateEvent();
        // Also makes the socket non-blocking, so a drain ends on an empty socket.
        if (FReadable == WSA_INVALID_EVENT || FStopping == WSA_INVALID_EVENT ||
            WSAEventSelect(FSocket, FReadable, FD_READ) != 0) {
            const QString Reason = WindowsErrorText(DWORD(WSAGetLastError()));
            if (FReadable != WSA_INVALID_EVENT)
                WSACloseEvent(FReadable);
            if (FStopping != WSA_INVALID_EVENT)
                WSACloseEvent(FStopping);
            throw ECommunicationError(Reason);
        }
    }
    ~TEventReader() override {
        WSAEventSelect(FSocket, nullptr, 0);
        WSACloseEvent(FReadable);
        WSACloseEvent(FStopping);
    }

    TWake Wait() override {
        WSAEVENT Events[2] = {FStopping, FReadable};
        const DWORD Woken = WSAWaitForMultipleEvents(2, Events, FALSE, WSA_INFINITE, FALSE);
        if (Woken == WSA_WAIT_FAILED) {
            qCWarning(lcUdpPort).noquote()
                << "receiving stopped:" << WindowsErrorText(DWORD(WSAGetLastError()));
            return TWake::Failed;
        }
        if (Woken == WSA_WAIT_EVENT_0)
            return TWake::Stopping;
        WSANETWORKEVENTS Happened{};
        WSAEnumNetworkEvents(FSocket, FReadable, &Happened); // also resets FReadable
        return TWake::Readable;
    }

    void Wake() override { WSASetEvent(FStopping); }

    TRead Read(std::vector<TDatagram>& Batch, QString& Reason) override {
        while (Batch.size() < BatchSize) {
            WSABUF Part{LargestDatagram, FBuffer.get()};
            sockaddr_in From{};
            int FromLength = sizeof From;
            DWORD Got = 0;
            DWORD Flags = 0;
            if (WSARecvFrom(FSocket, &Part, 1, &Got, &Flags, reinterpret_cast<sockaddr*>(&From),
                            &FromLength, nullptr, nullptr) == SOCKET_ERROR) {
                const int Error = WSAGetLastError();
                if (Error == WSAEWOULDBLOCK)
                    return TRead::Empty;
                // What an earlier send or the network reported; the next read goes on.
                if (Error == WSAECONNRESET || Error == WSAENETRESET || Error == WSAEINTR)
                    return TRead::More;
                Reason = WindowsErrorText(DWORD(Error));
                return TRead::Failed;
            }
            TDatagram d;
            d.Payload = QByteArray(FBuffer.get(), qsizetype(Got));
            d.Source = ntohl(From.sin_addr.s_addr);
            d.SourcePort = ntohs(From.sin_port);
            Batch.push_back(std::move(d));
        }
        return TRead::More;
    }

private:
    SOCKET FSocket = INVALID_SOCKET;
    WSAEVENT FReadable = WSA_INVALID_EVENT;
    WSAEVENT FStopping = WSA_INVALID_EVENT;
    std::unique_ptr<char[]> FBuffer{new char[LargestDatagram]};
};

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

std::unique_ptr<TSocketReader> MakeSocketReader(qintptr Socket) {
    return std::make_unique<TEventReader>(Socket);
}

} // namespace UdpPortNative
