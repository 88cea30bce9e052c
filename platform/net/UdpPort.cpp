#include "platform/net/UdpPort.h"

#include "platform/base/AnsiCodePage.h"
#include "platform/base/Errors.h"
#include "platform/net/InterfaceBinding.h"
#include "platform/net/NetLogging.h"
#include "platform/net/UdpPortNative_p.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkProxy>
#include <QTimer>
#include <QUdpSocket>
#include <atomic>
#include <deque>
#include <mutex>
#include <vector>

Q_LOGGING_CATEGORY(lcUdpPort, "lanfinder.udpport", QtInfoMsg)

namespace {

const QString ShareLocalPortName = QStringLiteral("ShareLocalPort");
const QString InterfaceName = QStringLiteral("Interface");
const QString ReceiveBufferName = QStringLiteral("ReceiveBuffer");
const QString ReceiveQueueName = QStringLiteral("ReceiveQueue");
const QString LargestDatagramName = QStringLiteral("LargestDatagram");

// What one queued datagram counts against the queue's bound besides its bytes:
// an empty datagram must not be free.
constexpr qint64 DatagramOverhead = 64;

qint64 QueuedSize(const UdpPortNative::TDatagram& Datagram) {
    return Datagram.Payload.size() + DatagramOverhead;
}

int CheckedPort(int Value) {
    if (Value < 0 || Value > 65535)
        throw ECommunicationError(QStringLiteral("Invalid port number %1 (0 to 65535)").arg(Value));
    return Value;
}

bool ParseBoolean(const QString& Text, const QString& Setting) {
    if (Text.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
        return true;
    if (Text.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
        return false;
    throw ECommunicationError(
        QStringLiteral("Invalid setting \"%1\": the value must be True or False").arg(Setting));
}

qint64 ParseSize(const QString& Text, const QString& Setting, qint64 Most) {
    bool Ok = false;
    const qint64 Value = Text.toLongLong(&Ok);
    if (!Ok || Value < 0 || Value > Most)
        throw ECommunicationError(
            QStringLiteral("Invalid setting \"%1\": the value must be a number of bytes from 0 to %2")
                .arg(Setting)
                .arg(Most));
    return Value;
}

// Dotted text stands for itself; anything else is a host name, looked up now so
// that a bad name fails here and not at every send.
QHostAddress ResolveHost(const QString& Host) {
    if (Host.isEmpty())
        return {};
    QHostAddress Address;
    if (Address.setAddress(Host)) {
        if (Address.protocol() != QAbstractSocket::IPv4Protocol)
            throw ECommunicationError(QStringLiteral("\"%1\" is not an IPv4 address").arg(Host));
        return Address;
    }
    const QHostInfo Info = QHostInfo::fromName(Host);
    if (Info.error() != QHostInfo::NoError)
        throw ECommunicationError(Info.errorString());
    for (const QHostAddress& Found : Info.addresses())
        if (Found.protocol() == QAbstractSocket::IPv4Protocol)
            return Found;
    throw ECommunicationError(QStringLiteral("Host %1 has no IPv4 address").arg(Host));
}

} // namespace

// Shared by the owner and the reader thread. Bytes counts what is queued here
// and in the owner's FPending, against the bound.
struct TUdpPort::TReceiveQueue {
    std::mutex Lock;
    std::vector<UdpPortNative::TDatagram> Items;
    // The owner has been told, and comes back by itself until the queue is
    // empty: the reader posts no more while this is set.
    bool Signalled = false;
    std::atomic<qint64> Bytes{0};
    std::atomic<quint64> Dropped{0};
    qint64 Most = 0;
};

struct TUdpPort::TPrivate {
    qintptr FSocket = UdpPortNative::NoSocket;
    int FBoundPort = 0;
    bool FShareLocalPort = false;
    QString FInterface;
    int FReceiveBuffer = 0;
    // 16 MiB holds over 60,000 answers of a few hundred bytes, far beyond any burst
    // of real servers, and keeps a flood of large junk datagrams from taking more.
    qint64 FReceiveQueue = 16 * 1024 * 1024;
    // 0: no limit.
    qint64 FLargestDatagram = 0;
    bool FAcceptData = true;
    int FLocalPort = 0;
    int FRemotePort = 0;
    QString FRemoteHost;
    QHostAddress FRemoteAddress;
    TDataInEvent FOnDataIn;
    TDataDroppedEvent FOnDataDropped;
    // Filled by the reader thread, emptied here; one per opening.
    std::shared_ptr<TReceiveQueue> FQueue;
    std::unique_ptr<UdpPortNative::TReader> FReader;
    // Taken from the queue but not yet reported, oldest first. A handler that runs
    // a nested event loop takes more in there; those wait behind the ones it
    // interrupted.
    std::deque<UdpPortNative::TDatagram> FPending;
    bool FOverflowReported = false;
    // A come-back timer is on its way.
    bool FComeBackArmed = false;
    // Answers come in runs from one address; its text is made once per run.
    quint32 FLastSource = 0;
    QString FLastSourceText;
    // Cleared by the destructor, so a drain running below it stops.
    std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
};

TUdpPort::TUdpPort() : D(std::make_unique<TPrivate>()) {}

TUdpPort::~TUdpPort() {
    *D->FAlive = false;
    CloseSocket();
}

bool TUdpPort::Active() const {
    return D->FSocket != UdpPortNative::NoSocket;
}

void TUdpPort::SetActive(bool Value) {
    if (Value == Active())
        return;
    if (!Value) {
        CloseSocket();
        return;
    }
    // Qt binds, for its bind modes and reason texts; the port then reads and
    // sends through a handle of its own, and Qt no longer watches the socket.
    qintptr Socket = UdpPortNative::NoSocket;
    int BoundPort = 0;
    {
        QUdpSocket Binder;
        // A broadcast on the local network goes through no proxy. Asking the
        // system's proxy settings for one costs a round trip to another thread
        // and two reads of the service-name table, before the find request.
        Binder.setProxy(QNetworkProxy::NoProxy);
        const QAbstractSocket::BindMode Mode =
            D->FShareLocalPort
                ? (QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint)
                : QAbstractSocket::DontShareAddress;
        if (!Binder.bind(QHostAddress::AnyIPv4, static_cast<quint16>(D->FLocalPort), Mode))
            throw ECommunicationError(Binder.errorString());
        QString Reason;
        Socket = UdpPortNative::TakeSocket(Binder.socketDescriptor(), Reason);
        if (Socket == UdpPortNative::NoSocket)
            throw ECommunicationError(Reason);
        BoundPort = Binder.localPort();
    }
    UdpPortNative::PrepareSocket(Socket, D->FReceiveBuffer);
    if (!D->FInterface.isEmpty()) {
        try {
            BindToInterface(Socket, D->FInterface);
        } catch (...) {
            UdpPortNative::CloseSocket(Socket);
            throw;
        }
    }
    qCDebug(lcUdpPort) << "open on port" << BoundPort << "receive buffer"
                       << UdpPortNative::ReceiveBufferSize(Socket);

    auto Queue = std::make_shared<TReceiveQueue>();
    Queue->Most = D->FReceiveQueue;
    // Runs on the reader thread, or on this one in DrainNow; never waits for a report.
    auto Sink = [this, Queue = Queue.get()](std::vector<UdpPortNative::TDatagram>& Batch) {
        bool Signal = false;
        {
            const std::lock_guard<std::mutex> Hold(Queue->Lock);
            qint64 Bytes = Queue->Bytes.load(std::memory_order_relaxed);
            for (UdpPortNative::TDatagram& Datagram : Batch) {
                const qint64 Size = QueuedSize(Datagram);
                if (Bytes + Size > Queue->Most) {
                    Queue->Dropped.fetch_add(1, std::memory_order_relaxed);
                    continue;
                }
                Bytes += Size;
                Queue->Bytes.fetch_add(Size, std::memory_order_relaxed);
                Queue->Items.push_back(std::move(Datagram));
            }
            if (!Queue->Signalled && (!Queue->Items.empty() || Queue->Dropped.load() > 0)) {
                Queue->Signalled = true;
                Signal = true;
            }
        }
        if (Signal)
            QMetaObject::invokeMethod(this, &TUdpPort::ReportPending, Qt::QueuedConnection);
    };
    try {
        D->FReader = std::make_unique<UdpPortNative::TReader>(Socket, std::move(Sink));
    } catch (...) {
        UdpPortNative::CloseSocket(Socket);
        throw;
    }
    D->FQueue = std::move(Queue);
    D->FOverflowReported = false;
    D->FBoundPort = BoundPort;
    D->FSocket = Socket;
}

void TUdpPort::CloseSocket() {
    if (D->FSocket == UdpPortNative::NoSocket)
        return;
    // The reader first: it must not read from a closed (or reused) handle.
    D->FReader.reset();
    UdpPortNative::CloseSocket(D->FSocket);
    D->FSocket = UdpPortNative::NoSocket;
    if (D->FQueue && D->FQueue->Dropped.load() > 0)
        qCDebug(lcUdpPort) << "closed;" << D->FQueue->Dropped.load()
                           << "datagrams dropped with the receive queue full";
    D->FQueue.reset();
    D->FPending.clear();
}

QString TUdpPort::Config(const QString& Setting) {
    const qsizetype Equals = Setting.indexOf(QLatin1Char('='));
    const QString Name = Setting.left(Equals < 0 ? Setting.size() : Equals).trimmed();
    const QString Value = Equals < 0 ? QString() : Setting.mid(Equals + 1).trimmed();
    if (Name.compare(ShareLocalPortName, Qt::CaseInsensitive) == 0) {
        if (Equals >= 0)
            D->FShareLocalPort = ParseBoolean(Value, Setting);
        return ShareLocalPortName +
               (D->FShareLocalPort ? QStringLiteral("=True") : QStringLiteral("=False"));
    }
    // Sends, the limited broadcast included, leave through this adapter only;
    // empty text lets the system's routes decide. Takes effect at the next open.
    if (Name.compare(InterfaceName, Qt::CaseInsensitive) == 0) {
        if (Equals >= 0)
            D->FInterface = Value;
        return InterfaceName + u'=' + D->FInterface;
    }
    if (Name.compare(ReceiveBufferName, Qt::CaseInsensitive) == 0) {
        if (Equals >= 0)
            D->FReceiveBuffer = static_cast<int>(ParseSize(Value, Setting, 1 << 30));
        return ReceiveBufferName + QLatin1Char('=') + QString::number(D->FReceiveBuffer);
    }
    if (Name.compare(LargestDatagramName, Qt::CaseInsensitive) == 0) {
        if (Equals >= 0)
            D->FLargestDatagram = ParseSize(Value, Setting, 65535);
        return LargestDatagramName + QLatin1Char('=') + QString::number(D->FLargestDatagram);
    }
    if (Name.compare(ReceiveQueueName, Qt::CaseInsensitive) == 0) {
        if (Equals >= 0)
            D->FReceiveQueue = ParseSize(Value, Setting, qint64(1) << 40);
        return ReceiveQueueName + QLatin1Char('=') + QString::number(D->FReceiveQueue);
    }
    throw ECommunicationError(QStringLiteral("Unknown setting \"%1\"").arg(Setting));
}

int TUdpPort::LocalPort() const {
    // Port 0 asks the system for a free port; the caller learns which one here.
    if (Active() && D->FLocalPort == 0)
        return D->FBoundPort;
    return D->FLocalPort;
}

void TUdpPort::SetLocalPort(int Value) {
    D->FLocalPort = CheckedPort(Value);
}

int TUdpPort::RemotePort() const {
    return D->FRemotePort;
}

void TUdpPort::SetRemotePort(int Value) {
    D->FRemotePort = CheckedPort(Value);
}

QString TUdpPort::RemoteHost() const {
    return D->FRemoteHost;
}

void TUdpPort::SetRemoteHost(const QString& Value) {
    D->FRemoteAddress = ResolveHost(Value);
    D->FRemoteHost = Value;
}

void TUdpPort::Send(const QString& Text) {
    if (!Active())
        throw ECommunicationError(QStringLiteral("UDP port is not open"));
    // Qt would hand a datagram for a null address to the local host.
    if (D->FRemoteAddress.isNull())
        throw ECommunicationError(QStringLiteral("no destination host"));
    if (D->FRemotePort == 0)
        throw ECommunicationError(QStringLiteral("no destination port"));
    const QString Reason =
        UdpPortNative::SendTo(D->FSocket, AnsiEncode(Text), D->FRemoteAddress.toIPv4Address(),
                              static_cast<quint16>(D->FRemotePort));
    if (!Reason.isEmpty())
        throw ECommunicationError(Reason);
}

bool TUdpPort::AcceptData() const {
    return D->FAcceptData;
}

void TUdpPort::SetAcceptData(bool Value) {
    D->FAcceptData = Value;
}

void TUdpPort::SetOnDataIn(TDataInEvent Handler) {
    D->FOnDataIn = std::move(Handler);
}

void TUdpPort::SetOnDataDropped(TDataDroppedEvent Handler) {
    D->FOnDataDropped = std::move(Handler);
}

// Moves what the reader queued behind what is still to be reported.
void TUdpPort::TakeQueued() {
    std::vector<UdpPortNative::TDatagram> Taken;
    {
        const std::lock_guard<std::mutex> Hold(D->FQueue->Lock);
        Taken.swap(D->FQueue->Items);
    }
    for (UdpPortNative::TDatagram& Datagram : Taken)
        D->FPending.push_back(std::move(Datagram));
}

const QString& TUdpPort::SourceText(quint32 Address) {
    if (Address != D->FLastSource || D->FLastSourceText.isEmpty()) {
        D->FLastSource = Address;
        D->FLastSourceText = QHostAddress(Address).toString();
    }
    return D->FLastSourceText;
}

// Reports what the reader has queued, in slices of SliceMs. While work is left
// the reader posts nothing: the owner comes back through a timer of its own,
// armed as a slice begins, so a handler's nested event loop goes on reporting
// too. A chain of posted events (the reader's, or a zero timer's) held the
// thread's timers back for seconds under a flood; a timer takes its turn beside
// them, so the window's countdown keeps its pace, and what can't be reported
// meanwhile waits in the bounded queue. The handler may close the port, reopen
// it or even release it while we are here; a handler that runs an event loop of
// its own comes back in here and goes on with the next datagram.
void TUdpPort::ReportPending() {
    constexpr qint64 SliceMs = 4;
    constexpr int DrainEvery = 32;
    if (!D->FQueue)
        return;
    const std::shared_ptr<TReceiveQueue> Queue = D->FQueue;
    const std::shared_ptr<bool> Alive = D->FAlive;
    D->FComeBackArmed = false;
    TakeQueued();
    if (!D->FPending.empty()) {
        D->FComeBackArmed = true;
        QTimer::singleShot(SliceMs, Qt::PreciseTimer, this, &TUdpPort::ReportPending);
    }
    if (!D->FOverflowReported && Queue->Dropped.load() > 0) {
        D->FOverflowReported = true;
        qCWarning(lcUdpPort).nospace()
            << "receive queue full (" << Queue->Most << " bytes): datagrams dropped";
        if (D->FOnDataDropped) {
            const TDataDroppedEvent Handler = D->FOnDataDropped;
            Handler(this, {TDroppedData::TReason::QueueFull, Queue->Most, {}, 0});
            if (!*Alive || D->FQueue != Queue)
                return;
        }
    }
    QElapsedTimer Slice;
    Slice.start();
    bool ComeBack = false;
    for (int Reported = 0; *Alive && D->FQueue == Queue; ++Reported) {
        // While this thread is busy reporting, it keeps the socket empty itself:
        // the reader thread may have to wait for a core until the buffer is full.
        if (Reported % DrainEvery == DrainEvery - 1)
            D->FReader->DrainNow();
        if (D->FPending.empty()) {
            TakeQueued();
            if (D->FPending.empty())
                break;
        }
        if (Slice.hasExpired(SliceMs)) {
            ComeBack = true;
            break;
        }
        const UdpPortNative::TDatagram Datagram = std::move(D->FPending.front());
        D->FPending.pop_front();
        Queue->Bytes.fetch_sub(QueuedSize(Datagram), std::memory_order_relaxed);
        if (!D->FAcceptData || !D->FOnDataIn)
            continue;
        // Copies: the handler may replace itself, and a nested report may change
        // the cached source text.
        const QString Source = SourceText(Datagram.Source);
        if (D->FLargestDatagram > 0 && Datagram.Payload.size() > D->FLargestDatagram) {
            // Never decoded: a flood of 64 KB datagrams costs no text.
            if (D->FOnDataDropped) {
                const TDataDroppedEvent Dropped = D->FOnDataDropped;
                Dropped(this, {TDroppedData::TReason::TooLarge, Datagram.Payload.size(), Source,
                               Datagram.SourcePort});
            }
            continue;
        }
        const TDataInEvent Handler = D->FOnDataIn;
        Handler(this, AnsiDecode(Datagram.Payload), Source, Datagram.SourcePort);
    }
    if (!*Alive || D->FQueue != Queue)
        return;
    if (ComeBack) {
        if (!D->FComeBackArmed) {
            D->FComeBackArmed = true;
            QTimer::singleShot(1, Qt::PreciseTimer, this, &TUdpPort::ReportPending);
        }
        return;
    }
    // All reported: the reader tells us of the next datagram again.
    const std::lock_guard<std::mutex> Hold(Queue->Lock);
    Queue->Signalled = !Queue->Items.empty();
    if (Queue->Signalled && !D->FComeBackArmed) {
        D->FComeBackArmed = true;
        QTimer::singleShot(1, Qt::PreciseTimer, this, &TUdpPort::ReportPending);
    }
}
