/*
 * Turns scan events into the lines said aloud. Started empties both the queue of unsaid names and
 * the set of names heard, so it must open each scan for the counts to start at zero. ServerFound
 * fills the set and the queue, Servers empties the queue into one line, and Tick and Completed
 * only read.
 */
#include "ScanSpeech.h"

namespace {

QString SecondsLeft(int Seconds) {
    return Seconds == 1 ? QStringLiteral("1 second left")
                        : QStringLiteral("%1 seconds left").arg(Seconds);
}

QString ServersFound(int Count) {
    return Count == 0   ? QStringLiteral("no servers found")
           : Count == 1 ? QStringLiteral("1 server found")
                        : QStringLiteral("%1 servers found").arg(Count);
}

// "A", "A and B", "A, B and C".
QString Listing(const QStringList& Names) {
    // Only called from Servers with a non-empty queue, so first() and last() always have an
    // element.
    if (Names.size() == 1)
        return Names.first();
    return Names.mid(0, Names.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") +
           Names.last();
}

} // namespace

QString TScanSpeech::Started(int Seconds) {
    FQueued.clear();
    FHeard.clear();
    return QStringLiteral("Scanning for Quillory 5 Servers, ") + SecondsLeft(Seconds) + u'.';
}

bool TScanSpeech::ServerFound(const QString& ServerName) {
    const qsizetype Heard = FHeard.size();
    FHeard.insert(ServerName);
    if (FHeard.size() == Heard)
        return false;
    FQueued.append(ServerName);
    return true;
}

QString TScanSpeech::Servers() {
    if (FQueued.isEmpty())
        return {};
    // With NamesInOneLine 3, queued A and B give "Found A and B."; four queued after two said
    // earlier give "6 servers found so far.", since the count is every server heard this scan and
    // not just the queued ones.
    const QString Line = FQueued.size() <= NamesInOneLine
                             ? QStringLiteral("Found ") + Listing(FQueued) + u'.'
                             : ServersFound(int(FHeard.size())) + QStringLiteral(" so far.");
    FQueued.clear();
    return Line;
}

QString TScanSpeech::Tick(int Seconds) const {
    // With CountdownStep 10, 30 gives "30 seconds left." while 25 and 0 give nothing.
    if (Seconds <= 0 || Seconds % CountdownStep != 0)
        return {};
    return SecondsLeft(Seconds) + u'.';
}

QString TScanSpeech::Completed() const {
    return QStringLiteral("Scan completed, ") + ServersFound(int(FHeard.size())) + u'.';
}
