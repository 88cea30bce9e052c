#pragma once
// What the lab benchmarks share: starting lab_sender as a separate process and
// reading its report, the kernel's UDP counters, and medians.

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace labsender {

// lab_sender beside the running program (build/bin/).
std::string SenderPath();

// Gives the lab senders a core of their own, as answers from other machines
// would have, and moves this process, and so every receiver it starts later,
// onto the other cores. On a shared core the kernel wakes a receiver beside the
// sender that woke it, and a receiver then keeps what the sender leaves it time
// for: the benchmark would measure its sender. Nothing changes with a single
// core. Returns a line saying how the cores are shared.
std::string KeepSendersApart();

class TSenderProcess {
public:
    TSenderProcess() = default;
    ~TSenderProcess();
    TSenderProcess(const TSenderProcess&) = delete;
    TSenderProcess& operator=(const TSenderProcess&) = delete;

    // Throws std::runtime_error when the program can't be started.
    void Start(const std::string& Program, const std::vector<std::string>& Args);
    // lab_sender with Args, on the senders' core once KeepSendersApart has run.
    void StartSender(const std::vector<std::string>& Args);
    // Without blocking: has it ended? Reads its report as it comes.
    bool Finished();
    void Wait();
    int ExitStatus() const { return FStatus; }
    pid_t Pid() const { return FPid; }
    // The JSON line it printed (empty until it ends).
    const std::string& Report() const { return FOutput; }

private:
    void Start(const std::string& Program, const std::vector<std::string>& Args, int Core);
    void ReadOutput();
    pid_t FPid = -1;
    int FOut = -1;
    int FStatus = -1;
    std::string FOutput;
};

// A number field of a flat JSON line such as lab_sender's report; -1 if absent.
double JsonField(const std::string& Json, const std::string& Name);

// This namespace's UDP counters from /proc/net/snmp.
struct TUdpCounters {
    std::uint64_t InDatagrams = 0;
    std::uint64_t RcvbufErrors = 0;
    std::uint64_t InErrors = 0;
};
TUdpCounters ReadUdpCounters();

double Median(std::vector<double> Values);

// A "kB" field of a process's /proc status ("VmHWM", "VmRSS"; Pid 0: this
// process); -1 when it can't be read, as once the process is gone.
std::int64_t ProcessStatusKb(pid_t Pid, const std::string& Field);
// The bytes of every file below Path; 0 when there is none.
std::int64_t FolderBytes(const std::string& Path);

// The benchmarks' numeric options; a bad value throws std::invalid_argument
// naming the option and the text.
long long WholeNumberOption(const std::string& Option, const std::string& Text, long long Min,
                            long long Max);
double PositiveNumberOption(const std::string& Option, const std::string& Text);
// "a,b,c" as its items; an empty item stays (for the caller to refuse).
std::vector<std::string> SplitList(const std::string& List);

} // namespace labsender
