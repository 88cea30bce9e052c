#pragma once
// A UDP port for broadcast discovery: one IPv4 socket bound to every local
// address, sends as single datagrams to RemoteHost:RemotePort, and reports every
// datagram that arrives through OnDataIn, raised from the owning thread's event
// loop. A thread of the port's own reads the socket as datagrams arrive, so a
// burst waits in memory (up to a bound) rather than overflow the kernel's buffer
// while the owning thread is busy. Text goes over the wire in the ANSI code
// page. Failures raise ECommunicationError with the system's reason text.

#include "platform/net/DatagramPort.h"

#include <QHostAddress>
#include <QObject>
#include <QString>
#include <deque>
#include <functional>
#include <memory>

#include "platform/net/UdpPortNative.h"

class TUdpPort : public QObject, public TDatagramPort {
    Q_OBJECT
public:
    TUdpPort();
    ~TUdpPort() override;

    // Opening binds LocalPort on every IPv4 address, broadcast allowed; closing
    // stops every report at once.
    bool Active() const override;
    void SetActive(bool Value) override;

    // "ShareLocalPort=True" lets several sockets on one host bind the same port;
    // "Interface=NAME" sends through that adapter only.
    // "ReceiveBuffer=N" asks the system for N bytes of receive buffer at the next
    // opening (0, the default: the largest it grants); benchmarks and tests use it
    // to stand for a system with a low limit. "ReceiveQueue=N" bounds the bytes
    // read but not yet reported (default 16 MiB); what comes beyond is dropped,
    // counted, and reported once per opening as a warning. Returns the setting
    // as it now stands.
    QString Config(const QString& Setting) override;

    int LocalPort() const override;
    void SetLocalPort(int Value) override;
    int RemotePort() const override;
    void SetRemotePort(int Value) override;
    // "255.255.255.255", dotted text, or a host name looked up at once (raises
    // when it can't be resolved). Empty text is accepted; a send to it raises.
    QString RemoteHost() const override;
    void SetRemoteHost(const QString& Value) override;

    void Send(const QString& Text) override;

    // Whether arriving datagrams are taken in and reported; true at start.
    bool AcceptData() const override;
    void SetAcceptData(bool Value) override;

    void SetOnDataIn(TDataInEvent Handler) override;

private:
    struct TReceiveQueue;
    void ReportPending();
    void TakeQueued();
    const QString& SourceText(quint32 Address);
    void CloseSocket();

    qintptr FSocket = UdpPortNative::NoSocket;
    int FBoundPort = 0;
    bool FShareLocalPort = false;
    QString FInterface;
    int FReceiveBuffer = 0;
    // 16 MiB holds over 60,000 answers of a few hundred bytes, far beyond any burst
    // of real servers, and keeps a flood of large junk datagrams from taking more.
    qint64 FReceiveQueue = 16 * 1024 * 1024;
    bool FAcceptData = true;
    int FLocalPort = 0;
    int FRemotePort = 0;
    QString FRemoteHost;
    QHostAddress FRemoteAddress;
    TDataInEvent FOnDataIn;
    // Filled by the reader thread, emptied here; one per opening.
    std::shared_ptr<TReceiveQueue> FQueue;
    std::unique_ptr<UdpPortNative::TReader> FReader;
    // Taken from the queue but not yet reported, oldest first. A handler that runs
    // a nested event loop takes more in there; those wait behind the ones it
    // interrupted.
    std::deque<UdpPortNative::TDatagram> FPending;
    bool FOverflowReported = false;
    // Answers come in runs from one address; its text is made once per run.
    quint32 FLastSource = 0;
    QString FLastSourceText;
    // Cleared by the destructor, so a drain running below it stops.
    std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
};
