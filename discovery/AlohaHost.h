#pragma once
// What the endpoint asks of the machine it runs on: its local address, the first
// adapter's addresses and masks, and its computer name. The system's answers by
// default; tests give fixed ones, so the rules that use them run without a network.

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class TAlohaHost {
public:
    // One adapter's IPv4 addresses and their masks, in the same order.
    struct TAdapter {
        QStringList IPAddresses;
        QStringList SubnetMasks;
    };

    virtual ~TAlohaHost() = default;
    // The first local IPv4 address, or empty text; may raise when the adapters
    // can't be listed.
    virtual QString LocalIP() = 0;
    // The first adapter with an IPv4 address, read afresh; nothing when there is none.
    virtual std::optional<TAdapter> FirstAdapter() = 0;
    virtual QString ComputerName() = 0;
};

// The answers of this machine's own system: from its first usable adapter, or
// from the named adapter alone.
std::unique_ptr<TAlohaHost> CreateSystemAlohaHost(const QString& Interface = {});
