#pragma once
// A UDP port for broadcast discovery: one IPv4 socket bound to every local
// address, sends as single datagrams to RemoteHost:RemotePort, and reports every
// datagram that arrives through OnDataIn, raised from the owning thread's event
// loop. Text goes over the wire in the ANSI code page. Failures raise
// ECommunicationError with the system's reason text.

#include "DatagramPort.h"

#include <QHostAddress>
#include <QObject>
#include <QString>
#include <deque>
#include <functional>
#include <memory>

#include "UdpPortNative.h"

class QUdpSocket;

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
    // "Interface=NAME" sends through that adapter only. Returns the setting as it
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

private:
    void ReadPendingDatagrams();
    void TakeThroughQt(QUdpSocket& Socket, int Most);
    void CloseSocket();

    std::unique_ptr<QUdpSocket> FSocket;
    bool FShareLocalPort = false;
    QString FInterface;
    bool FAcceptData = true;
    int FLocalPort = 0;
    int FRemotePort = 0;
    QString FRemoteHost;
    QHostAddress FRemoteAddress;
    TDataInEvent FOnDataIn;
    // Read but not yet reported, oldest first. A handler that runs a nested event
    // loop reads more in there; those queue up behind the ones it interrupted.
    std::deque<UdpPortNative::TDatagram> FPending;
    // Set while OnDataIn runs: the socket that is emitting can't be deleted then.
    bool FInDataIn = false;
    // Cleared by the destructor, so a drain running below it stops.
    std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
};
