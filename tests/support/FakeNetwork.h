#pragma once
// A LAN inside the test process, for the endpoint and the window without a
// socket: fake ports that record what they send and hear what the test (or
// another port) puts on the wire, always from the event loop as a real port
// does; and fixed host facts. Nothing here opens a socket, so tests on it run
// anywhere.

#include "AlohaHost.h"
#include "LabConstants.h"
#include "platform/net/DatagramPort.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

class TFakeLan {
public:
    struct TSent {
        QString Host;
        int Port = 0;
        QString Text;
    };

    TFakeLan();
    ~TFakeLan();
    TFakeLan(const TFakeLan&) = delete;
    TFakeLan& operator=(const TFakeLan&) = delete;

    std::unique_ptr<TDatagramPort> CreatePort();

    // Every datagram sent by any port, in order.
    const QList<TSent>& Sent() const;
    QStringList SentHosts() const;
    void ClearSent();

    // Puts Text on the wire: every port then open on LocalPort hears it once the
    // event loop gets round to it, unless it has closed in between.
    void Deliver(const QString& Text, const QString& SourceAddress = lab::PeerAddress,
                 int LocalPort = lab::AlohaPort);

    // Whether what a port sends comes back to the open ports, as a broadcast does.
    void SetEcho(bool Value);
    // Opening a port raises with this reason; empty: opening works.
    void SetOpenFailure(const QString& Reason);
    // Sending to Host raises with Reason.
    void SetSendFailure(const QString& Host, const QString& Reason);
    // Ports open now.
    int OpenPorts() const;

    struct TState;

private:
    std::shared_ptr<TState> FState;
};

// The host facts a fake host answers; change them at any time.
struct THostFacts {
    QString LocalIP = lab::Address;
    std::optional<TAlohaHost::TAdapter> FirstAdapter =
        TAlohaHost::TAdapter{{lab::Address}, {lab::Mask}};
    QString ComputerName = lab::HostName;
    // LocalIP raises EOSError with this reason; empty: it answers.
    QString LocalIPFailure;
};

class TFakeAlohaHost : public TAlohaHost {
public:
    explicit TFakeAlohaHost(std::shared_ptr<THostFacts> Facts) : FFacts(std::move(Facts)) {}
    QString LocalIP() override;
    std::optional<TAdapter> FirstAdapter() override { return FFacts->FirstAdapter; }
    QString ComputerName() override { return FFacts->ComputerName; }

private:
    std::shared_ptr<THostFacts> FFacts;
};
