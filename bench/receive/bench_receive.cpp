// bench_receive: what a receiver spends per datagram, apart from any sender.
//
// The receiver runs in a child process of its own. Once it is open and idle the
// child is stopped (SIGSTOP), N distinct find responses are queued in its socket
// (lab_sender --burst N, which must all fit its receive buffer), and the child is
// resumed; it takes them in and reports the CPU time of its whole process, every
// thread, from before the stop to the last datagram. Receivers: the scanning
// endpoint (log line per response, each name kept once in a set, as the window
// does), the UDP port alone, and a bare recvmmsg loop on a socket bound the same
// way, the limit. Trials alternate between receivers, so the machine's load
// falls on all of them alike.
#include "AlohaUDP.h"
#include "LabReceivers.h"
#include "LabRun.h"
#include "platform/net/UdpPort.h"

#include <QCoreApplication>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace labsender;

namespace {

// The port the port child and the bare child bind to.
constexpr quint16 Port = 15350;

// Receivers run in this order within each repeat; Count must fit the socket's receive buffer, or
// RunOne throws.
struct TBenchOptions {
    std::vector<std::string> Receivers{"endpoint", "port", "bare"};
    long long Count = 8000;
    int Repeats = 3;
};

const char* const Usage =
    "Usage: scripts/netlab -- build/bin/bench_receive [--receivers LIST] [--count N]\n"
    "         [--repeats R]\n"
    "\n"
    "LIST is a comma-separated choice of endpoint, port and bare (default all three);\n"
    "N datagrams per trial (default 8000: they must fit the socket's receive buffer).\n";

// CPU time of the whole process in nanoseconds, summed over all its threads, so work on any helper
// thread counts too.
double ProcessCpuNs() {
    timespec Now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &Now);
    return double(Now.tv_sec) * 1e9 + double(Now.tv_nsec);
}

// --- the child: one receiver, N datagrams --------------------------------------

void Ready() {
    // RunOne polls the child's output for this word before it stops the child.
    std::printf("ready\n");
    std::fflush(stdout);
}

void Report(double CpuNs, long long Received) {
    // RunOne reads cpu_ns and received from this line with JsonField.
    std::printf("{\"cpu_ns\":%.0f,\"received\":%lld}\n", CpuNs, Received);
    std::fflush(stdout);
}

// Runs the event loop until Count reaches N, with the CPU time from Start.
int RunQtChild(long long N, const long long& Count) {
    // Start stays 0 until the settle timer fires, and Check ignores the count until then.
    double Start = 0;
    QTimer Settle;
    Settle.setSingleShot(true);
    QObject::connect(&Settle, &QTimer::timeout, [&] {
        Start = ProcessCpuNs();
        Ready();
    });
    // Whatever the opening itself brings (the endpoint hears its own request) is
    // over before the measure starts.
    Settle.start(200);
    QTimer Check;
    QObject::connect(&Check, &QTimer::timeout, [&] {
        // Checked every millisecond, so the report comes up to about a millisecond after the last
        // datagram, and the CPU time includes this timer's own wakeups.
        if (Start > 0 && Count >= N) {
            Report(ProcessCpuNs() - Start, Count);
            QCoreApplication::exit(0);
        }
    });
    Check.start(1);
    return QCoreApplication::exec();
}

// Each response is counted and its name kept in a set, and the activity log is on, so the log line
// per response is part of the cost.
int RunEndpointChild(long long N) {
    long long Count = 0;
    QSet<QString> Names;
    TAlohaUDP Endpoint(false);
    Endpoint.SetOnFindServerResponseReceived(
        [&](TAlohaUDP*, const QString& ServerName, const QString&, qint32) {
            ++Count;
            Names.insert(ServerName);
        });
    Endpoint.SetActivityLogEnabled(true);
    // A failed start ends the child without "ready", which RunOne reports as a receiver that did
    // not start.
    if (!Endpoint.StartCommunication())
        return 1;
    // The request's own echo arrives within the 200 ms settle time, before Start is taken.
    Endpoint.SendFindServerMessage();
    return RunQtChild(N, Count);
}

int RunPortChild(long long N) {
    long long Count = 0;
    TUdpPort UdpPort;
    UdpPort.Config("ShareLocalPort=True");
    UdpPort.SetLocalPort(Port);
    UdpPort.SetOnDataIn([&](TDatagramPort*, const QString&, const QString&, int) { ++Count; });
    UdpPort.SetActive(true);
    return RunQtChild(N, Count);
}

// poll and recvmmsg on a socket bound like the port's, with the buffer the
// port asks for.
int RunBareChild(long long N) {
    const int Socket = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const int On = 1;
    // Options as the port's: address reuse, broadcast, and a 4 MiB receive buffer, which the
    // kernel reports as double.
    const int Buffer = 4 * 1024 * 1024;
    setsockopt(Socket, SOL_SOCKET, SO_REUSEADDR, &On, sizeof On);
    setsockopt(Socket, SOL_SOCKET, SO_BROADCAST, &On, sizeof On);
    setsockopt(Socket, SOL_SOCKET, SO_RCVBUF, &Buffer, sizeof Buffer);
    sockaddr_in Address{};
    Address.sin_family = AF_INET;
    Address.sin_port = htons(Port);
    Address.sin_addr.s_addr = htonl(INADDR_ANY);
    if (bind(Socket, reinterpret_cast<const sockaddr*>(&Address), sizeof Address) != 0)
        return 1;
    // 64 datagrams per recvmmsg call of up to 2048 bytes each; the arrays are static so their 128
    // KiB does not sit on the stack.
    constexpr int Batch = 64;
    static char Buffers[Batch][2048];
    static iovec Parts[Batch];
    static sockaddr_in Sources[Batch];
    static mmsghdr Headers[Batch];
    // Waits 200 ms, as long as the Qt children's settle timer, before taking Start.
    usleep(200000);
    const double Start = ProcessCpuNs();
    Ready();
    long long Count = 0;
    // poll waits without limit; then recvmmsg drains with MSG_DONTWAIT until it returns 0 or -1
    // (nothing left), and poll waits again.
    while (Count < N) {
        pollfd Wait{Socket, POLLIN, 0};
        if (poll(&Wait, 1, -1) <= 0)
            continue;
        for (;;) {
            // Refilled before each call because recvmmsg writes back msg_namelen and the lengths
            // into the headers.
            for (int i = 0; i < Batch; ++i) {
                Parts[i] = {Buffers[i], sizeof Buffers[i]};
                Headers[i] = mmsghdr{};
                Headers[i].msg_hdr.msg_name = &Sources[i];
                Headers[i].msg_hdr.msg_namelen = sizeof Sources[i];
                Headers[i].msg_hdr.msg_iov = &Parts[i];
                Headers[i].msg_hdr.msg_iovlen = 1;
            }
            const int Got = recvmmsg(Socket, Headers, Batch, MSG_DONTWAIT, nullptr);
            if (Got <= 0)
                break;
            // Count can pass N by up to one batch; Report prints the actual count.
            Count += Got;
        }
    }
    Report(ProcessCpuNs() - Start, Count);
    close(Socket);
    return 0;
}

// --- the driver ----------------------------------------------------------------

bool WaitForStop(pid_t Pid) {
    // Polls the child's state up to 2000 times, 1 ms apart (about 2 s); 'T' means stopped.
    const std::string Path = "/proc/" + std::to_string(Pid) + "/stat";
    for (int i = 0; i < 2000; ++i) {
        std::ifstream Stat(Path);
        std::string Text((std::istreambuf_iterator<char>(Stat)), std::istreambuf_iterator<char>());
        // The state follows the last ')', which closes the command name, so a name containing ')'
        // does not mislead the search.
        const std::size_t Paren = Text.rfind(')');
        // The state is two characters past ')', as in "1234 (bench_receive) T …".
        if (Paren != std::string::npos && Paren + 2 < Text.size() && Text[Paren + 2] == 'T')
            return true;
        usleep(1000);
    }
    return false;
}

struct TResult {
    double NsPerDatagram = 0;
    long long Dropped = 0;
};

// One trial: start the child, wait for ready, stop it, queue N datagrams, check that none were
// dropped, resume it, and read its report.
TResult RunOne(const std::string& Kind, long long N) {
    char Self[4096] = {};
    // readlink adds no terminating NUL; the zeroed buffer and the size minus one leave one in
    // place.
    const ssize_t Length = readlink("/proc/self/exe", Self, sizeof Self - 1);
    if (Length <= 0)
        throw std::runtime_error("cannot find this program");
    TSenderProcess Child;
    Child.Start(Self, {"--child", Kind, "--count", std::to_string(N)});
    // Waits up to about 10 s for "ready", failing early if the child ends first.
    for (int i = 0; Child.Report().find("ready") == std::string::npos; ++i) {
        if (Child.Finished() || i > 10000)
            throw std::runtime_error(Kind + ": the receiver did not start: " + Child.Report());
        usleep(1000);
    }
    usleep(50000);
    // While the child is stopped nothing is read, so all N datagrams queue in its socket and the
    // measured CPU covers only taking them in.
    kill(Child.Pid(), SIGSTOP);
    if (!WaitForStop(Child.Pid()))
        throw std::runtime_error(Kind + ": the receiver did not stop");
    // The RcvbufErrors difference across the burst counts datagrams the full buffer turned away.
    const TUdpCounters Before = ReadUdpCounters();
    TSenderProcess Sender;
    // --names N makes every one of the N responses distinct.
    Sender.Start(SenderPath(), {"--burst", std::to_string(N), "--names", std::to_string(N)});
    Sender.Wait();
    if (Sender.ExitStatus() != 0)
        throw std::runtime_error("lab_sender ended with status " +
                                 std::to_string(Sender.ExitStatus()));
    TResult Result;
    Result.Dropped = static_cast<long long>(ReadUdpCounters().RcvbufErrors - Before.RcvbufErrors);
    if (Result.Dropped > 0) {
        // The child would wait for datagrams that never come, so it is killed before the throw.
        kill(Child.Pid(), SIGKILL);
        throw std::runtime_error(Kind + ": " + std::to_string(Result.Dropped) + " of " +
                                 std::to_string(N) +
                                 " datagrams did not fit the receive buffer; use a smaller --count");
    }
    kill(Child.Pid(), SIGCONT);
    // Gives the child about 60 s to take everything in and exit.
    for (int i = 0; !Child.Finished(); ++i) {
        if (i > 60000)
            throw std::runtime_error(Kind + ": the receiver did not take all datagrams in");
        usleep(1000);
    }
    const double Cpu = JsonField(Child.Report(), "cpu_ns");
    const double Received = JsonField(Child.Report(), "received");
    // The trial fails when cpu_ns reads negative or fewer than N were received.
    if (Cpu < 0 || Received < N)
        throw std::runtime_error(Kind + ": no report: " + Child.Report());
    // Divided by N, not by the count received: 8000000 ns over 8000 datagrams is 1000 ns, printed
    // as 1.00 us.
    Result.NsPerDatagram = Cpu / double(N);
    return Result;
}

} // namespace

// The same program is the driver and, with --child, the receiver that RunOne starts from
// /proc/self/exe.
int main(int argc, char* argv[]) {
    TBenchOptions o;
    std::string Child;
    try {
        for (int i = 1; i < argc; ++i) {
            const std::string Option = argv[i];
            if (Option == "--help" || Option == "-h") {
                std::fputs(Usage, stdout);
                return 0;
            }
            if (i + 1 >= argc)
                throw std::invalid_argument(Option + " needs a value");
            const std::string Value = argv[++i];
            if (Option == "--receivers") {
                o.Receivers = labsender::SplitList(Value);
                for (const std::string& r : o.Receivers)
                    if (r != "endpoint" && r != "port" && r != "bare")
                        throw std::invalid_argument("unknown receiver '" + r + "'");
            } else if (Option == "--count") {
                // --count is limited to 1…1000000 and --repeats to 1…1000.
                o.Count = WholeNumberOption(Option, Value, 1, 1000000);
            } else if (Option == "--repeats") {
                o.Repeats = static_cast<int>(WholeNumberOption(Option, Value, 1, 1000));
            } else if (Option == "--child") {
                Child = Value;
            } else {
                throw std::invalid_argument("unknown option '" + Option + "'");
            }
        }
    } catch (const std::invalid_argument& e) {
        std::fprintf(stderr, "bench_receive: %s\n\n%s", e.what(), Usage);
        return 2;
    }
    // Created after parsing; the Qt children need it for their event loop.
    QCoreApplication App(argc, argv);
    if (!Child.empty()) {
        // Started by the driver below, inside the lab, with its log folder.
        if (Child == "endpoint")
            return RunEndpointChild(o.Count);
        if (Child == "port")
            return RunPortChild(o.Count);
        // Any --child value other than endpoint or port runs the bare loop, since only --receivers
        // names are checked.
        return RunBareChild(o.Count);
    }
    QTemporaryDir LogHome;
    if (const int Status = EnterLabWithTemporaryLogs("bench_receive", LogHome))
        return Status;
    try {
        std::printf("bench_receive: CPU time per datagram of a receiver taking in %lld queued "
                    "find responses, median of %d\n",
                    o.Count, o.Repeats);
        std::vector<std::vector<double>> Times(o.Receivers.size());
        // Repeats are the outer loop and receivers the inner one, so trials of different receivers
        // alternate.
        for (int r = 0; r < o.Repeats; ++r) {
            for (std::size_t k = 0; k < o.Receivers.size(); ++k) {
                const TResult t = RunOne(o.Receivers[k], o.Count);
                Times[k].push_back(t.NsPerDatagram / 1000);
                std::printf("  %-9s trial %d: %7.2f us per datagram\n", o.Receivers[k].c_str(),
                            r + 1, t.NsPerDatagram / 1000);
                std::fflush(stdout);
            }
        }
        // Stays -1 unless bare is in the list; only then are ratios printed.
        double Bare = -1;
        for (std::size_t k = 0; k < o.Receivers.size(); ++k)
            if (o.Receivers[k] == "bare")
                Bare = Median(Times[k]);
        std::string Json = "{";
        for (std::size_t k = 0; k < o.Receivers.size(); ++k) {
            const double m = Median(Times[k]);
            std::printf("%-9s %7.2f us per datagram", o.Receivers[k].c_str(), m);
            // Keys are named after the receiver, as "endpoint_us" and "endpoint_ratio".
            Json += (Json.size() > 1 ? "," : "") + ("\"" + o.Receivers[k] + "_us\":") +
                    std::to_string(m);
            if (Bare > 0 && o.Receivers[k] != "bare") {
                std::printf("  %.2fx bare", m / Bare);
                Json += ",\"" + o.Receivers[k] + "_ratio\":" + std::to_string(m / Bare);
            }
            std::printf("\n");
        }
        std::printf("%s}\n", Json.c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_receive: %s\n", e.what());
        return 1;
    }
    return 0;
}
