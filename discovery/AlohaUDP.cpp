#include "AlohaUDP.h"

#include "AlohaHost.h"
#include "AlohaMessages.h"
#include "IPv4Address.h"
#include "MyActivityLog.h"
#include "platform/base/Errors.h"
#include "platform/log/LogText.h"
#include "platform/net/UdpPort.h"

#include <QLoggingCategory>
#include <exception>
#include <utility>

namespace {

Q_LOGGING_CATEGORY(lcDiscovery, "lanfinder.discovery")

constexpr qint32 AlohaPort = 15350;

// The largest datagram taken for a message. Real messages are about 150 bytes;
// the longest a real host builds (a find response with a 63-character DNS
// name, or an announcement with a long server name) stays below 300. Eight
// times that is room for any name a person would type, while a datagram of up
// to 64 KB, which is what a hostile host sends to fill memory and logs, is
// dropped by the port before it is decoded, silently, as a stranger's datagram
// is. Counted in bytes on the wire, whatever the code page.
constexpr qsizetype LargestMessage = 2048;

// Blanks and control characters, as the owner's tools trim them; QString::trimmed
// would keep most control characters and drop Unicode blanks.
QString TrimControl(const QString& S) {
    qsizetype First = 0;
    qsizetype Last = S.size();
    while (First < Last && S.at(First).unicode() <= 0x20)
        ++First;
    while (Last > First && S.at(Last - 1).unicode() <= 0x20)
        --Last;
    return S.mid(First, Last - First);
}

// The whole list as one text, each entry followed by CR LF, the way the adapter's
// lists were read as a block; two addresses then no longer form one address.
QString ListText(const QStringList& Entries) {
    QString Text;
    for (const QString& Entry : Entries)
        Text += Entry + QStringLiteral("\r\n");
    return Text;
}

// A copy keeps a handler alive even if it rebinds its own event while it runs.
template <typename THandler, typename... TArgs>
void Raise(const THandler& Handler, TArgs&&... Args) {
    if (!Handler)
        return;
    const THandler Copy = Handler;
    Copy(std::forward<TArgs>(Args)...);
}

} // namespace

TAlohaUDP::TAlohaUDP(bool IsServer, std::unique_ptr<TDatagramPort> Port,
                     std::unique_ptr<TAlohaHost> Host) {
    FApplication = QStringLiteral("quillory");
    FNetworkEntryClock.start();

    // Deliberately outside the handler below: without a log there is no endpoint.
    FAlohaLog = std::make_unique<TActivityLog>(IsServer ? QStringLiteral("ServerLogs")
                                                        : QStringLiteral("WorkstationLogs"),
                                               QStringLiteral("Aloha"));

    try {
        // The host first: the address readers ask it even when the port failed.
        FHost = Host ? std::move(Host) : CreateSystemAlohaHost();
        FUDP = Port ? std::move(Port) : std::make_unique<TUdpPort>();
        FUDP->SetActive(false);
        FUDP->Config(QStringLiteral("ShareLocalPort=True"));
        SetActivityLogEnabled(false);
        SetLocalPort(AlohaPort);
        SetRemotePort(AlohaPort);
        SetLocalIPAddress(FHost->LocalIP());
        SetServerIPAddress(FHost->LocalIP());
        SetServerName(FHost->ComputerName());
        SetWorkstationName(FHost->ComputerName());
        FGlobalBroadcastAddress = QStringLiteral("255.255.255.255");
        FLocalNetworkBroadcastAddress = GetLocalNetworkBroadcastAddress();
        FUDP->SetOnDataIn(
            [this](TDatagramPort* Sender, const QString& Datagram, const QString& SourceAddress,
                   int SourcePort) { UDPDataIn(Sender, Datagram, SourceAddress, SourcePort); });
        FUDP->Config(QStringLiteral("LargestDatagram=%1").arg(LargestMessage));
        FUDP->SetOnDataDropped([this](TDatagramPort*, const TDatagramPort::TDroppedData& Drop) {
            UDPDataDropped(Drop);
        });
    } catch (const std::exception& E) {
        // Information, not error, as the log format has always had it: readers of
        // existing logs sort entries by that level.
        Log(TLogLevel::Info, QStringLiteral("Error when creating Aloha object: ") + ErrorText(E));
    }
}

TAlohaUDP::~TAlohaUDP() {
    if (FUDP) {
        FUDP->SetOnDataIn(nullptr);
        FUDP->SetOnDataDropped(nullptr);
    }
    FHost.reset();
    FUDP.reset();
    FAlohaLog.reset();
}

void TAlohaUDP::Log(TLogLevel Level, const QString& Text) {
    if (!FAlohaLog)
        return;
    try {
        switch (Level) {
        case TLogLevel::Info:
            FAlohaLog->AddLogEntry(Text);
            break;
        case TLogLevel::Warning:
            FAlohaLog->AddWarningEntry(Text);
            break;
        case TLogLevel::Error:
            FAlohaLog->AddErrorEntry(Text);
            break;
        case TLogLevel::Debug:
            FAlohaLog->AddDebugEntry(Text);
            break;
        case TLogLevel::SystemInformation:
            FAlohaLog->AddSystemInformation();
            break;
        }
    } catch (const ELogWriteError& E) {
        // Once per endpoint: a broken log folder fails every entry, and a server
        // answering a busy network would otherwise flood the diagnostics.
        if (FLogFailure.isEmpty()) {
            FLogFailure = E.Message().isEmpty() ? QStringLiteral("unknown reason") : E.Message();
            qCWarning(lcDiscovery).noquote()
                << "Activity log entry not written, going on without it:" << E.Message();
            Diagnose(TDiagnostic::TKind::LogFailed, QString(), FLogFailure);
        }
    }
}

QString TAlohaUDP::GetLocalNetworkBroadcastAddress() {
    QString Result;
    QString AddressText;
    QString MaskText;
    try {
        const std::optional<TAlohaHost::TAdapter> Adapter = FHost->FirstAdapter();
        if (!Adapter)
            throw EError(QStringLiteral("No network adapter with an IPv4 address"));
        AddressText = TrimControl(ListText(Adapter->IPAddresses));
        MaskText = TrimControl(ListText(Adapter->SubnetMasks));
        const quint32 Address = IPv4AddressToValue(StrToIPv4Address(AddressText));
        const quint32 Mask = IPv4AddressToValue(StrToIPv4Address(MaskText));
        Result = IPv4AddressToStr(ValueToIPv4Address(Address | ~Mask));
    } catch (const std::exception& E) {
        Result.clear();
        Log(TLogLevel::Error, QStringLiteral("ERROR: No local IP Address: ") + ErrorText(E));
        Log(TLogLevel::Debug, QStringLiteral("IP Address: ") + AddressText);
        Log(TLogLevel::Debug, QStringLiteral("Subnet Mask: ") + MaskText);
        Log(TLogLevel::SystemInformation);
    }
    return Result;
}

bool TAlohaUDP::StartCommunication() {
    if (!FUDP) {
        Log(TLogLevel::Error, QStringLiteral("Error when starting communication: "
                                             "the UDP port could not be created"));
        return false;
    }
    if (FUDP->Active())
        FUDP->SetActive(false);
    // Not caught: a host name that can't be resolved is the caller's to hear of.
    FUDP->SetLocalPort(FLocalPort);
    FUDP->SetRemotePort(FRemotePort);
    FUDP->SetRemoteHost(FRemoteHost);
    try {
        FUDP->SetActive(true);
        return true;
    } catch (const std::exception& E) {
        Log(TLogLevel::Error, QStringLiteral("Error when starting communication: ") + ErrorText(E));
        Diagnose(TDiagnostic::TKind::StartFailed, QString::number(FLocalPort), ErrorText(E));
        return false;
    }
}

void TAlohaUDP::StopCommunication() {
    if (FUDP && FUDP->Active())
        FUDP->SetActive(false);
}

QString TAlohaUDP::BuildFindServerMessage() {
    return ::BuildFindServerMessage(FApplication, FLocalIPAddress);
}

QString TAlohaUDP::BuildFindServerResponseMessage() {
    // Read afresh for every response, in this order.
    const QString ComputerName = FHost ? FHost->ComputerName() : QString();
    const QString Address = FHost ? FHost->LocalIP() : QString();
    const qint32 Port = ServerPort();
    return ::BuildFindServerResponseMessage(FApplication, ComputerName, Address, Port);
}

QString TAlohaUDP::BuildServerAnnounceMessage() {
    // The stored values on purpose: the readers' fallbacks do not apply here.
    return ::BuildServerAnnounceMessage(FApplication, FServerIPAddress, FServerPort, FServerName);
}

QString TAlohaUDP::BuildServerHelloMessage() {
    return ::BuildServerHelloMessage(FApplication, FServerName, FLocalIPAddress);
}

QString TAlohaUDP::BuildServerGoodbyeMessage() {
    return ::BuildServerGoodbyeMessage(FApplication, FServerName, FLocalIPAddress);
}

void TAlohaUDP::SendFindServerMessage() {
    BroadcastMessage(BuildFindServerMessage());
}
void TAlohaUDP::SendServerFindResponseMessage() {
    BroadcastMessage(BuildFindServerResponseMessage());
}
void TAlohaUDP::SendServerAnnounceMessage() {
    BroadcastMessage(BuildServerAnnounceMessage());
}
void TAlohaUDP::SendServerHelloMessage() {
    BroadcastMessage(BuildServerHelloMessage());
}
void TAlohaUDP::SendServerGoodbyeMessage() {
    BroadcastMessage(BuildServerGoodbyeMessage());
}

void TAlohaUDP::BroadcastMessage(const QString& Text) {
    if (!FUDP || !FUDP->Active())
        throw ECommunicationError(QStringLiteral("Error: Communication is NOT active!"));

    // Every destination gets its own attempt: on a LAN without a gateway the
    // limited broadcast is refused while the subnet broadcast still goes out.
    const auto SendTo = [this, &Text](const QString& Destination) {
        Log(TLogLevel::Info, QStringLiteral("Broadcasting on ") + Destination);
        Diagnose(TDiagnostic::TKind::Broadcast, Destination);
        try {
            FUDP->SetRemoteHost(Destination);
            FUDP->Send(Text);
        } catch (const std::exception& E) {
            Log(TLogLevel::Error,
                QStringLiteral("An error occurred when sending the Broadcast message: ") +
                    ErrorText(E));
            Diagnose(TDiagnostic::TKind::SendFailed, Destination, ErrorText(E));
        }
    };
    SendTo(FGlobalBroadcastAddress);
    // The test is on the local address, not on the subnet broadcast: with that
    // empty the port refuses the empty host, and the failure is logged.
    if (!FLocalIPAddress.isEmpty())
        SendTo(FLocalNetworkBroadcastAddress);
}

void TAlohaUDP::UDPDataIn(TDatagramPort*, const QString& Datagram, const QString& SourceAddress,
                          int SourcePort) {
    // A copy: a handler may close the port, and with it the buffer behind Datagram.
    const QString Text = Datagram;
    FReportSource = SourceAddress;
    ProcessDatagram(Text, FOnDiagnostic ? SourceAddress + u':' + QString::number(SourcePort)
                                        : QString());
}

void TAlohaUDP::UDPDataDropped(const TDatagramPort::TDroppedData& Drop) {
    if (Drop.Reason == TDatagramPort::TDroppedData::TReason::QueueFull) {
        // Servers may be missing from what follows: the log says so, where a
        // window without a console has someone to read it.
        Log(TLogLevel::Warning,
            QStringLiteral("Datagrams dropped: the receive queue is full (%1 bytes)").arg(Drop.Bytes));
        return;
    }
    // As silent as any other stranger's datagram; a tool may ask why.
    if (FOnDiagnostic)
        Diagnose(TDiagnostic::TKind::Dropped,
                 Drop.SourceAddress + u':' + QString::number(Drop.SourcePort),
                 QStringLiteral("%1 bytes, more than any message (%2)")
                     .arg(Drop.Bytes)
                     .arg(LargestMessage));
}

void TAlohaUDP::Diagnose(TDiagnostic::TKind Kind, const QString& Subject, const QString& Reason) {
    Raise(FOnDiagnostic, TDiagnostic{Kind, Subject, Reason});
}

void TAlohaUDP::ProcessDatagram(const QString& Text, const QString& Source) {
    const std::optional<TAlohaMessage> Message = DecodeMessage(Text, FApplication);
    if (!Message) {
        // Dropped in silence, like anything else not meant for us; a tool may ask why.
        if (FOnDiagnostic)
            Diagnose(TDiagnostic::TKind::Dropped, Source, DropReason(Text, FApplication));
        return;
    }
    switch (Message->Kind) {
    case TAlohaMessageKind::ServerAnnounce:
        HandleServerAnnounce(*Message);
        break;
    case TAlohaMessageKind::ServerHello:
        HandleServerHello(*Message);
        break;
    case TAlohaMessageKind::ServerGoodbye:
        HandleServerGoodbye(*Message);
        break;
    case TAlohaMessageKind::FindServerResponse:
        HandleFindServerResponse(*Message);
        break;
    case TAlohaMessageKind::FindServer:
        HandleFindServer(*Message);
        break;
    }
}

void TAlohaUDP::HandleServerAnnounce(const TAlohaMessage& Message) {
    if (FUseOnlyThisServername.isEmpty() || FUseOnlyThisServername == Message.ServerName)
        Raise(FOnServerAnnounce, this, Message.ServerName, Message.ServerIPAddress,
              Message.ServerPort);
}

void TAlohaUDP::HandleServerHello(const TAlohaMessage& Message) {
    Raise(FOnServerHelloReceived, this, Message.ServerName, Message.ServerIPAddress,
          Message.ServerPort);
}

void TAlohaUDP::HandleServerGoodbye(const TAlohaMessage& Message) {
    Raise(FOnServerGoodbyeReceived, this, Message.ServerName, Message.ServerIPAddress);
}

void TAlohaUDP::HandleFindServerResponse(const TAlohaMessage& Message) {
    // Written when a response arrives, before the name filter, under this text:
    // it is the entry log readers have always matched for a received response.
    if (AdmitNetworkEntry(TNetworkEntry::FindServerResponse))
        Log(TLogLevel::Info, QStringLiteral("Responding to Find Server Request."));
    if (FUseOnlyThisServername.isEmpty() || FUseOnlyThisServername == Message.ServerName)
        Raise(FOnFindServerResponseReceived, this, Message.ServerName, Message.ServerIPAddress,
              Message.ServerPort);
}

void TAlohaUDP::HandleFindServer(const TAlohaMessage& Message) {
    // Both values come off the network: bounded, and unable to drive a terminal.
    if (AdmitNetworkEntry(TNetworkEntry::FindServer))
        Log(TLogLevel::Info, QStringLiteral("Received Find Server Request from ") +
                                 UntrustedLogValue(Message.ComputerName) + QStringLiteral(" at ") +
                                 UntrustedLogValue(Message.FromIPAddress));
    Raise(FOnFindServerReceived, this, Message.ComputerName, Message.FromIPAddress);
}

// Past the burst, one entry per interval says how many were left out.
bool TAlohaUDP::AdmitNetworkEntry(TNetworkEntry Kind) {
    const TRateLimit::TVerdict Verdict =
        FNetworkEntries.Admit(int(Kind), FReportSource, FNetworkEntryClock.elapsed());
    if (Verdict.LeftOut > 0)
        Log(TLogLevel::Info,
            QStringLiteral("%1 more %2 from %3 left out of the log")
                .arg(Verdict.LeftOut)
                .arg(Kind == TNetworkEntry::FindServer ? QStringLiteral("find requests")
                                                       : QStringLiteral("find responses"))
                .arg(UntrustedLogValue(FReportSource)));
    return Verdict.Admitted;
}

QString TAlohaUDP::PortConfig(const QString& Setting) {
    if (!FUDP)
        throw ECommunicationError(QStringLiteral("the UDP port could not be created"));
    return FUDP->Config(Setting);
}

bool TAlohaUDP::ActivityLogEnabled() const {
    return FActivityLogEnabled;
}
void TAlohaUDP::SetActivityLogEnabled(bool Value) {
    FActivityLogEnabled = Value;
}

bool TAlohaUDP::AcceptData() const {
    return FUDP ? FUDP->AcceptData() : FAcceptData;
}

void TAlohaUDP::SetAcceptData(bool Value) {
    // Compared with the port itself: the stored flag starts false while the port
    // starts out taking data in, so a first write of false would change nothing.
    FAcceptData = Value;
    if (FUDP && FUDP->AcceptData() != Value)
        FUDP->SetAcceptData(Value);
}

QString TAlohaUDP::LocalIPAddress() const {
    return FLocalIPAddress;
}
void TAlohaUDP::SetLocalIPAddress(const QString& Value) {
    FLocalIPAddress = Value;
}
qint32 TAlohaUDP::LocalPort() const {
    return FLocalPort;
}
void TAlohaUDP::SetLocalPort(qint32 Value) {
    FLocalPort = Value;
}
QString TAlohaUDP::RemoteHost() const {
    return FRemoteHost;
}
void TAlohaUDP::SetRemoteHost(const QString& Value) {
    FRemoteHost = Value;
}
qint32 TAlohaUDP::RemotePort() const {
    return FRemotePort;
}
void TAlohaUDP::SetRemotePort(qint32 Value) {
    FRemotePort = Value;
}

// A reader that stores what it found: once read, the address that messages carry
// stays the same for the endpoint's life, whatever the adapters do meanwhile.
QString TAlohaUDP::ServerIPAddress() {
    if (FServerIPAddress.isEmpty() && FHost)
        FServerIPAddress = FHost->LocalIP();
    return FServerIPAddress;
}

void TAlohaUDP::SetServerIPAddress(const QString& Value) {
    if (FServerIPAddress != Value)
        FServerIPAddress = Value;
}

QString TAlohaUDP::ServerName() const {
    return FServerName;
}
void TAlohaUDP::SetServerName(const QString& Value) {
    FServerName = Value;
}

// Stores the default on first read, like ServerIPAddress: an owner that reads the
// port once sees the same value in every message that follows.
qint32 TAlohaUDP::ServerPort() {
    if (FServerPort == 0)
        FServerPort = AlohaPort;
    return FServerPort;
}

void TAlohaUDP::SetServerPort(qint32 Value) {
    if (FServerPort != Value)
        FServerPort = Value;
}

QString TAlohaUDP::Username() const {
    return TrimControl(FUsername);
}

void TAlohaUDP::SetUsername(const QString& Value) {
    const QString Trimmed = TrimControl(Value);
    if (TrimControl(FUsername) != Trimmed)
        FUsername = Trimmed;
}

QString TAlohaUDP::UseOnlyThisServername() const {
    return FUseOnlyThisServername;
}
void TAlohaUDP::SetUseOnlyThisServername(const QString& Value) {
    FUseOnlyThisServername = Value;
}
QString TAlohaUDP::WorkstationName() const {
    return FWorkstationName;
}
void TAlohaUDP::SetWorkstationName(const QString& Value) {
    FWorkstationName = Value;
}

void TAlohaUDP::SetOnFindServerReceived(TFindServerEvent Handler) {
    FOnFindServerReceived = std::move(Handler);
}
void TAlohaUDP::SetOnFindServerResponseReceived(TFindServerResponseEvent Handler) {
    FOnFindServerResponseReceived = std::move(Handler);
}
void TAlohaUDP::SetOnServerAnnounce(TServerAnnounceEvent Handler) {
    FOnServerAnnounce = std::move(Handler);
}
void TAlohaUDP::SetOnServerGoodbyeReceived(TServerGoodbyeEvent Handler) {
    FOnServerGoodbyeReceived = std::move(Handler);
}
void TAlohaUDP::SetOnDiagnostic(TDiagnosticEvent Handler) {
    FOnDiagnostic = std::move(Handler);
    // The log may have failed already, in the constructor.
    if (!FLogFailure.isEmpty())
        Diagnose(TDiagnostic::TKind::LogFailed, QString(), FLogFailure);
}

void TAlohaUDP::SetOnServerHelloReceived(TServerHelloEvent Handler) {
    FOnServerHelloReceived = std::move(Handler);
}
