#pragma once
// A limit on what one source may cause per kind, the way system loggers limit a
// service that floods them: Burst events per Interval are let through, the rest
// of that interval is counted, and the first event after it learns how many were
// left out. Sources beyond MostSources share one allowance, so a host that
// forges addresses can't grow the table. Plain values and a caller's clock.

#include <QHash>
#include <QString>

class TRateLimit {
public:
    TRateLimit(qint64 IntervalMs, int Burst, int MostSources = 4096);

    struct TVerdict {
        bool Admitted = false;
        // Left out in this kind and source's previous interval; given once, with
        // the first event after it.
        qint64 LeftOut = 0;
    };
    TVerdict Admit(int Kind, const QString& Source, qint64 NowMs);

    // Everything left out so far, over all kinds and sources.
    qint64 LeftOutTotal() const { return FLeftOutTotal; }

private:
    struct TWindow {
        qint64 Start = 0;
        int Used = 0;
        qint64 LeftOut = 0;
    };
    qint64 FIntervalMs;
    int FBurst;
    int FMostSources;
    qint64 FLeftOutTotal = 0;
    qint64 FLastPruneMs = -(qint64(1) << 62);
    QHash<QString, TWindow> FWindows;
};
