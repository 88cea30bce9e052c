#pragma once
// What the window says aloud during a scan, as text: the start, the servers as
// they arrive (by name while few come at once, else as a running count), the
// countdown every ten seconds and the end with the number found. The window
// decides when to ask; these rules only word it.

#include <QSet>
#include <QString>
#include <QStringList>

class TScanSpeech {
public:
    // The least time between two lines about servers, so that a busy network
    // leaves room for the countdown.
    static constexpr int ServerLineGap = 5000; // ms
    // The most names in one line; more arrivals are said as a count.
    static constexpr int NamesInOneLine = 3;
    static constexpr int CountdownStep = 10; // seconds

    QString Started(int SecondsLeft);
    // Queues a server heard for the first time in this scan; false for one
    // already heard.
    bool ServerFound(const QString& ServerName);
    bool HasServersToSay() const { return !FQueued.isEmpty(); }
    // The servers queued since the last such line, then none are queued.
    QString Servers();
    // Empty except every CountdownStep seconds before the end.
    QString Tick(int SecondsLeft) const;
    QString Completed() const;

private:
    QStringList FQueued;
    QSet<QString> FHeard;
};
