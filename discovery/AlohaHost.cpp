/*
 * Answers the endpoint's questions about the machine from the system itself. With no interface
 * name, the local address comes from the IP watch and the first adapter from a fresh network read.
 * With a name, only the local adapter of that name is used, taken from the full adapter list. The
 * computer name comes from the host environment in both cases.
 */
#include "AlohaHost.h"

#include "platform/host/HostEnvironment.h"
#include "platform/host/IPWatch.h"
#include "platform/host/LocalAddress.h"
#include "platform/host/NetworkInfo.h"

namespace {

class TSystemAlohaHost : public TAlohaHost {
public:
    explicit TSystemAlohaHost(const QString& Interface) : FInterface(Interface) {
        FIPInfo.SetHistoryEnabled(false);
    }

    QString LocalIP() override {
        if (FInterface.isEmpty())
            return FIPInfo.LocalIP();
        return PickLocalIPv4Address(NamedAdapter());
    }

    std::optional<TAdapter> FirstAdapter() override {
        // The data is read again on every call. A named interface replaces the adapter list with
        // that one adapter, so an unknown name leaves the count at zero and gives nothing.
        if (FInterface.isEmpty())
            FNetwork.RefreshData();
        else
            FNetwork.SetAdapters(NamedAdapter());
        if (FNetwork.AdapterCount() < 1)
            return std::nullopt;
        return TAdapter{FNetwork.IPAddresses(0), FNetwork.SubnetMasks(0)};
    }

    QString ComputerName() override { return FEnvironment.ComputerName(); }

private:
    // The chosen adapter alone, so the one rule for a usable adapter applies to it.
    QList<TLocalAdapter> NamedAdapter() const {
        // Removing every adapter whose name differs leaves at most the named ones, which then go
        // through the same selection as the full list.
        QList<TLocalAdapter> Adapters = QueryLocalAdapters();
        Adapters.removeIf([this](const TLocalAdapter& Adapter) { return Adapter.Name != FInterface; });
        return Adapters;
    }

    QString FInterface;
    TIPWatch FIPInfo;
    TNetworkInfo FNetwork;
    THostEnvironment FEnvironment;
};

} // namespace

std::unique_ptr<TAlohaHost> CreateSystemAlohaHost(const QString& Interface) {
    return std::make_unique<TSystemAlohaHost>(Interface);
}
