#pragma once
// What a discovery endpoint needs of a datagram port: open and close it, aim and
// send single datagrams, and hear every one that arrives through OnDataIn,
// raised from the owning thread's event loop. TUdpPort is the real one; tests
// hand the endpoint a port that opens no socket. Failures raise
// ECommunicationError with the reason text.

#include <QString>
#include <functional>

class TDatagramPort {
public:
    using TDataInEvent = std::function<void(TDatagramPort* Sender, const QString& Datagram,
                                            const QString& SourceAddress, int SourcePort)>;

    virtual ~TDatagramPort() = default;

    virtual bool Active() const = 0;
    virtual void SetActive(bool Value) = 0;
    // "Name=Value"; returns the setting as it now stands.
    virtual QString Config(const QString& Setting) = 0;
    virtual int LocalPort() const = 0;
    virtual void SetLocalPort(int Value) = 0;
    virtual int RemotePort() const = 0;
    virtual void SetRemotePort(int Value) = 0;
    virtual QString RemoteHost() const = 0;
    virtual void SetRemoteHost(const QString& Value) = 0;
    virtual void Send(const QString& Text) = 0;
    virtual bool AcceptData() const = 0;
    virtual void SetAcceptData(bool Value) = 0;
    virtual void SetOnDataIn(TDataInEvent Handler) = 0;

protected:
    TDatagramPort() = default;
    TDatagramPort(const TDatagramPort&) = default;
    TDatagramPort& operator=(const TDatagramPort&) = default;
};
