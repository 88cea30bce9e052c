// Binds a UDP socket to 127.0.0.1:PORT, says "bound" and holds the socket for
// SECONDS; sends nothing. The wine lab test asks where such a socket shows up.
#include <winsock2.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: udp_bind_probe PORT SECONDS\n");
        return 2;
    }
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) {
        std::fprintf(stderr, "udp_bind_probe: WSAStartup failed\n");
        return 1;
    }
    const SOCKET probe = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<u_short>(std::atoi(argv[1])));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (probe == INVALID_SOCKET
        || bind(probe, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        std::fprintf(stderr, "udp_bind_probe: bind failed (%d)\n", WSAGetLastError());
        return 1;
    }
    std::printf("bound\n");
    std::fflush(stdout);
    Sleep(static_cast<DWORD>(std::atoi(argv[2])) * 1000);
    closesocket(probe);
    WSACleanup();
    return 0;
}
