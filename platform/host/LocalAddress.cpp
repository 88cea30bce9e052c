/*
 * Filters the adapter records by one rule, IsUsableAdapter. Both the usable-adapter list and the
 * chosen address go through that rule, so they can't disagree about which adapter counts.
 */
#include "platform/host/LocalAddress.h"

QList<TLocalUnicastAddress> PreferredIPv4Addresses(const TLocalAdapter& Adapter) {
    QList<TLocalUnicastAddress> Result;
    for (const TLocalUnicastAddress& Entry : Adapter.Addresses)
        if (Entry.Preferred && Entry.Address.protocol() == QAbstractSocket::IPv4Protocol)
            Result.append(Entry);
    return Result;
}

bool IsUsableAdapter(const TLocalAdapter& Adapter) {
    return Adapter.Up && !Adapter.Loopback && !Adapter.ReceiveOnly &&
           !PreferredIPv4Addresses(Adapter).isEmpty();
}

QList<TLocalAdapter> UsableAdapters(const QList<TLocalAdapter>& Adapters) {
    QList<TLocalAdapter> Result;
    for (const TLocalAdapter& Adapter : Adapters)
        if (IsUsableAdapter(Adapter))
            Result.append(Adapter);
    return Result;
}

QString PickLocalIPv4Address(const QList<TLocalAdapter>& Adapters) {
    for (const TLocalAdapter& Adapter : Adapters)
        if (IsUsableAdapter(Adapter))
            return PreferredIPv4Addresses(Adapter).first().Address.toString();
    return QString();
}
