#include "platform/host/LocalAddress.h"

#include "platform/base/Errors.h"

#include <QHash>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <sys/socket.h>
#include <unistd.h>

// Adapters, their order, their link state and their addresses all come from the
// kernel's tables over one netlink socket (which sends nothing on any network): a
// dump of the links, then one of the addresses. The address flags say whether an
// address is preferred (tentative while duplicate detection runs, deprecated once
// its preferred lifetime is over or when set so by hand); getifaddrs does not pass
// them on. One socket and two dumps is the least that lists adapters without an
// address too; each query still asks the kernel afresh.

namespace {

[[noreturn]] void RaiseOSError(const char* What) {
    const int Code = errno;
    throw EOSError(QStringLiteral("The network adapters could not be listed (%1): %2")
                       .arg(QLatin1String(What), qt_error_string(Code)));
}

class TNetlinkSocket {
public:
    TNetlinkSocket() : FFd(socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE)) {
        if (FFd < 0)
            RaiseOSError("socket");
    }
    ~TNetlinkSocket() { close(FFd); }
    TNetlinkSocket(const TNetlinkSocket&) = delete;
    TNetlinkSocket& operator=(const TNetlinkSocket&) = delete;
    int Fd() const { return FFd; }

private:
    int FFd;
};

// NLMSG_OK, without its comparison of a signed length with an unsigned one.
bool MessageFits(const nlmsghdr* Header, int Length) {
    return Length >= int(sizeof(nlmsghdr)) && Header->nlmsg_len >= sizeof(nlmsghdr) &&
           Header->nlmsg_len <= unsigned(Length);
}

// Sends a dump request of Type and hands each answering message of that kind,
// of at least MinPayload bytes, to Take, until the kernel says it is done.
template <typename TTake>
void Dump(const TNetlinkSocket& Socket, quint16 Type, quint16 AnswerType, quint32 Sequence,
          std::size_t MinPayload, const char* What, TTake&& Take) {
    struct {
        nlmsghdr Header;
        union {
            ifinfomsg Link;
            ifaddrmsg Address;
        };
    } Request{};
    Request.Header.nlmsg_len = NLMSG_LENGTH(Type == RTM_GETLINK ? sizeof(ifinfomsg)
                                                                : sizeof(ifaddrmsg));
    Request.Header.nlmsg_type = Type;
    Request.Header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    Request.Header.nlmsg_seq = Sequence;
    // AF_UNSPEC: every family, in the first byte of either message.
    sockaddr_nl Kernel{};
    Kernel.nl_family = AF_NETLINK;
    if (sendto(Socket.Fd(), &Request, Request.Header.nlmsg_len, 0,
               reinterpret_cast<sockaddr*>(&Kernel), sizeof Kernel) < 0)
        RaiseOSError("sendto");

    alignas(nlmsghdr) static thread_local char Buffer[64 * 1024];
    for (;;) {
        const ssize_t Received = recv(Socket.Fd(), Buffer, sizeof Buffer, MSG_TRUNC);
        if (Received < 0) {
            if (errno == EINTR)
                continue;
            RaiseOSError("recv");
        }
        if (size_t(Received) > sizeof Buffer) {
            errno = EMSGSIZE;
            RaiseOSError("recv");
        }
        int Length = int(Received);
        for (auto* Header = reinterpret_cast<nlmsghdr*>(Buffer); MessageFits(Header, Length);
             Header = NLMSG_NEXT(Header, Length)) {
            if (Header->nlmsg_seq != Sequence)
                continue;
            if (Header->nlmsg_type == NLMSG_DONE)
                return;
            if (Header->nlmsg_type == NLMSG_ERROR) {
                const auto* Error = static_cast<const nlmsgerr*>(NLMSG_DATA(Header));
                errno = Header->nlmsg_len >= NLMSG_LENGTH(sizeof(nlmsgerr)) ? -Error->error : EIO;
                RaiseOSError(What);
            }
            if (Header->nlmsg_type == AnswerType && Header->nlmsg_len >= NLMSG_LENGTH(MinPayload))
                Take(Header);
        }
    }
}

QHostAddress AddressOf(int Family, const char* Data, int Size) {
    if (Family == AF_INET && Size >= 4) {
        quint32 Value;
        memcpy(&Value, Data, 4);
        return QHostAddress(ntohl(Value));
    }
    if (Family == AF_INET6 && Size >= 16)
        return QHostAddress(reinterpret_cast<const quint8*>(Data));
    return {};
}

QHostAddress Netmask(int Family, int PrefixLength) {
    if (Family == AF_INET)
        return QHostAddress(PrefixLength <= 0 ? 0u : ~0u << (32 - std::min(PrefixLength, 32)));
    quint8 Bytes[16] = {};
    for (int Bit = 0; Bit < std::min(PrefixLength, 128); ++Bit)
        Bytes[Bit / 8] |= quint8(0x80 >> (Bit % 8));
    return QHostAddress(Bytes);
}

} // namespace

QList<TLocalAdapter> QueryLocalAdapters() {
    TNetlinkSocket Socket;
    QList<TLocalAdapter> Adapters;
    QHash<int, qsizetype> ByIndex; // interface index to its place in Adapters

    Dump(Socket, RTM_GETLINK, RTM_NEWLINK, 1, sizeof(ifinfomsg), "RTM_GETLINK",
         [&](const nlmsghdr* Header) {
             const auto* Link = static_cast<const ifinfomsg*>(NLMSG_DATA(Header));
             TLocalAdapter Adapter;
             int AttributesLength = int(IFLA_PAYLOAD(Header));
             for (auto* Attribute = IFLA_RTA(Link); RTA_OK(Attribute, AttributesLength);
                  Attribute = RTA_NEXT(Attribute, AttributesLength))
                 if (Attribute->rta_type == IFLA_IFNAME)
                     Adapter.Name = QString::fromLocal8Bit(
                         static_cast<const char*>(RTA_DATA(Attribute)),
                         qstrnlen(static_cast<const char*>(RTA_DATA(Attribute)),
                                  RTA_PAYLOAD(Attribute)));
             Adapter.Loopback = (Link->ifi_flags & IFF_LOOPBACK) || Link->ifi_type == ARPHRD_LOOPBACK;
             // Administratively up is not enough: an adapter without a link has no usable address.
             Adapter.Up = (Link->ifi_flags & IFF_UP) && (Link->ifi_flags & IFF_RUNNING);
             // Linux has no receive-only adapters.
             ByIndex.insert(Link->ifi_index, Adapters.size());
             Adapters.append(Adapter);
         });
    // Every network namespace has at least its loopback interface, so an empty list
    // means the enumeration itself failed.
    if (Adapters.isEmpty())
        throw EOSError(QStringLiteral("The network adapters could not be listed"));

    constexpr quint32 NotPreferred =
        IFA_F_TENTATIVE | IFA_F_OPTIMISTIC | IFA_F_DADFAILED | IFA_F_DEPRECATED;
    Dump(Socket, RTM_GETADDR, RTM_NEWADDR, 2, sizeof(ifaddrmsg), "RTM_GETADDR",
         [&](const nlmsghdr* Header) {
             const auto* Message = static_cast<const ifaddrmsg*>(NLMSG_DATA(Header));
             const auto Found = ByIndex.constFind(int(Message->ifa_index));
             // An adapter that came between the two dumps is left for the next query.
             if (Found == ByIndex.cend())
                 return;
             quint32 AddressFlags = Message->ifa_flags;
             QHostAddress Local, Address;
             bool PreferredLifetimeOver = false;
             int AttributesLength = int(IFA_PAYLOAD(Header));
             for (auto* Attribute = IFA_RTA(Message); RTA_OK(Attribute, AttributesLength);
                  Attribute = RTA_NEXT(Attribute, AttributesLength)) {
                 const char* Data = static_cast<const char*>(RTA_DATA(Attribute));
                 const int Size = int(RTA_PAYLOAD(Attribute));
                 switch (Attribute->rta_type) {
                 case IFA_LOCAL:
                     Local = AddressOf(Message->ifa_family, Data, Size);
                     break;
                 case IFA_ADDRESS:
                     Address = AddressOf(Message->ifa_family, Data, Size);
                     break;
                 case IFA_FLAGS: // the full 32 bits, where ifa_flags holds only 8
                     if (Size >= int(sizeof(quint32)))
                         memcpy(&AddressFlags, Data, sizeof(quint32));
                     break;
                 case IFA_CACHEINFO:
                     if (Size >= int(sizeof(ifa_cacheinfo))) {
                         ifa_cacheinfo Info;
                         memcpy(&Info, Data, sizeof Info);
                         PreferredLifetimeOver = Info.ifa_prefered == 0;
                     }
                     break;
                 default:
                     break;
                 }
             }
             // On a point-to-point link IFA_ADDRESS is the peer's; the own one is IFA_LOCAL.
             QHostAddress Own = Local.isNull() ? Address : Local;
             if (Own.isNull())
                 return;
             // As the system names them elsewhere: a link-local IPv6 address with its adapter.
             if (Own.protocol() == QAbstractSocket::IPv6Protocol && Own.isLinkLocal())
                 Own.setScopeId(Adapters[*Found].Name);
             const bool Preferred = (AddressFlags & NotPreferred) == 0 && !PreferredLifetimeOver;
             Adapters[*Found].Addresses.append(
                 {Own, Netmask(Message->ifa_family, Message->ifa_prefixlen), Preferred});
         });
    return Adapters;
}
