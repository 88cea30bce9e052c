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

    // A datagram the port turned away instead of reporting it: one larger than
    // the "LargestDatagram=N" setting, counted in bytes before any decoding
    // (Bytes: its size), or, once per opening, the first that found the
    // receive queue full (Bytes: the queue's bound; no source).
    struct TDroppedData {
        enum class TReason { TooLarge, QueueFull };
        TReason Reason;
        qint64 Bytes = 0;
        QString SourceAddress;
        int SourcePort = 0;
    };
    using TDataDroppedEvent = std::function<void(TDatagramPort* Sender, const TDroppedData& Drop)>;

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
    virtual void SetOnDataDropped(TDataDroppedEvent Handler) = 0;

protected:
    TDatagramPort() = default;
    TDatagramPort(const TDatagramPort&) = default;
    TDatagramPort& operator=(const TDatagramPort&) = default;
};
