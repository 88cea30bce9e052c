#pragma once
// The "aloha" discovery endpoint on UDP port 15350, both roles: a workstation
// sends find requests and hears responses and announcements; a server sends
// hellos, goodbyes, announcements and find responses and hears find requests.
// Every received message becomes an event for the owner; nothing is answered by
// itself. Single-threaded: it lives on the thread that creates it, which must
// run an event loop. Owns its activity log, its port and its view of the host.

#include "AlohaHost.h"
#include "RateLimit.h"
#include "platform/net/DatagramPort.h"

#include <QElapsedTimer>

#include <QString>
#include <functional>
#include <memory>

class TActivityLog;
struct TAlohaMessage;

class TAlohaUDP {
public:
    using TFindServerEvent =
        std::function<void(TAlohaUDP* Sender, const QString& WorkstationName, const QString& IPAddress)>;
    using TFindServerResponseEvent = std::function<void(TAlohaUDP* Sender, const QString& ServerName,
                                                        const QString& IPAddress, qint32 ServerPort)>;
    using TServerAnnounceEvent = TFindServerResponseEvent;
    using TServerHelloEvent = TFindServerResponseEvent;
    using TServerGoodbyeEvent =
        std::function<void(TAlohaUDP* Sender, const QString& ServerName, const QString& IPAddress)>;

    // What the endpoint does and what fails, as it happens, for tools that show it;
    // the activity log keeps the same facts in its own words.
    struct TDiagnostic {
        enum class TKind { Broadcast, SendFailed, StartFailed, Dropped, LogFailed };
        TKind Kind;
        // The destination of a send, or the source ("address:port") of a datagram.
        QString Subject;
        // The system's reason text, or why a datagram was dropped. A log that
        // can't be written is told once, also to a handler set after it failed.
        QString Reason;
    };
    using TDiagnosticEvent = std::function<void(const TDiagnostic& Diagnostic)>;

    // IsServer only chooses the log folder ("ServerLogs" or "WorkstationLogs").
    // A failure to create the activity log raises; later failures are logged.
    // Without a port or a host given, the endpoint makes a UDP port and asks the
    // system.
    explicit TAlohaUDP(bool IsServer, std::unique_ptr<TDatagramPort> Port = nullptr,
                       std::unique_ptr<TAlohaHost> Host = nullptr);
    ~TAlohaUDP();
    TAlohaUDP(const TAlohaUDP&) = delete;
    TAlohaUDP& operator=(const TAlohaUDP&) = delete;

    bool StartCommunication();
    void StopCommunication();

    // Each raises ECommunicationError "Error: Communication is NOT active!" while closed.
    void SendFindServerMessage();
    void SendServerFindResponseMessage();
    void SendServerAnnounceMessage();
    void SendServerHelloMessage();
    void SendServerGoodbyeMessage();

    bool ActivityLogEnabled() const;
    void SetActivityLogEnabled(bool Value);
    bool AcceptData() const;
    void SetAcceptData(bool Value);
    QString LocalIPAddress() const;
    void SetLocalIPAddress(const QString& Value);
    qint32 LocalPort() const;
    void SetLocalPort(qint32 Value);
    QString RemoteHost() const;
    void SetRemoteHost(const QString& Value);
    qint32 RemotePort() const;
    void SetRemotePort(qint32 Value);
    QString ServerIPAddress(); // fills an empty stored value with the local address
    void SetServerIPAddress(const QString& Value);
    QString ServerName() const;
    void SetServerName(const QString& Value);
    qint32 ServerPort(); // stores 15350 while the stored value is 0
    void SetServerPort(qint32 Value);
    QString Username() const;
    void SetUsername(const QString& Value);
    QString UseOnlyThisServername() const;
    void SetUseOnlyThisServername(const QString& Value);
    QString WorkstationName() const;
    void SetWorkstationName(const QString& Value);

    void SetOnFindServerReceived(TFindServerEvent Handler);
    void SetOnFindServerResponseReceived(TFindServerResponseEvent Handler);
    void SetOnServerAnnounce(TServerAnnounceEvent Handler);
    void SetOnServerGoodbyeReceived(TServerGoodbyeEvent Handler);
    void SetOnServerHelloReceived(TServerHelloEvent Handler);
    void SetOnDiagnostic(TDiagnosticEvent Handler);

    // The broadcast addresses worked out at construction; the subnet's is empty
    // when the first adapter gave none.
    QString GlobalBroadcastAddress() const { return FGlobalBroadcastAddress; }
    QString LocalNetworkBroadcastAddress() const { return FLocalNetworkBroadcastAddress; }

    // Passes a setting on to the endpoint's UDP port (see TUdpPort::Config):
    // benchmarks and tests use it to stand for a system with a small receive
    // buffer. Raises on a setting the port does not know.
    QString PortConfig(const QString& Setting);

    // Inside an event handler: the address the reported datagram came from, as
    // the port saw it (a message's own address fields are the sender's say-so).
    const QString& ReportSource() const { return FReportSource; }

    // Entries a datagram causes are limited per kind and source address: a
    // server answers a scan once, a workstation asks a few times a minute, but
    // a flooding host would fill the disk at its sending rate.
    static constexpr qint64 NetworkEntryIntervalMs = 10000;
    static constexpr int NetworkEntryBurst = 100;
    // As many sources as the window lists servers: a scan of the largest LAN it
    // takes is logged whole. Beyond that, sources share one allowance.
    static constexpr int NetworkEntrySources = 25000;

    // The endpoint's own log (tests and tools read its folder).
    TActivityLog* AlohaLog() const { return FAlohaLog.get(); }

private:
    QString BuildFindServerMessage();
    QString BuildFindServerResponseMessage();
    QString BuildServerAnnounceMessage();
    QString BuildServerHelloMessage();
    QString BuildServerGoodbyeMessage();
    void BroadcastMessage(const QString& Text);
    void UDPDataIn(TDatagramPort* Sender, const QString& Datagram, const QString& SourceAddress,
                   int SourcePort);
    void UDPDataDropped(const TDatagramPort::TDroppedData& Drop);
    void ProcessDatagram(const QString& Text, const QString& Source);
    void Diagnose(TDiagnostic::TKind Kind, const QString& Subject, const QString& Reason = {});
    void HandleServerAnnounce(const TAlohaMessage& Message);
    void HandleServerHello(const TAlohaMessage& Message);
    void HandleServerGoodbye(const TAlohaMessage& Message);
    void HandleFindServerResponse(const TAlohaMessage& Message);
    void HandleFindServer(const TAlohaMessage& Message);
    QString GetLocalNetworkBroadcastAddress();

    // The log is best effort here: a failed write must not cost an event or a send.
    enum class TLogLevel { Info, Warning, Error, Debug, SystemInformation };
    void Log(TLogLevel Level, const QString& Text = {});
    enum class TNetworkEntry { FindServerResponse, FindServer };
    bool AdmitNetworkEntry(TNetworkEntry Kind);

    std::unique_ptr<TActivityLog> FAlohaLog;
    bool FActivityLogEnabled = false;
    bool FAcceptData = false;
    QString FApplication;
    QString FGlobalBroadcastAddress;
    QString FLocalNetworkBroadcastAddress;
    QString FLocalIPAddress;
    qint32 FLocalPort = 0;
    QString FRemoteHost;
    qint32 FRemotePort = 0;
    QString FServerIPAddress;
    QString FServerName;
    qint32 FServerPort = 0;
    QString FUseOnlyThisServername;
    QString FUsername;
    QString FWorkstationName;
    std::unique_ptr<TAlohaHost> FHost;
    std::unique_ptr<TDatagramPort> FUDP;
    TFindServerEvent FOnFindServerReceived;
    TFindServerResponseEvent FOnFindServerResponseReceived;
    TServerAnnounceEvent FOnServerAnnounce;
    TServerGoodbyeEvent FOnServerGoodbyeReceived;
    TServerHelloEvent FOnServerHelloReceived;
    TDiagnosticEvent FOnDiagnostic;
    QString FReportSource;
    TRateLimit FNetworkEntries{NetworkEntryIntervalMs, NetworkEntryBurst, NetworkEntrySources};
    QElapsedTimer FNetworkEntryClock;
    // Why the activity log could not be written; empty while it can.
    QString FLogFailure;
};
