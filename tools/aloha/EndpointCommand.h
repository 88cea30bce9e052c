#pragma once
// The step find, serve and listen share: an endpoint in its role with its
// activity log on, the command's handlers attached, the port opened and the
// first messages sent; then the event loop until the wait ends or a stop is
// requested.

#include "AlohaCommands.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class QEventLoop;
class TAlohaUDP;

namespace AlohaCommand {

// The options find, serve and listen share: which adapter to use, and whether to
// tell what happens on the way.
struct TEndpointOptions {
    QCommandLineOption Interface{{"i", "interface"},
                                 "Use this network adapter (default: the first usable one).",
                                 "NAME"};
    QCommandLineOption Verbose{{"v", "verbose"},
                               "Tell each broadcast and each datagram dropped, and why."};
    void AddTo(QCommandLineParser& Parser) const { Parser.addOptions({Interface, Verbose}); }
};

// Sends attempted and failed over an endpoint's life, to tell "sent nowhere".
struct TSendTally {
    int Sends = 0;
    int Failed = 0;
    // Whether anything of what Send sent left this host.
    template <typename TSend> bool ReachedTheNetwork(TSend&& Send) {
        const int SendsBefore = Sends, FailedBefore = Failed;
        Send();
        return Sends - SendsBefore > Failed - FailedBefore;
    }
};

// What a command may report of its endpoint at the end: the adapter and address
// it used, and the errors it met on the way, each as said on standard error.
struct TEndpointFacts {
    QString Interface;
    QString LocalAddress;
    QStringList Errors;
};

struct TEndpointSteps {
    bool IsServer = false;
    QString Interface;
    bool Verbose = false;
    // Attaches handlers and sets properties before the port opens.
    std::function<void(TAlohaUDP&)> Prepare;
    // Sends what goes out first, once the port is open.
    std::function<void(TAlohaUDP&)> Begin;
    std::shared_ptr<TSendTally> Tally = std::make_shared<TSendTally>();
    std::shared_ptr<TEndpointFacts> Facts = std::make_shared<TEndpointFacts>();
};

// Null after one line on standard error when any step fails: the endpoint can't
// be made or opened, or the first messages could be sent nowhere. Names the
// adapter and addresses it uses on standard error, once.
std::unique_ptr<TAlohaUDP> StartEndpoint(const QString& Command, TCommandStreams& Streams,
                                         const TEndpointSteps& Steps);

// Runs Loop until Seconds have passed (no limit without them) or a stop is
// requested (the requests StopRequestsText names). Ready runs once stop requests are
// taken, just before the loop: what it says may be answered with a stop at once.
void RunUntilStopped(QEventLoop& Loop, std::optional<double> Seconds,
                     const std::function<void()>& Ready = {});

} // namespace AlohaCommand
