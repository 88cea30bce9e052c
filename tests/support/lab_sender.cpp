// lab_sender: "aloha" traffic for the benchmarks and the flood test, sent to the
// lab's subnet broadcast address and nowhere else.
#include "LabCheck.h"
#include "LabSender.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace labsender;

namespace {

using TClock = std::chrono::steady_clock;

// The most datagrams one sendmmsg takes (UIO_MAXIOV).
constexpr std::size_t BatchLimit = 1024;

// Prints the message under the program's name and exits with status 1; main uses 2 for a bad
// command line.
[[noreturn]] void Fail(const std::string& Message) {
    std::fprintf(stderr, "lab_sender: %s\n", Message.c_str());
    std::exit(1);
}

// Opens a UDP socket that may broadcast and is connected to the lab's broadcast address on the
// aloha port. Every failure ends the program, except pinning to the device, whose result is
// ignored.
int OpenSocket(const std::string& Interface) {
    const int Socket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (Socket < 0)
        Fail(std::string("cannot open a UDP socket: ") + std::strerror(errno));
    const int On = 1;
    if (setsockopt(Socket, SOL_SOCKET, SO_BROADCAST, &On, sizeof On) != 0)
        Fail(std::string("cannot allow broadcasts: ") + std::strerror(errno));
    // Pin the socket to the lab interface where the namespace lets us; the
    // destination check already keeps every datagram on it.
    (void)setsockopt(Socket, SOL_SOCKET, SO_BINDTODEVICE, Interface.c_str(),
                     static_cast<socklen_t>(Interface.size()));
    sockaddr_in To{};
    To.sin_family = AF_INET;
    To.sin_port = htons(lab::AlohaPort);
    To.sin_addr.s_addr = htonl(lab::ParseDotted(lab::Broadcast));
    // Connected once: no route lookup per datagram, and no other destination.
    if (connect(Socket, reinterpret_cast<const sockaddr*>(&To), sizeof To) != 0)
        Fail(std::string("cannot aim at ") + lab::Broadcast + ": " + std::strerror(errno));
    return Socket;
}

// Sends Datagrams[0, Count) in order, waiting out a full send queue. Returns
// only when all went out; any other refusal ends the program.
void SendAll(int Socket, const std::string* const* Datagrams, std::size_t Count) {
    // Static, so the same arrays are reused on every call: SendAll must not run on two threads at
    // once.
    static mmsghdr Headers[BatchLimit];
    static iovec Parts[BatchLimit];
    std::size_t Done = 0;
    while (Done < Count) {
        // At most BatchLimit per sendmmsg, e.g. 2500 datagrams go as 1024, 1024 and 452, or in
        // more calls if the kernel takes fewer.
        const std::size_t Batch = std::min(Count - Done, BatchLimit);
        for (std::size_t i = 0; i < Batch; ++i) {
            Parts[i].iov_base = const_cast<char*>(Datagrams[Done + i]->data());
            Parts[i].iov_len = Datagrams[Done + i]->size();
            // Each header is cleared first, since sendmmsg writes msg_len back into it.
            Headers[i] = mmsghdr{};
            Headers[i].msg_hdr.msg_iov = &Parts[i];
            Headers[i].msg_hdr.msg_iovlen = 1;
        }
        // sendmmsg may send fewer than asked; Done advances by Sent, and the next round refills
        // the headers from the first unsent datagram.
        const int Sent = sendmmsg(Socket, Headers, static_cast<unsigned>(Batch), 0);
        if (Sent < 0) {
            // Interrupted before anything went: the same batch is tried again.
            if (errno == EINTR)
                continue;
            // Send queue full: wait briefly and retry the same batch instead of dropping it.
            if (errno == ENOBUFS || errno == EAGAIN) {
                std::this_thread::sleep_for(std::chrono::microseconds(50));
                continue;
            }
            Fail(std::string("sending failed: ") + std::strerror(errno));
        }
        Done += static_cast<std::size_t>(Sent);
    }
}

// The socket and the report that the send functions fill in for main.
struct TSendState {
    int Socket;
    TReport Report;
};

// Rate and Burst mode: sends the Names prepared responses in turn, so valid response k carries
// name k mod Names.
void SendValid(TSendState& State, const TOptions& Options, TClock::time_point Start) {
    std::vector<std::string> Datagrams;
    // All responses are built once; the batches only point into this vector, so it must not grow
    // while sending.
    Datagrams.reserve(Options.Names);
    for (int i = 0; i < Options.Names; ++i)
        Datagrams.push_back(FindServerResponse(i, Options.Names));
    std::vector<const std::string*> Order(BatchLimit);

    // Rate mode sends Rate times Seconds in total, rounded, e.g. 1000/s for 2.5 s gives 2500.
    const long long Total =
        Options.Mode == TOptions::EMode::Burst
            ? Options.Count
            : static_cast<long long>(std::llround(Options.Rate * Options.Seconds));
    long long Sent = 0;
    long long Bytes = 0;
    int Next = 0;
    while (Sent < Total) {
        long long Due = Total;
        if (Options.Mode == TOptions::EMode::Rate) {
            const double Elapsed = std::chrono::duration<double>(TClock::now() - Start).count();
            // Due counts the datagrams whose time has come, the one at time 0 included: at 1000/s,
            // 0.0105 s elapsed gives 10 + 1 = 11.
            Due = std::min(Total, static_cast<long long>(Options.Rate * Elapsed) + 1);
            if (Due <= Sent) {
                // Sleep until the next datagram is due, but not much less than
                // that: the kernel's timer slack is some 50 us.
                const double At = static_cast<double>(Sent) / Options.Rate;
                const auto Wake = Start + std::chrono::duration_cast<TClock::duration>(
                                              std::chrono::duration<double>(At));
                std::this_thread::sleep_until(Wake);
                continue;
            }
        }
        // In Burst mode Due is Total, so it sends as fast as SendAll returns, 1024 at a time.
        const auto Batch = static_cast<std::size_t>(
            std::min<long long>(Due - Sent, static_cast<long long>(BatchLimit)));
        for (std::size_t i = 0; i < Batch; ++i) {
            Order[i] = &Datagrams[Next];
            Bytes += static_cast<long long>(Datagrams[Next].size());
            // Next wraps at Names and carries the cycle over from one batch to the next.
            Next = (Next + 1) % Options.Names;
        }
        SendAll(State.Socket, Order.data(), Batch);
        Sent += static_cast<long long>(Batch);
    }
    State.Report.Sent = Sent;
    State.Report.Bytes = Bytes;
    State.Report.Kinds["find_server_response"] = Sent;
}

// Flood mode: Count datagrams of mixed kinds from the seeded generator, each counted by its kind.
void SendFlood(TSendState& State, const TOptions& Options, TClock::time_point Start) {
    TFloodGenerator Generator(Options.Seed, Options.Names, Options.RandomPool);
    // The same buffers are refilled for each batch; SendAll has sent them all before the next
    // fill.
    std::vector<std::string> Buffers(BatchLimit);
    std::vector<const std::string*> Order(BatchLimit);
    std::array<long long, FloodKindCount> PerKind{};
    long long Sent = 0;
    long long Bytes = 0;
    // Smaller batches when paced, so the rate stays even.
    const std::size_t BatchSize = Options.Rate > 0 ? 64 : BatchLimit;
    while (Sent < Options.Count) {
        // Paced: waits until the batch's first datagram is due, e.g. at 500/s, Sent 640 waits
        // until 1.28 s after Start; the 64 of the batch then go at once.
        if (Options.Rate > 0) {
            const auto Wake = Start + std::chrono::duration_cast<TClock::duration>(
                                          std::chrono::duration<double>(Sent / Options.Rate));
            std::this_thread::sleep_until(Wake);
        }
        const auto Batch = static_cast<std::size_t>(
            std::min<long long>(Options.Count - Sent, static_cast<long long>(BatchSize)));
        for (std::size_t i = 0; i < Batch; ++i) {
            // Next returns the kind it wrote, which indexes PerKind; this relies on the nine kinds
            // numbering 0 to 8.
            ++PerKind[static_cast<int>(Generator.Next(Buffers[i]))];
            Bytes += static_cast<long long>(Buffers[i].size());
            Order[i] = &Buffers[i];
        }
        SendAll(State.Socket, Order.data(), Batch);
        Sent += static_cast<long long>(Batch);
    }
    State.Report.Sent = Sent;
    State.Report.Bytes = Bytes;
    // Every kind gets an entry in the report, zero counts included.
    for (int k = 0; k < FloodKindCount; ++k)
        State.Report.Kinds[FloodKindName(static_cast<EFloodKind>(k))] = PerKind[k];
}

// One hostile host for Options.Seconds: as fast as the link takes it, or paced.
void SendProfile(TSendState& State, const TOptions& Options, TClock::time_point Start) {
    // Stops by time, not by count: whole batches go out while time remains, so Sent is a multiple
    // of the batch size.
    TProfileGenerator Generator(Options.Profile, Options.Names, Options.Seed);
    std::vector<std::string> Buffers(BatchLimit);
    std::vector<const std::string*> Order(BatchLimit);
    long long Sent = 0;
    long long Bytes = 0;
    const std::size_t BatchSize = Options.Rate > 0 ? 64 : 256;
    const auto End = Start + std::chrono::duration_cast<TClock::duration>(
                                 std::chrono::duration<double>(Options.Seconds));
    while (TClock::now() < End) {
        // The paced wait is capped at End; the batch after that wake is still sent before the loop
        // ends.
        if (Options.Rate > 0)
            std::this_thread::sleep_until(std::min(
                End, Start + std::chrono::duration_cast<TClock::duration>(
                                 std::chrono::duration<double>(Sent / Options.Rate))));
        for (std::size_t i = 0; i < BatchSize; ++i) {
            Generator.Next(Buffers[i]);
            Bytes += static_cast<long long>(Buffers[i].size());
            Order[i] = &Buffers[i];
        }
        SendAll(State.Socket, Order.data(), BatchSize);
        Sent += static_cast<long long>(BatchSize);
    }
    State.Report.Sent = Sent;
    State.Report.Bytes = Bytes;
    // A single entry, under the profile's name.
    State.Report.Kinds[ProfileName(Options.Profile)] = Sent;
}

} // namespace

// Options are parsed and the lab is checked before any socket opens, so a bad command line or a
// host outside the lab sends nothing.
int main(int argc, char* argv[]) {
    std::vector<std::string> Args(argv + 1, argv + argc);
    // Help is recognised only as the first argument, and exits 0.
    if (!Args.empty() && (Args[0] == "--help" || Args[0] == "-h")) {
        std::fputs(UsageText().c_str(), stdout);
        return 0;
    }
    TOptions Options;
    try {
        Options = ParseOptions(Args);
    } catch (const std::invalid_argument& e) {
        // A bad command line gets the message and the usage on stderr, and exit status 2.
        std::fprintf(stderr, "lab_sender: %s\n\n%s", e.what(), UsageText().c_str());
        return 2;
    }
    const lab::TLabCheck Lab = lab::CheckLab();
    if (!Lab.Inside)
        Fail("refusing to send: " + Lab.Problem);

    TSendState State{OpenSocket(Lab.Interface), {}};
    State.Report.Interface = Lab.Interface;
    State.Report.Names = Options.Names;
    State.Report.RequestedRate = Options.Rate;
    // Start is taken after the socket opens, so the pacing and the reported Seconds leave out the
    // set-up.
    const auto Start = TClock::now();
    switch (Options.Mode) {
    case TOptions::EMode::Rate:
        State.Report.Mode = "rate";
        SendValid(State, Options, Start);
        break;
    case TOptions::EMode::Burst:
        State.Report.Mode = "burst";
        SendValid(State, Options, Start);
        break;
    case TOptions::EMode::Flood:
        State.Report.Mode = "flood";
        SendFlood(State, Options, Start);
        break;
    case TOptions::EMode::Profile:
        State.Report.Mode = std::string("profile ") + ProfileName(Options.Profile);
        SendProfile(State, Options, Start);
        break;
    }
    // The time actually spent sending, which can differ from the Seconds asked for.
    State.Report.Seconds = std::chrono::duration<double>(TClock::now() - Start).count();
    close(State.Socket);
    // The JSON line goes to stdout; the other messages go to stderr.
    std::printf("%s\n", FormatReport(State.Report).c_str());
    return 0;
}
