// The fatal report a crash leaves. Its time text, which the handler writes without
// the C library's calendar, is tested here on every system; the crashes themselves,
// made in a child process, are each system's own (tst_fatalreport_<system>.cpp).

#include "tst_fatalreport.h"

#include "platform/crash/FatalReport.h"
#include "platform/crash/ReportingApplication.h"

#include <QDateTime>
#include <QTest>

void TestFatalReport::timeText_data() {
    QTest::addColumn<qint64>("Seconds");
    QTest::newRow("the epoch") << qint64(0);
    QTest::newRow("last second of 1999") << qint64(946684799);
    QTest::newRow("leap day 2000 (divisible by 400)") << qint64(951782400);
    QTest::newRow("leap day 2024, one second before midnight") << qint64(1709251199);
    QTest::newRow("1 March 2100 (not a leap year)") << qint64(4107542400);
    QTest::newRow("before the epoch") << qint64(-86401);
    QTest::newRow("a day in 2026") << qint64(1796989802);
}

void TestFatalReport::timeText() {
    QFETCH(qint64, Seconds);
    char Buffer[32];
    const std::size_t Length =
        FatalReport::FormatUtcTime(static_cast<std::time_t>(Seconds), Buffer, sizeof Buffer);
    QCOMPARE(QString::fromLatin1(Buffer, static_cast<qsizetype>(Length)),
             QDateTime::fromSecsSinceEpoch(Seconds, Qt::UTC).toString("yyyy-MM-ddTHH:mm:ssZ"));
    QCOMPARE(FatalReport::FormatUtcTime(0, Buffer, 19), std::size_t(0));
}

int main(int argc, char** argv) {
    if (argc == 4 && qstrcmp(argv[1], "--crash") == 0)
        return Crash(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]), argc, argv);
    TReportingApplication Application(argc, argv);
    QTEST_SET_MAIN_SOURCE_PATH
    return RunTests(argc, argv);
}
