#pragma once
// The machine's usable network adapters with their IPv4 addresses and subnet
// masks. Adapter 0 is the first usable adapter in the system's order, by the same
// rule that picks the local address (LocalAddress.h).

#include "platform/host/LocalAddress.h"

#include <QStringList>

class TNetworkInfo {
public:
    // Reads the adapter list afresh.
    void RefreshData();
    // Takes a list read elsewhere (tests, or a caller that already asked).
    void SetAdapters(const QList<TLocalAdapter>& Adapters);

    int AdapterCount() const;
    // Dotted texts, one per preferred IPv4 address of the adapter, in the same order.
    // An adapter number out of range raises EOSError.
    QStringList IPAddresses(int Adapter) const;
    QStringList SubnetMasks(int Adapter) const;

private:
    const TLocalAdapter& Adapter(int Number) const;

    QList<TLocalAdapter> FAdapters;
};
