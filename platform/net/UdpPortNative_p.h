#pragma once
// Private to the UDP port; no public header includes it.
//
// What the UDP port needs from the socket layer below Qt: a handle of its own on
// the socket Qt bound, the system's own reason texts for failed sends, broadcast
// permission and a receive buffer large enough for bursts of answers, and a
// reader thread that keeps the socket's receive buffer empty. The reader's loop
// is shared (UdpPortNative.cpp); each system supplies its wait and its read.

#include <QByteArray>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace UdpPortNative {

constexpr qintptr NoSocket = -1;

// A second handle on the bound socket Descriptor, which its first owner may then
// close: Qt binds (its bind modes and error texts), the port reads and sends.
// NoSocket, with Reason set, when the system refuses.
qintptr TakeSocket(qintptr Descriptor, QString& Reason);
void CloseSocket(qintptr Socket);

// Allows broadcasts and asks for a receive buffer of ReceiveBuffer bytes, or the
// largest the system grants when that is 0.
void PrepareSocket(qintptr Socket, int ReceiveBuffer);

// Sends one datagram; returns the system's reason text on failure, else empty.
QString SendTo(qintptr Socket, const QByteArray& Bytes, quint32 Address, quint16 Port);

// The receive buffer size the socket was given, in bytes.
int ReceiveBufferSize(qintptr Socket);

struct TDatagram {
    QByteArray Payload;
    quint32 Source = 0; // IPv4, host byte order
    quint16 SourcePort = 0;
};

// Datagrams handed on together.
constexpr std::size_t BatchSize = 64;
// What DrainNow reads at most: 512 datagrams, more than a stock receive buffer
// holds of answers.
constexpr std::size_t DrainNowBatches = 8;

// One system's side of the reader: waiting for the socket or a wake-up, and
// reading what waits.
class TSocketReader {
public:
    enum class TWake { Readable, Stopping, Nothing, Failed };
    enum class TRead { More, Empty, Failed };

    virtual ~TSocketReader() = default;
    // Blocks until datagrams wait or Wake is called. Failed: the wait itself
    // failed, and that was logged.
    virtual TWake Wait() = 0;
    virtual void Wake() = 0;
    // Appends up to BatchSize datagrams to Batch. More: read again; Empty: the
    // socket is empty; Failed: reading must end, for Reason.
    virtual TRead Read(std::vector<TDatagram>& Batch, QString& Reason) = 0;
};
// Raises ECommunicationError when the system refuses.
std::unique_ptr<TSocketReader> MakeSocketReader(qintptr Socket);

// A thread that waits on the socket and reads every datagram as soon as it
// arrives, many per system call where the system has such a call, handing them
// on in arrival order to Sink, a batch at a time, on its own thread or on the
// thread that calls DrainNow (Sink may take the batch's datagrams; the rest are
// dropped). It does nothing else, so
// bursts wait in memory rather than overflow the kernel's buffer while the
// owner's thread is busy. Destruction stops the thread and waits for it; Sink
// is not called after that.
class TReader {
public:
    using TSink = std::function<void(std::vector<TDatagram>& Batch)>;
    TReader(qintptr Socket, TSink Sink);
    ~TReader();
    TReader(const TReader&) = delete;
    TReader& operator=(const TReader&) = delete;

    // Reads what is waiting now on the caller's thread, unless the reader thread
    // is reading already. For an owner that is busy with earlier datagrams: a
    // woken reader thread that has to share the owner's core can wait a whole
    // scheduler tick (4 ms on common kernels) before it runs, and at LAN speed a
    // stock receive buffer (about 500 answers) fills in under 2 ms. Reads at most
    // one buffer's worth: a host that sends as fast as we read would otherwise
    // keep the caller here for good.
    void DrainNow();

private:
    void Run();
    // Reads until the socket is empty, or MostBatches batches have been read;
    // false when reading should end.
    bool Drain(std::size_t MostBatches);

    std::unique_ptr<TSocketReader> FSocket;
    TSink FSink;
    std::atomic<bool> FStop{false};
    // Held by whichever thread reads: batches reach Sink in arrival order.
    std::mutex FReading;
    std::vector<TDatagram> FBatch;
    std::thread FThread;
};

} // namespace UdpPortNative
