/*
 * Looks up the adapter's IPv4 interface index by name and sets IP_UNICAST_IF on the socket to it,
 * so that sends leave through that adapter.
 */
#include "platform/net/InterfaceBinding.h"

#include "platform/base/Errors.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>

#include <vector>

#ifndef IP_UNICAST_IF
// Defined here for SDK headers that don't declare the option.
#define IP_UNICAST_IF 31
#endif

namespace {

// The adapter's interface index, by its friendly name ("Ethernet") or its
// adapter name; 0 when there is none.
ULONG InterfaceIndex(const QString& Interface) {
    ULONG Size = 16 * 1024;
    std::vector<unsigned char> Buffer;
    ULONG Result = ERROR_BUFFER_OVERFLOW;
    // When the buffer is too small, GetAdaptersAddresses sets Size to what it needs. The loop
    // grows the buffer to that and tries again, at most three calls in all, and any other result
    // ends it.
    for (int Attempt = 0; Attempt < 3 && Result == ERROR_BUFFER_OVERFLOW; ++Attempt) {
        Buffer.resize(Size);
        Result = GetAdaptersAddresses(AF_INET, GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST |
                                                   GAA_FLAG_SKIP_DNS_SERVER,
                                      nullptr,
                                      reinterpret_cast<IP_ADAPTER_ADDRESSES*>(Buffer.data()), &Size);
    }
    if (Result != NO_ERROR)
        return 0;
    // The first adapter matching either name gives its index. No match gives 0, which
    // BindToInterface reports as an unknown adapter.
    for (auto* Adapter = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(Buffer.data()); Adapter;
         Adapter = Adapter->Next) {
        if (QString::fromWCharArray(Adapter->FriendlyName) == Interface ||
            QString::fromLatin1(Adapter->AdapterName) == Interface)
            return Adapter->IfIndex;
    }
    return 0;
}

} // namespace

void BindToInterface(qintptr Descriptor, const QString& Interface) {
    const ULONG Index = InterfaceIndex(Interface);
    if (Index == 0)
        throw ECommunicationError(QStringLiteral("No network adapter named %1").arg(Interface));
    // The index in network byte order, as the option wants it for IPv4.
    const DWORD Value = htonl(Index);
    if (setsockopt(SOCKET(Descriptor), IPPROTO_IP, IP_UNICAST_IF,
                   reinterpret_cast<const char*>(&Value), sizeof Value) != 0)
        throw ECommunicationError(QStringLiteral("Cannot send through interface %1 (error %2)")
                                      .arg(Interface)
                                      .arg(WSAGetLastError()));
}
