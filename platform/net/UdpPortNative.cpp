/*
 * Runs the reader's loop shared by every system. The constructor starts a thread in Run, which
 * waits on the system's TSocketReader and drains the socket into Sink a batch at a time. DrainNow
 * lets the owner's thread read in the same way. FReading keeps the two readers from interleaving,
 * so batches reach Sink in arrival order. FStop, set by the destructor or by a failed read, ends
 * both loops.
 */
#include "platform/net/UdpPortNative_p.h"

#include "platform/net/NetLogging.h"

#include <cstdint>

// The reader's loop, the same on every system: wait, then read until the socket
// is empty, handing on each batch; stop when told or when reading fails.

namespace UdpPortNative {

TReader::TReader(qintptr Socket, TSink Sink)
    : FSocket(MakeSocketReader(Socket)), FSink(std::move(Sink)) {
    // Started last, once FSocket and FSink are set, because Run uses both at once.
    FThread = std::thread([this] { Run(); });
}

TReader::~TReader() {
    // Stop is set before the wake-up so that a Run woken by it sees it; join then waits until Sink
    // can no longer be called.
    FStop.store(true, std::memory_order_relaxed);
    FSocket->Wake();
    FThread.join();
}

void TReader::DrainNow() {
    // try_to_lock: when the reader thread holds FReading it is already draining, and the caller
    // returns at once instead of queueing behind it.
    const std::unique_lock<std::mutex> Hold(FReading, std::try_to_lock);
    if (Hold.owns_lock())
        Drain(DrainNowBatches);
}

void TReader::Run() {
    for (;;) {
        const TSocketReader::TWake Woken = FSocket->Wait();
        if (Woken == TSocketReader::TWake::Failed || Woken == TSocketReader::TWake::Stopping ||
            FStop.load(std::memory_order_relaxed))
            return;
        if (Woken == TSocketReader::TWake::Nothing)
            continue;
        const std::lock_guard<std::mutex> Hold(FReading);
        if (!Drain(SIZE_MAX))
            return;
    }
}

bool TReader::Drain(std::size_t MostBatches) {
    for (std::size_t Batches = 0; Batches < MostBatches; ++Batches) {
        if (FStop.load(std::memory_order_relaxed))
            return false;
        FBatch.clear();
        QString Reason;
        const TSocketReader::TRead Result = FSocket->Read(FBatch, Reason);
        if (!FBatch.empty())
            FSink(FBatch);
        if (Result == TSocketReader::TRead::Empty)
            return true;
        if (Result == TSocketReader::TRead::Failed) {
            qCWarning(lcUdpPort).noquote() << "receiving stopped:" << Reason;
            FStop.store(true, std::memory_order_relaxed);
            return false;
        }
    }
    return true;
}

} // namespace UdpPortNative
