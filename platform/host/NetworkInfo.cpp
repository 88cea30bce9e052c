/*
 * Keeps the adapter list that UsableAdapters returns, replacing it on each RefreshData or
 * SetAdapters; until one of them runs the list is empty. Every per-adapter query goes through
 * Adapter, which checks the number first.
 */
#include "platform/host/NetworkInfo.h"

#include "platform/base/Errors.h"

void TNetworkInfo::RefreshData() {
    SetAdapters(QueryLocalAdapters());
}

void TNetworkInfo::SetAdapters(const QList<TLocalAdapter>& Adapters) {
    FAdapters = UsableAdapters(Adapters);
}

int TNetworkInfo::AdapterCount() const {
    return static_cast<int>(FAdapters.size());
}

const TLocalAdapter& TNetworkInfo::Adapter(int Number) const {
    // With three adapters, numbers 0 to 2 pass, while 3 or -1 raise EOSError naming the count.
    if (Number < 0 || Number >= AdapterCount())
        throw EOSError(QStringLiteral("No network adapter %1 (%2 adapters with an IPv4 address)")
                           .arg(Number)
                           .arg(AdapterCount()));
    return FAdapters[Number];
}

QStringList TNetworkInfo::IPAddresses(int Adapter) const {
    QStringList Result;
    // The parameter named Adapter hides the member function, so this-> is needed to call it.
    for (const TLocalUnicastAddress& Entry : PreferredIPv4Addresses(this->Adapter(Adapter)))
        Result << Entry.Address.toString();
    return Result;
}

QStringList TNetworkInfo::SubnetMasks(int Adapter) const {
    QStringList Result;
    for (const TLocalUnicastAddress& Entry : PreferredIPv4Addresses(this->Adapter(Adapter)))
        Result << Entry.Netmask.toString();
    return Result;
}
