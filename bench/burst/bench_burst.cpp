// bench_burst: K distinct servers answer one find request at once (lab_sender
// --burst K --names K, back to back through sendmmsg). Counted is what each
// receiver lists: `aloha find` (its output lines) and the window (its rows), each
// in a process of its own, beside the limit, a bare recvmmsg loop on a socket
// with the same receive buffer. Every K at two buffer sizes: the largest this
// system grants, and 212,992 bytes, a stock desktop's net.core.rmem_max (the
// port's benchmark setting ReceiveBuffer asks for it; the kernel doubles it).
// A few trials per point; the median counts.
#include "AlohaUDP.h"
#include "LabReceivers.h"
#include "LabRun.h"
#include "Main.h"
#include "platform/widgets/ListGrid.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

using namespace labsender;

namespace {

constexpr int StockBuffer = 212992;
// Only the bare receiver gets this in place of 0; find and the window are then given no size and
// keep their own.
constexpr int LargestBuffer = 4 * 1024 * 1024; // what the port asks for by default
// A receiver whose count has not changed for this long is taken as done; shorter, and a slow
// receiver's late rows drop out of the figure.
constexpr int QuietMs = 500;

// The defaults match Usage; every receiver runs every size at every buffer, Repeats times each.
struct TBenchOptions {
    std::vector<std::string> Receivers{"bare", "find", "window"};
    std::vector<long long> Sizes{1000, 2000, 5000, 10000, 20000};
    std::vector<std::string> Buffers{"full", "stock"};
    int Repeats = 3;
    bool CoresApart = true;
};

const char* const Usage =
    "Usage: scripts/netlab -- build/bin/bench_burst [--receivers LIST] [--sizes K,K,...]\n"
    "         [--buffers full,stock] [--repeats R] [--cores apart|shared]\n"
    "\n"
    "LIST is a comma-separated choice of bare, find and window (default all three);\n"
    "sizes default to 1000,2000,5000,10000,20000. The sender runs on a core of its\n"
    "own unless --cores shared is given.\n";

// Everything up to and including the last '/' of the sender's path, so "x/bin/lab_sender" gives
// "x/bin/aloha". With no '/', npos + 1 wraps to 0 and the bare program name is returned.
std::string Beside(const std::string& Program) {
    const std::string Sender = SenderPath();
    return Sender.substr(0, Sender.rfind('/') + 1) + Program;
}

// Whether a socket on the discovery port is open in this lab (/proc/net/udp).
bool DiscoveryPortOpen() {
    std::ifstream Table("/proc/net/udp");
    std::string Line;
    // The match must start within the first 40 characters, where the address columns are. A socket
    // any other process holds on the port also ends the wait.
    while (std::getline(Table, Line))
        if (Line.find(":3BF6 ") != std::string::npos && Line.find(":3BF6 ") < 40)
            return true;
    return false;
}

// --- the window, in a child process ----------------------------------------------

class TBenchWindow : public TfrmMain {
public:
    explicit TBenchWindow(int Buffer) : FBuffer(Buffer) {}

protected:
    // Buffer 0, the full setting, leaves the port's own receive buffer as it is.
    std::unique_ptr<TAlohaUDP> CreateAloha() override {
        auto Aloha = TfrmMain::CreateAloha();
        if (FBuffer > 0)
            Aloha->PortConfig(QStringLiteral("ReceiveBuffer=%1").arg(FBuffer));
        return Aloha;
    }

private:
    int FBuffer;
};

// Scans and prints the row count whenever it changes, until killed.
int RunWindowChild(int Buffer) {
    TBenchWindow Window(Buffer);
    Window.show();
    // A zero-delay timer presses Scan on the event loop's first pass, after show has been handled.
    QTimer::singleShot(0, &Window, [&] { Window.btnScanClick(&Window); });
    int Last = -1;
    QTimer Poll;
    // Printing only changes keeps the output small while rows arrive. The flush lets the driver
    // read each line while this process still runs, since a pipe's stdout is otherwise fully
    // buffered.
    QObject::connect(&Poll, &QTimer::timeout, [&] {
        const int Rows = Window.grdServers->RowCount();
        if (Rows != Last) {
            Last = Rows;
            std::printf("rows %d\n", Rows);
            std::fflush(stdout);
        }
    });
    Poll.start(20);
    return QApplication::exec();
}

// --- the driver ------------------------------------------------------------------

long long LastRows(const std::string& Output) {
    // The 5 skips "rows "; "rows 3\nrows 17\n" gives 17, and output with no such line gives 0.
    const std::size_t At = Output.rfind("rows ");
    return At == std::string::npos ? 0 : std::atoll(Output.c_str() + At + 5);
}

long long Lines(const std::string& Output) {
    // One result per newline; a last line without a newline is not counted.
    return static_cast<long long>(std::count(Output.begin(), Output.end(), '\n'));
}

// Sent and Rate come from the sender's JSON report; RcvbufErrors is the rise in the counter across
// the trial.
struct TPoint {
    long long Kept = 0;
    long long Sent = 0;
    double Rate = 0;
    long long RcvbufErrors = 0;
};

// One trial of a receiver in a child process: wait for its socket, burst, then
// take its count once it has stood still for QuietMs.
TPoint RunChild(const std::string& Kind, long long K, int Buffer) {
    TSenderProcess Receiver;
    if (Kind == "find") {
        std::vector<std::string> Args{"find", "--wait", "120", "--count", std::to_string(K)};
        if (Buffer > 0) {
            Args.push_back("--receive-buffer");
            Args.push_back(std::to_string(Buffer));
        }
        // find writes its answers as lines, which Count tallies.
        Receiver.Start(Beside("aloha"), Args);
    } else {
        char Self[4096] = {};
        // The window runs as this same program started again with --child; a failed readlink (-1)
        // is clamped to an empty path.
        const ssize_t Length = readlink("/proc/self/exe", Self, sizeof Self - 1);
        Receiver.Start(std::string(Self, static_cast<std::size_t>(std::max<ssize_t>(Length, 0))),
                       {"--child", "window", "--buffer", std::to_string(Buffer)});
    }
    const auto Count = [&] {
        return Kind == "find" ? Lines(Receiver.Report()) : LastRows(Receiver.Report());
    };
    // Polls every millisecond. It gives up after about 20,000 tries, or at once if the receiver
    // has already exited.
    for (int i = 0; !DiscoveryPortOpen(); ++i) {
        if (Receiver.Finished() || i > 20000)
            throw std::runtime_error(Kind + ": the receiver did not open its port: " +
                                     Receiver.Report());
        usleep(1000);
    }
    usleep(200000); // the find request goes out and comes back
    // Read before the burst, so that only this trial's drops are counted.
    const TUdpCounters Before = ReadUdpCounters();
    TSenderProcess Sender;
    Sender.StartSender({"--burst", std::to_string(K), "--names", std::to_string(K)});
    // The burst is fully sent before the quiet clock starts.
    Sender.Wait();
    long long Last = -1;
    QElapsedTimer Still, Total;
    Still.start();
    Total.start();
    // Ends at the first of four events: the receiver exits, the count reaches K, the count stands
    // still for QuietMs, or 120 s pass. With K 1000, a count stuck at 940 for 500 ms ends the
    // trial with 940 kept.
    while (Total.elapsed() < 120000) {
        const bool Ended = Receiver.Finished();
        const long long Now = Count();
        if (Now != Last) {
            Last = Now;
            Still.restart();
        }
        if (Ended || Now >= K || Still.elapsed() >= QuietMs)
            break;
        usleep(5000);
    }
    TPoint p;
    // Read once more, since output may have arrived after the last check.
    p.Kept = Count();
    p.RcvbufErrors = static_cast<long long>(ReadUdpCounters().RcvbufErrors - Before.RcvbufErrors);
    p.Sent = static_cast<long long>(JsonField(Sender.Report(), "sent"));
    p.Rate = JsonField(Sender.Report(), "achieved_rate");
    return p;
}

TPoint RunPoint(const std::string& Kind, long long K, int Buffer) {
    if (Kind != "bare")
        return RunChild(Kind, K, Buffer);
    // The bare loop runs in this process; the full setting (Buffer 0) becomes LargestBuffer.
    const TTrial t = RunTrial(EReceiver::Bare,
                              {"--burst", std::to_string(K), "--names", std::to_string(K)},
                              Buffer > 0 ? Buffer : LargestBuffer);
    if (!t.Error.empty())
        throw std::runtime_error("bare: " + t.Error);
    // Fields in TPoint's order: Kept, Sent, Rate, RcvbufErrors.
    return {t.Received, t.Sent, t.AchievedRate, static_cast<long long>(t.RcvbufErrors)};
}

} // namespace

int main(int argc, char* argv[]) {
    TBenchOptions o;
    int ChildBuffer = -1;
    try {
        for (int i = 1; i < argc; ++i) {
            const std::string Option = argv[i];
            if (Option == "--help" || Option == "-h") {
                std::fputs(Usage, stdout);
                return 0;
            }
            // Every option except --help takes a value, so "--child window" consumes "window" as
            // the value of --child.
            if (i + 1 >= argc)
                throw std::invalid_argument(Option + " needs a value");
            const std::string Value = argv[++i];
            if (Option == "--receivers") {
                o.Receivers = labsender::SplitList(Value);
                for (const std::string& r : o.Receivers)
                    if (r != "bare" && r != "find" && r != "window")
                        throw std::invalid_argument("unknown receiver '" + r + "'");
            } else if (Option == "--sizes") {
                o.Sizes.clear();
                for (const std::string& K : labsender::SplitList(Value))
                    o.Sizes.push_back(WholeNumberOption(Option, K, 1, 10000000));
            } else if (Option == "--buffers") {
                o.Buffers = labsender::SplitList(Value);
                for (const std::string& b : o.Buffers)
                    if (b != "full" && b != "stock")
                        throw std::invalid_argument("unknown buffer '" + b + "'");
            } else if (Option == "--cores") {
                if (Value != "apart" && Value != "shared")
                    throw std::invalid_argument("--cores takes apart or shared, not '" + Value +
                                                "'");
                o.CoresApart = Value == "apart";
            } else if (Option == "--repeats") {
                o.Repeats = static_cast<int>(WholeNumberOption(Option, Value, 1, 1000));
            } else if (Option == "--child") {
                // the window; only started by the driver below
            } else if (Option == "--buffer") {
                // Left at -1, this process is the driver. Any --buffer N with N ≥ 0 makes it the
                // window child, including "--buffer 0" for the full setting.
                ChildBuffer = static_cast<int>(WholeNumberOption(Option, Value, 0, 1 << 30));
            } else {
                throw std::invalid_argument("unknown option '" + Option + "'");
            }
        }
    } catch (const std::invalid_argument& e) {
        std::fprintf(stderr, "bench_burst: %s\n\n%s", e.what(), Usage);
        // Status 2 is for bad arguments; failures during the run return 1 below.
        return 2;
    }
    if (ChildBuffer >= 0) {
        // The child needs no display.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QApplication Application(argc, argv);
        return RunWindowChild(ChildBuffer);
    }
    QCoreApplication App(argc, argv);
    QTemporaryDir LogHome;
    if (const int Status = EnterLabWithTemporaryLogs("bench_burst", LogHome))
        return Status;
    try {
        const std::string Cores =
            o.CoresApart ? KeepSendersApart() : "cores: shared by senders and receivers";
        std::printf("bench_burst: K distinct find responses back to back; kept, median of %d\n"
                    "%s\n",
                    o.Repeats, Cores.c_str());
        std::string Json = "{";
        for (const std::string& BufferName : o.Buffers) {
            // "full" passes 0, so each receiver keeps its own default buffer.
            const int Buffer = BufferName == "stock" ? StockBuffer : 0;
            for (long long K : o.Sizes) {
                // Kept is kept per receiver, while rates are pooled over all receivers' trials.
                std::vector<std::vector<double>> Kept(o.Receivers.size());
                std::vector<double> Rates, Errors;
                // Trials alternate between receivers: the machine's load falls on all alike.
                for (int r = 0; r < o.Repeats; ++r)
                    for (std::size_t k = 0; k < o.Receivers.size(); ++k) {
                        const TPoint p = RunPoint(o.Receivers[k], K, Buffer);
                        Kept[k].push_back(double(p.Kept));
                        Rates.push_back(p.Rate);
                        Errors.push_back(double(p.RcvbufErrors));
                    }
                std::printf("  %-5s K=%-6lld sent at %7.0f/s ", BufferName.c_str(), K,
                            Median(Rates));
                // The median of whichever receiver is listed first; it is printed only when that
                // receiver is bare.
                const double Bare = Median(Kept[0]);
                for (std::size_t k = 0; k < o.Receivers.size(); ++k) {
                    const double m = Median(Kept[k]);
                    std::printf(" %s %6.0f%s", o.Receivers[k].c_str(), m,
                                m >= double(K) ? " (all)" : "");
                    // Keys look like "stock_1000_find":987. The first entry gets no comma, because
                    // Json then holds only "{".
                    Json += (Json.size() > 1 ? "," : "") +
                            ("\"" + BufferName + "_" + std::to_string(K) + "_" + o.Receivers[k] +
                             "\":") +
                            std::to_string(static_cast<long long>(m));
                }
                if (o.Receivers[0] == "bare")
                    std::printf("  (bare kept %.0f)", Bare);
                std::printf("\n");
                std::fflush(stdout);
            }
        }
        // All points go into one JSON object, printed after the last of them.
        std::printf("%s}\n", Json.c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_burst: %s\n", e.what());
        return 1;
    }
    return 0;
}
