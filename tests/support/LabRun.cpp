/*
 * Runs lab_sender and other programs as child processes and collects what they print.
 * TSenderProcess::Start forks and execs with the child's stdout on a nonblocking pipe. Finished
 * polls with WNOHANG and drains that pipe, and Wait loops over Finished. KeepSendersApart must run
 * before StartSender for senders to land on the core it sets aside in SendersCore. The remaining
 * functions read /proc counters and folder sizes, take medians and check numeric options.
 */
#include "LabRun.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sched.h>
#include <signal.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace labsender {

std::string SenderPath() {
    char Self[4096] = {};
    // readlink writes no terminator, so the string is built from Length. On failure Path is empty
    // and the result is "./lab_sender".
    const ssize_t Length = readlink("/proc/self/exe", Self, sizeof Self - 1);
    std::string Path = Length > 0 ? std::string(Self, static_cast<std::size_t>(Length)) : "";
    const std::size_t Slash = Path.rfind('/');
    return (Slash == std::string::npos ? std::string(".") : Path.substr(0, Slash)) + "/lab_sender";
}

namespace {
constexpr int AnyCore = -1;
// Set only by KeepSendersApart; until it runs, senders may run on any core.
int SendersCore = AnyCore;
} // namespace

std::string KeepSendersApart() {
    cpu_set_t Allowed;
    CPU_ZERO(&Allowed);
    if (sched_getaffinity(0, sizeof Allowed, &Allowed) != 0 || CPU_COUNT(&Allowed) < 2)
        return "cores: one, shared by senders and receivers";
    // Finds the lowest allowed core; the loop ends because at least two are set.
    int First = 0;
    while (!CPU_ISSET(First, &Allowed))
        ++First;
    cpu_set_t Others = Allowed;
    CPU_CLR(First, &Others);
    // Children started later inherit this mask. With cores 0 to 3 allowed, senders get core 0 and
    // this process and its receivers get 1 to 3.
    if (sched_setaffinity(0, sizeof Others, &Others) != 0)
        return std::string("cores: shared, the receivers' could not be set: ") +
               std::strerror(errno);
    SendersCore = First;
    return "cores: senders on core " + std::to_string(First) + ", receivers on the other " +
           std::to_string(CPU_COUNT(&Others));
}

// Kills and reaps a child still running, so no zombie outlives the object, then closes the read
// end.
TSenderProcess::~TSenderProcess() {
    if (FPid > 0) {
        kill(FPid, SIGKILL);
        waitpid(FPid, nullptr, 0);
    }
    if (FOut >= 0)
        close(FOut);
}

void TSenderProcess::Start(const std::string& Program, const std::vector<std::string>& Args) {
    Start(Program, Args, AnyCore);
}

void TSenderProcess::StartSender(const std::vector<std::string>& Args) {
    Start(SenderPath(), Args, SendersCore);
}

void TSenderProcess::Start(const std::string& Program, const std::vector<std::string>& Args,
                           int Core) {
    int Pipe[2];
    // O_CLOEXEC keeps the pipe ends out of any exec'd program. dup2 gives the new stdout
    // descriptor no close-on-exec flag, so the child's stdout survives execve.
    if (pipe2(Pipe, O_CLOEXEC) != 0)
        throw std::runtime_error(std::string("cannot make a pipe: ") + std::strerror(errno));
    // Built before fork. The pointers point into Program and Args, which stay alive in the child
    // up to execve.
    std::vector<char*> Argv;
    Argv.push_back(const_cast<char*>(Program.c_str()));
    for (const std::string& a : Args)
        Argv.push_back(const_cast<char*>(a.c_str()));
    Argv.push_back(nullptr);
    const pid_t Pid = fork();
    if (Pid < 0)
        throw std::runtime_error(std::string("cannot fork: ") + std::strerror(errno));
    if (Pid == 0) {
        if (Core != AnyCore) {
            cpu_set_t Only;
            CPU_ZERO(&Only);
            CPU_SET(Core, &Only);
            // Pinned in the child before exec, so only the started program is bound to Core; a
            // failure is ignored and the child runs unpinned.
            sched_setaffinity(0, sizeof Only, &Only);
        }
        dup2(Pipe[1], STDOUT_FILENO);
        execve(Program.c_str(), Argv.data(), environ);
        // 127 reports a failed exec. _exit skips the atexit handlers and stdio buffers copied from
        // the parent.
        _exit(127);
    }
    // The parent must drop its write end, or read would never see end of file after the child
    // exits.
    close(Pipe[1]);
    FPid = Pid;
    FOut = Pipe[0];
    // Nonblocking, so ReadOutput returns as soon as the pipe is empty instead of stalling the
    // poll.
    fcntl(FOut, F_SETFL, O_NONBLOCK);
}

// Stops when read returns 0 at end of file or -1, which includes an empty nonblocking pipe;
// everything read so far is appended to FOutput.
void TSenderProcess::ReadOutput() {
    char Buffer[4096];
    for (;;) {
        const ssize_t n = read(FOut, Buffer, sizeof Buffer);
        if (n <= 0)
            break;
        FOutput.append(Buffer, static_cast<std::size_t>(n));
    }
}

bool TSenderProcess::Finished() {
    if (FPid <= 0)
        return true;
    // Draining before waitpid keeps the pipe from filling, so a child blocked writing a long
    // report can still finish.
    ReadOutput();
    int Status = 0;
    if (waitpid(FPid, &Status, WNOHANG) != FPid)
        return false;
    FPid = -1;
    // Picks up whatever the child wrote between the first read and its exit.
    ReadOutput();
    // A death by signal reads as 128 plus the signal number, as shells report it: SIGKILL (9)
    // gives 137.
    FStatus = WIFEXITED(Status) ? WEXITSTATUS(Status) : 128 + WTERMSIG(Status);
    return true;
}

void TSenderProcess::Wait() {
    while (!Finished())
        usleep(2000);
}

// A text search, not a JSON parser. It takes the first "Name": and reads the number after it, so
// {"sent":1000} gives 1000. A value that is not a number gives 0.
double JsonField(const std::string& Json, const std::string& Name) {
    const std::string Key = "\"" + Name + "\":";
    const std::size_t At = Json.find(Key);
    if (At == std::string::npos)
        return -1;
    return std::strtod(Json.c_str() + At + Key.size(), nullptr);
}

TUdpCounters ReadUdpCounters() {
    // Two "Udp:" lines: the names, then the values.
    std::ifstream In("/proc/net/snmp");
    std::string Line, Names, Values;
    while (std::getline(In, Line)) {
        // rfind at position 0 tests only for the prefix.
        if (Line.rfind("Udp:", 0) != 0)
            continue;
        if (Names.empty())
            Names = Line;
        else {
            Values = Line;
            break;
        }
    }
    TUdpCounters c;
    std::istringstream n(Names), v(Values);
    std::string Name, Value;
    // Pairs names with values by position. With no file, both lines are empty and every counter
    // stays 0; stoull throws on a value that is not a number.
    while (n >> Name && v >> Value) {
        if (Name == "InDatagrams")
            c.InDatagrams = std::stoull(Value);
        else if (Name == "RcvbufErrors")
            c.RcvbufErrors = std::stoull(Value);
        else if (Name == "InErrors")
            c.InErrors = std::stoull(Value);
    }
    return c;
}

double Median(std::vector<double> Values) {
    if (Values.empty())
        return 0;
    std::sort(Values.begin(), Values.end());
    const std::size_t Mid = Values.size() / 2;
    // An odd count takes the middle value. An even count averages the two middle ones: {1,2,3,4}
    // gives (2+3)/2 = 2.5.
    return Values.size() % 2 ? Values[Mid] : (Values[Mid - 1] + Values[Mid]) / 2;
}

std::int64_t ProcessStatusKb(pid_t Pid, const std::string& Field) {
    std::ifstream Status(Pid == 0 ? std::string("/proc/self/status")
                                  : "/proc/" + std::to_string(Pid) + "/status");
    const std::string Prefix = Field + ":";
    for (std::string Line; std::getline(Status, Line);)
        if (Line.compare(0, Prefix.size(), Prefix) == 0)
            return std::strtoll(Line.c_str() + Prefix.size(), nullptr, 10);
    return -1;
}

std::int64_t FolderBytes(const std::string& Path) {
    std::int64_t Bytes = 0;
    std::error_code Error;
    // The error_code overloads make any error end the walk instead of throwing. A missing Path
    // gives 0, and an error partway through keeps the bytes counted so far.
    for (std::filesystem::recursive_directory_iterator It(Path, Error), End; !Error && It != End;
         It.increment(Error))
        if (It->is_regular_file(Error))
            Bytes += std::int64_t(It->file_size(Error));
    return Bytes;
}

std::vector<std::string> SplitList(const std::string& List) {
    std::vector<std::string> Out;
    std::size_t At = 0;
    // The <= lets a trailing comma yield an empty last item: "a,,b" gives {"a","","b"} and ""
    // gives {""}.
    while (At <= List.size()) {
        const std::size_t Comma = std::min(List.find(',', At), List.size());
        Out.push_back(List.substr(At, Comma - At));
        At = Comma + 1;
    }
    return Out;
}

long long WholeNumberOption(const std::string& Option, const std::string& Text, long long Min,
                            long long Max) {
    char* End = nullptr;
    // Cleared first, so ERANGE can only come from this strtoll.
    errno = 0;
    const long long Value = std::strtoll(Text.c_str(), &End, 10);
    // Without the empty check, "" would pass, because strtoll leaves End at the terminator and
    // returns 0. *End rejects trailing text such as "12x".
    if (Text.empty() || *End != '\0' || errno == ERANGE || Value < Min || Value > Max)
        throw std::invalid_argument(Option + " wants a whole number from " + std::to_string(Min) +
                                    " to " + std::to_string(Max) + ", not '" + Text + "'");
    return Value;
}

double PositiveNumberOption(const std::string& Option, const std::string& Text) {
    char* End = nullptr;
    const double Value = std::strtod(Text.c_str(), &End);
    // isfinite rejects "inf" and "nan", which strtod accepts as numbers.
    if (Text.empty() || *End != '\0' || !std::isfinite(Value) || Value <= 0)
        throw std::invalid_argument(Option + " wants a number above 0, not '" + Text + "'");
    return Value;
}

} // namespace labsender
