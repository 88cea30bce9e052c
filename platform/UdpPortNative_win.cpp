#include "UdpPortNative.h"

#include "WindowsError_win.h"

// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
// clang-format on

// Winsock has no call that reads several datagrams at once: Qt reads them, one per
// call, in the same slices. The socket keeps the options Qt gave it at bind time;
// for a shared local port that is SO_REUSEADDR, which on Windows lets every
// endpoint on the machine bind the port and hear its broadcasts.

namespace UdpPortNative {

namespace {
// Thousands of answers to one broadcast arrive within milliseconds.
constexpr int WantedReceiveBuffer = 4 * 1024 * 1024;
} // namespace

void PrepareSocket(qintptr Descriptor) {
    const SOCKET Socket = SOCKET(Descriptor);
    const BOOL On = TRUE;
    setsockopt(Socket, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&On), sizeof On);
    setsockopt(Socket, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&WantedReceiveBuffer),
               sizeof WantedReceiveBuffer);
}

QString SendTo(qintptr Descriptor, const QByteArray& Bytes, const QHostAddress& Address,
               quint16 Port) {
    sockaddr_in To{};
    To.sin_family = AF_INET;
    To.sin_port = htons(Port);
    To.sin_addr.s_addr = htonl(Address.toIPv4Address());
    const int Sent = sendto(SOCKET(Descriptor), Bytes.constData(), int(Bytes.size()), 0,
                            reinterpret_cast<const sockaddr*>(&To), sizeof To);
    if (Sent != SOCKET_ERROR)
        return {};
    return WindowsErrorText(DWORD(WSAGetLastError()));
}

bool ReceiveBatch(qintptr, std::deque<TDatagram>&, int) {
    return false;
}

int ReceiveBufferSize(qintptr Descriptor) {
    int Size = 0;
    int Length = sizeof Size;
    if (getsockopt(SOCKET(Descriptor), SOL_SOCKET, SO_RCVBUF, reinterpret_cast<char*>(&Size),
                   &Length) != 0)
        return 0;
    return Size;
}

} // namespace UdpPortNative
