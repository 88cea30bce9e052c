#pragma once
// A UDP port for broadcast discovery: one IPv4 socket bound to every local
// address, sends as single datagrams to RemoteHost:RemotePort, and reports every
// datagram that arrives through OnDataIn, raised from the owning thread's event
// loop. A thread of the port's own reads the socket as datagrams arrive, so a
// burst waits in memory (up to a bound) rather than overflow the kernel's buffer
// while the owning thread is busy. Text goes over the wire in the ANSI code
// page. Failures raise ECommunicationError with the system's reason text.

#include "platform/net/DatagramPort.h"

#include <QObject>
#include <QString>
#include <memory>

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
    // counted, and reported once per opening as a warning and to OnDataDropped.
    // "LargestDatagram=N" turns away, unread, every datagram over N bytes, and
    // tells OnDataDropped (0, the default: no limit). Returns the setting as it
    // now stands.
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
    void SetOnDataDropped(TDataDroppedEvent Handler) override;

private:
    // The socket, the reader thread and the queue between them.
    struct TPrivate;
    struct TReceiveQueue;
    void ReportPending();
    void TakeQueued();
    const QString& SourceText(quint32 Address);
    void CloseSocket();

    std::unique_ptr<TPrivate> D;
};
