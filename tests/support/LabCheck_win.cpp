#include "LabCheck.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>

#include <cstdlib>
#include <vector>

namespace lab {

namespace {

// Narrows a wide adapter name to ASCII: each character at or above 128 becomes '?', and a null
// pointer gives an empty string.
std::string Name(const wchar_t* Text) {
    std::string Result;
    for (; Text && *Text; ++Text)
        Result += *Text < 128 ? char(*Text) : '?';
    return Result;
}

// Windows programs under wine see the adapters of the network namespace their
// wine server runs in. The lab gives them a server of its own; one started
// outside would show the machine's adapters, so anything but the lab's LAN and
// loopback means this is not the lab.
std::string ListAdapters(std::vector<TInterfaceAddress>& Addresses) {
    // The first try uses 16 KiB. On ERROR_BUFFER_OVERFLOW the call writes the size it needs into
    // Size, so the next pass resizes to that. After three overflows the status falls through to
    // the error return.
    ULONG Size = 16 * 1024;
    std::vector<unsigned char> Buffer;
    ULONG Status = ERROR_BUFFER_OVERFLOW;
    for (int Attempt = 0; Attempt < 3 && Status == ERROR_BUFFER_OVERFLOW; ++Attempt) {
        Buffer.resize(Size);
        Status = GetAdaptersAddresses(
            AF_INET, GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER,
            nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(Buffer.data()), &Size);
    }
    // ERROR_NO_DATA means no adapter holds an IPv4 address; that is an empty list, not a problem.
    if (Status == ERROR_NO_DATA)
        return {};
    if (Status != NO_ERROR)
        return "cannot list the network adapters (error " + std::to_string(Status) + ")";
    for (auto* Adapter = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(Buffer.data()); Adapter;
         Adapter = Adapter->Next) {
        for (auto* Unicast = Adapter->FirstUnicastAddress; Unicast; Unicast = Unicast->Next) {
            const sockaddr* Address = Unicast->Address.lpSockaddr;
            if (Address == nullptr || Address->sa_family != AF_INET)
                continue;
            TInterfaceAddress Entry;
            Entry.Name = Name(Adapter->FriendlyName);
            Entry.Address = ntohl(reinterpret_cast<const sockaddr_in*>(Address)->sin_addr.s_addr);
            const unsigned Prefix = Unicast->OnLinkPrefixLength;
            Entry.Mask = Prefix == 0 ? 0 : Prefix >= 32 ? 0xffffffffu : ~0u << (32 - Prefix);
            Entry.Broadcast = Entry.Address | ~Entry.Mask;
            Addresses.push_back(Entry);
        }
    }
    return {};
}

std::string Dotted(std::uint32_t Address) {
    return std::to_string(Address >> 24) + '.' + std::to_string((Address >> 16) & 255) + '.' +
           std::to_string((Address >> 8) & 255) + '.' + std::to_string(Address & 255);
}

} // namespace

TLabCheck CheckLab() {
    TLabCheck Result;
    if (std::getenv("LANFINDER_NETLAB") == nullptr) {
        Result.Problem = "not started by scripts/netlab; run it through scripts/netlab";
        return Result;
    }
    std::vector<TInterfaceAddress> Addresses;
    Result.Problem = ListAdapters(Addresses);
    if (!Result.Problem.empty())
        return Result;
    // Host byte order, like Entry.Address after ntohl, so the two compare directly.
    const std::uint32_t Lab = ParseDotted(Address);
    for (const TInterfaceAddress& a : Addresses) {
        if (a.Address != Lab && (a.Address >> 24) != 127) {
            Result.Problem = "the adapter " + a.Name + " holds " + Dotted(a.Address) +
                             ", which is not the lab's: the wine server runs outside the lab";
            return Result;
        }
    }
    if (const auto Name = FindLabInterface(Addresses)) {
        Result.Inside = true;
        Result.Interface = *Name;
    } else {
        Result.Problem = std::string("no adapter holds ") + Address + "/24 with broadcast " +
                         Broadcast + ": this is not the lab; run it through scripts/netlab";
    }
    return Result;
}

} // namespace lab
