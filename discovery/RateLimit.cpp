#include "RateLimit.h"

TRateLimit::TRateLimit(qint64 IntervalMs, int Burst, int MostSources)
    : FIntervalMs(IntervalMs), FBurst(Burst), FMostSources(MostSources) {}

TRateLimit::TVerdict TRateLimit::Admit(int Kind, const QString& Source, qint64 NowMs) {
    QString Key = QString::number(Kind) + u' ' + Source;
    if (!FWindows.contains(Key) && FWindows.size() >= FMostSources) {
        // Full: forget the windows that have run out (once an interval, so a flood
        // of new addresses costs no walk per event), then share the overflow one.
        if (NowMs - FLastPruneMs >= FIntervalMs) {
            FLastPruneMs = NowMs;
            for (auto It = FWindows.begin(); It != FWindows.end();)
                It = NowMs - It->Start >= FIntervalMs && It->LeftOut == 0 ? FWindows.erase(It)
                                                                          : std::next(It);
        }
        if (FWindows.size() >= FMostSources)
            Key = QString::number(Kind) + QStringLiteral(" *");
    }
    TWindow& Window = FWindows[Key];
    TVerdict Verdict;
    if (Window.Used == 0 || NowMs - Window.Start >= FIntervalMs) {
        Verdict.LeftOut = Window.LeftOut;
        Window = TWindow{NowMs, 0, 0};
    }
    if (Window.Used < FBurst) {
        ++Window.Used;
        Verdict.Admitted = true;
    } else {
        ++Window.LeftOut;
        ++FLeftOutTotal;
    }
    return Verdict;
}
