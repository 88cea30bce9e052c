#pragma once
// One aloha process in the network lab, as another host with a computer name of
// its own when it is given one; its output and exit status as a script sees them.
// On Linux the test starts it. A Windows test under wine can start no Linux
// program, so there the lab's host starter (lab_hosts.sh, which ctest runs
// around the test) starts it: a lab host runs the Linux aloha, any other the
// Windows one, under wine.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>

// Empty when aloha processes can be started here, else why not.
QString LabAlohaProblem();

class TLabAloha {
public:
    explicit TLabAloha(const QStringList& Arguments, const QString& HostName = {});
    ~TLabAloha(); // ends the process if it still runs
    TLabAloha(const TLabAloha&) = delete;
    TLabAloha& operator=(const TLabAloha&) = delete;

    // What it wrote since the last call.
    QByteArray ReadOutput();
    QByteArray ReadError();
    // Asks it to stop as its user would: SIGTERM on Linux, Ctrl+C on Windows.
    void Stop();
    // Its exit status, or -1 when it did not end within Timeout ms or did not
    // exit on its own (a signal, a crash).
    int Finish(int Timeout);

private:
    struct TState;
    std::unique_ptr<TState> FState;
};
