#include "platform/host/LocalAddress.h"

#include "platform/base/Errors.h"
#include "platform/base/WindowsError_win.h"

// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <iphlpapi.h>
// clang-format on

#include <memory>

// The adapters come from GetAdaptersAddresses, over both address families, in the
// system's order; it tells loopback and receive-only adapters apart and says which
// addresses are preferred. Where the system lacks that call it is looked up at run
// time, and GetAdaptersInfo (IPv4 only, no address states) takes its place.

namespace {

using TGetAdaptersAddresses = ULONG(WINAPI*)(ULONG, ULONG, PVOID, PIP_ADAPTER_ADDRESSES, PULONG);

[[noreturn]] void RaiseOSError(const char* What, DWORD Code) {
    throw EOSError(QStringLiteral("The network adapters could not be listed (%1): %2")
                       .arg(QLatin1String(What), WindowsErrorText(Code)));
}

// Calls Query with a buffer, growing it while the system asks for more.
template <typename TQuery> std::unique_ptr<char[]> QueryBuffer(const char* What, TQuery Query) {
    ULONG Size = 16 * 1024;
    for (int Attempt = 0; Attempt < 5; ++Attempt) {
        auto Buffer = std::make_unique<char[]>(Size);
        const ULONG Result = Query(Buffer.get(), &Size);
        if (Result == ERROR_SUCCESS)
            return Buffer;
        if (Result == ERROR_NO_DATA)
            return nullptr;
        if (Result != ERROR_BUFFER_OVERFLOW)
            RaiseOSError(What, Result);
    }
    RaiseOSError(What, ERROR_BUFFER_OVERFLOW);
}

// The mask of an on-link prefix: OnLinkPrefixLength exists from Vista on, as does
// the call that fills it.
QHostAddress Netmask(int Family, int PrefixLength) {
    if (Family != AF_INET)
        return QHostAddress();
    const quint32 Bits = PrefixLength <= 0   ? 0u
                         : PrefixLength >= 32 ? 0xFFFFFFFFu
                                              : ~((1u << (32 - PrefixLength)) - 1);
    return QHostAddress(Bits);
}

TGetAdaptersAddresses ResolveGetAdaptersAddresses() {
    HMODULE Library = GetModuleHandleW(L"iphlpapi.dll");
    if (!Library)
        return nullptr;
    return reinterpret_cast<TGetAdaptersAddresses>(
        reinterpret_cast<void*>(GetProcAddress(Library, "GetAdaptersAddresses")));
}

QList<TLocalAdapter> AdaptersFromAddresses(TGetAdaptersAddresses Call) {
    constexpr ULONG Flags =
        GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
    const auto Buffer = QueryBuffer("GetAdaptersAddresses", [Call](char* Data, ULONG* Size) {
        return Call(AF_UNSPEC, Flags, nullptr, reinterpret_cast<PIP_ADAPTER_ADDRESSES>(Data), Size);
    });
    QList<TLocalAdapter> Adapters;
    for (auto* Found = reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(Buffer.get()); Found;
         Found = Found->Next) {
        TLocalAdapter Adapter;
        Adapter.Name = QString::fromWCharArray(Found->FriendlyName ? Found->FriendlyName : L"");
        Adapter.Loopback = Found->IfType == IF_TYPE_SOFTWARE_LOOPBACK;
        Adapter.Up = Found->OperStatus == IfOperStatusUp;
        Adapter.ReceiveOnly = (Found->Flags & IP_ADAPTER_RECEIVE_ONLY) != 0;
        for (auto* Unicast = Found->FirstUnicastAddress; Unicast; Unicast = Unicast->Next) {
            const sockaddr* Address = Unicast->Address.lpSockaddr;
            if (!Address)
                continue;
            TLocalUnicastAddress Entry;
            Entry.Address = QHostAddress(Address);
            Entry.Netmask = Netmask(Address->sa_family, Unicast->OnLinkPrefixLength);
            Entry.Preferred = Unicast->DadState == IpDadStatePreferred;
            Adapter.Addresses.append(Entry);
        }
        Adapters.append(Adapter);
    }
    return Adapters;
}

QList<TLocalAdapter> AdaptersFromInfo() {
    const auto Buffer = QueryBuffer("GetAdaptersInfo", [](char* Data, ULONG* Size) {
        return GetAdaptersInfo(reinterpret_cast<PIP_ADAPTER_INFO>(Data), Size);
    });
    QList<TLocalAdapter> Adapters;
    for (auto* Found = reinterpret_cast<const IP_ADAPTER_INFO*>(Buffer.get()); Found;
         Found = Found->Next) {
        TLocalAdapter Adapter;
        Adapter.Name = QString::fromLocal8Bit(Found->Description);
        Adapter.Loopback = Found->Type == MIB_IF_TYPE_LOOPBACK;
        // This list knows no link or address states: an address it shows is in use.
        for (auto* Entry = &Found->IpAddressList; Entry; Entry = Entry->Next) {
            const QHostAddress Address(QString::fromLatin1(Entry->IpAddress.String));
            // A disconnected adapter shows 0.0.0.0.
            if (Address.protocol() == QAbstractSocket::IPv4Protocol && Address.toIPv4Address())
                Adapter.Addresses.append(
                    {Address, QHostAddress(QString::fromLatin1(Entry->IpMask.String)), true});
        }
        Adapters.append(Adapter);
    }
    return Adapters;
}

} // namespace

QList<TLocalAdapter> QueryLocalAdapters() {
    if (const TGetAdaptersAddresses Call = ResolveGetAdaptersAddresses())
        return AdaptersFromAddresses(Call);
    return AdaptersFromInfo();
}
