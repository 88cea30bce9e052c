#include "AlohaHost.h"

#include "HostEnvironment.h"
#include "IPWatch.h"
#include "NetworkInfo.h"

namespace {

class TSystemAlohaHost : public TAlohaHost {
public:
    TSystemAlohaHost() { FIPInfo.SetHistoryEnabled(false); }

    QString LocalIP() override { return FIPInfo.LocalIP(); }

    std::optional<TAdapter> FirstAdapter() override {
        FNetwork.RefreshData();
        if (FNetwork.AdapterCount() < 1)
            return std::nullopt;
        return TAdapter{FNetwork.IPAddresses(0), FNetwork.SubnetMasks(0)};
    }

    QString ComputerName() override { return FEnvironment.ComputerName(); }

private:
    TIPWatch FIPInfo;
    TNetworkInfo FNetwork;
    THostEnvironment FEnvironment;
};

} // namespace

std::unique_ptr<TAlohaHost> CreateSystemAlohaHost() {
    return std::make_unique<TSystemAlohaHost>();
}
