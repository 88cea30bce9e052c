/*
 * Implements the fake LAN: every port made by CreatePort shares one TState with the TFakeLan,
 * which holds the record of sends, the list of live ports and the configured failures. A send is
 * checked, recorded in Sent and, with echo on, handed to TState::Deliver, which picks the active
 * ports on the target local port and queues one zero-delay timer per port. When a timer fires, it
 * checks again that the state and the port still exist and that the port has not been closed or
 * reopened. Hear then applies the accept flag and the size limit before calling the data handler.
 */
#include "FakeNetwork.h"

#include "platform/base/Errors.h"

#include <QHash>
#include <QHostAddress>
#include <QTimer>
#include <algorithm>

class TFakePort;

// Owned jointly by the TFakeLan and its ports through shared_ptr, so a port that outlives the
// TFakeLan still has its state; queued deliveries hold only a weak_ptr.
struct TFakeLan::TState : std::enable_shared_from_this<TFakeLan::TState> {
    QList<TSent> Sent;
    std::vector<TFakePort*> Ports;
    bool Echo = true;
    QString OpenFailure;
    QHash<QString, QString> SendFailures;

    void Deliver(const QString& Text, const QString& SourceAddress, int LocalPort);
};

namespace {

// Dotted IPv4 text; the fake LAN has no names to look up.
bool IsDottedAddress(const QString& Host) {
    // Only text that parses as IPv4 and has exactly three dots passes, so a host name fails as an
    // unresolved lookup would.
    QHostAddress Address;
    return Address.setAddress(Host) && Address.protocol() == QAbstractSocket::IPv4Protocol &&
           Host.count(u'.') == 3;
}

} // namespace

class TFakePort : public TDatagramPort {
public:
    explicit TFakePort(std::shared_ptr<TFakeLan::TState> Lan) : FLan(std::move(Lan)) {
        FLan->Ports.push_back(this);
    }
    // Removing itself from Ports lets a queued delivery notice that the port is gone before
    // touching it.
    ~TFakePort() override { std::erase(FLan->Ports, this); }

    bool Active() const override { return FActive; }
    void SetActive(bool Value) override {
        // Setting the same value again does nothing and leaves FOpening alone; an open failure
        // throws before any state changes.
        if (Value == FActive)
            return;
        if (Value && !FLan->OpenFailure.isEmpty())
            throw ECommunicationError(FLan->OpenFailure);
        FActive = Value;
        // A port opened again is a new socket: nothing queued for the old one reaches it.
        ++FOpening;
    }
    QString Config(const QString& Setting) override {
        static const QString Largest = QStringLiteral("LargestDatagram=");
        // Matched without regard to case; the answer is normalised, so "largestdatagram=0512" sets
        // 512 and returns "LargestDatagram=512". Text that is no number gives 0, which Hear treats
        // as no limit.
        if (Setting.startsWith(Largest, Qt::CaseInsensitive)) {
            FLargestDatagram = Setting.mid(Largest.size()).toLongLong();
            return Largest + QString::number(FLargestDatagram);
        }
        // Apart from the limit, ShareLocalPort=True is the only setting accepted; any other
        // throws.
        if (Setting.compare(QStringLiteral("ShareLocalPort=True"), Qt::CaseInsensitive) != 0)
            throw ECommunicationError(QStringLiteral("Unknown setting \"%1\"").arg(Setting));
        return QStringLiteral("ShareLocalPort=True");
    }
    int LocalPort() const override { return FLocalPort; }
    void SetLocalPort(int Value) override { FLocalPort = Value; }
    int RemotePort() const override { return FRemotePort; }
    void SetRemotePort(int Value) override { FRemotePort = Value; }
    QString RemoteHost() const override { return FRemoteHost; }
    void SetRemoteHost(const QString& Value) override {
        if (!Value.isEmpty() && !IsDottedAddress(Value))
            throw ECommunicationError(QStringLiteral("Host %1 not found").arg(Value));
        FRemoteHost = Value;
    }
    void Send(const QString& Text) override {
        if (!FActive)
            throw ECommunicationError(QStringLiteral("UDP port is not open"));
        if (FRemoteHost.isEmpty())
            throw ECommunicationError(QStringLiteral("no destination host"));
        if (FRemotePort == 0)
            throw ECommunicationError(QStringLiteral("no destination port"));
        // Failures are looked up by the exact host text, after the port checks, and nothing is
        // recorded for a failed send.
        const auto Failure = FLan->SendFailures.constFind(FRemoteHost);
        if (Failure != FLan->SendFailures.cend())
            throw ECommunicationError(*Failure);
        FLan->Sent.append({FRemoteHost, FRemotePort, Text});
        // The echo goes to the ports whose local port equals this port's remote port, with the lab
        // address as source, and the sender itself can be among them.
        if (FLan->Echo)
            FLan->Deliver(Text, QString::fromLatin1(lab::Address), FRemotePort);
    }
    bool AcceptData() const override { return FAcceptData; }
    void SetAcceptData(bool Value) override { FAcceptData = Value; }
    void SetOnDataIn(TDataInEvent Handler) override { FOnDataIn = std::move(Handler); }
    void SetOnDataDropped(TDataDroppedEvent Handler) override { FOnDataDropped = std::move(Handler); }

    int Opening() const { return FOpening; }
    void Hear(const QString& Text, const QString& SourceAddress, int SourcePort) {
        // Dropped, not kept for later, as the real port does.
        if (!FAcceptData || !FOnDataIn)
            return;
        // The fake LAN's text is one byte per character, as on the wire.
        if (FLargestDatagram > 0 && Text.size() > FLargestDatagram) {
            if (FOnDataDropped)
                FOnDataDropped(this, {TDroppedData::TReason::TooLarge, Text.size(), SourceAddress,
                                      SourcePort});
            return;
        }
        // Copied first, so the handler stays alive if it replaces itself through SetOnDataIn while
        // it runs.
        const TDataInEvent Handler = FOnDataIn;
        Handler(this, Text, SourceAddress, SourcePort);
    }

private:
    std::shared_ptr<TFakeLan::TState> FLan;
    bool FActive = false;
    bool FAcceptData = true;
    int FOpening = 0;
    int FLocalPort = 0;
    int FRemotePort = 0;
    QString FRemoteHost;
    qint64 FLargestDatagram = 0;
    TDataInEvent FOnDataIn;
    TDataDroppedEvent FOnDataDropped;
};

void TFakeLan::TState::Deliver(const QString& Text, const QString& SourceAddress, int LocalPort) {
    // Who hears it is settled now, as it arrives; each hears it from the event loop.
    for (TFakePort* Port : Ports) {
        if (!Port->Active() || Port->LocalPort() != LocalPort)
            continue;
        const std::weak_ptr<TState> Lan = weak_from_this();
        const int Opening = Port->Opening();
        QTimer::singleShot(0, [Lan, Port, Opening, Text, SourceAddress] {
            const std::shared_ptr<TState> State = Lan.lock();
            // Gone, closed or opened anew since: the datagram went with the old socket.
            if (!State || std::find(State->Ports.begin(), State->Ports.end(), Port) ==
                              State->Ports.end())
                return;
            if (!Port->Active() || Port->Opening() != Opening)
                return;
            // The source port passed on is always lab::AlohaPort, whatever port sent the datagram.
            Port->Hear(Text, SourceAddress, lab::AlohaPort);
        });
    }
}

TFakeLan::TFakeLan() : FState(std::make_shared<TState>()) {}
TFakeLan::~TFakeLan() = default;

std::unique_ptr<TDatagramPort> TFakeLan::CreatePort() {
    return std::make_unique<TFakePort>(FState);
}

const QList<TFakeLan::TSent>& TFakeLan::Sent() const {
    return FState->Sent;
}

QStringList TFakeLan::SentHosts() const {
    QStringList Hosts;
    for (const TSent& Sent : FState->Sent)
        Hosts << Sent.Host;
    return Hosts;
}

void TFakeLan::ClearSent() {
    FState->Sent.clear();
}

void TFakeLan::Deliver(const QString& Text, const QString& SourceAddress, int LocalPort) {
    FState->Deliver(Text, SourceAddress, LocalPort);
}

void TFakeLan::SetEcho(bool Value) {
    FState->Echo = Value;
}

void TFakeLan::SetOpenFailure(const QString& Reason) {
    FState->OpenFailure = Reason;
}

void TFakeLan::SetSendFailure(const QString& Host, const QString& Reason) {
    FState->SendFailures.insert(Host, Reason);
}

// Counts only active ports; closed ports that still exist are left out.
int TFakeLan::OpenPorts() const {
    return int(std::count_if(FState->Ports.begin(), FState->Ports.end(),
                             [](const TFakePort* Port) { return Port->Active(); }));
}

QString TFakeAlohaHost::LocalIP() {
    if (!FFacts->LocalIPFailure.isEmpty())
        throw EOSError(FFacts->LocalIPFailure);
    return FFacts->LocalIP;
}
