// The limit on what one source may cause per kind: a burst per interval, then
// a count of what was left out, handed on once.

#include "RateLimit.h"

#include <QtTest>

class TestRateLimit : public QObject {
    Q_OBJECT
private slots:
    void limit_data();
    void limit();
    void aFullTableSharesOneAllowance();
};

// Events as "kind source at-ms"; Expected is "+" for admitted, "-" for left
// out, and a number for admitted after that many were left out.
void TestRateLimit::limit_data() {
    QTest::addColumn<QStringList>("Events");
    QTest::addColumn<QStringList>("Expected");
    QTest::newRow("the burst passes, the rest is left out")
        << QStringList{"0 a 0", "0 a 1", "0 a 2", "0 a 3"} << QStringList{"+", "+", "+", "-"};
    QTest::newRow("the next interval says how many were left out, once")
        << QStringList{"0 a 0", "0 a 1", "0 a 2", "0 a 3", "0 a 4", "0 a 1000", "0 a 1001"}
        << QStringList{"+", "+", "+", "-", "-", "2", "+"};
    QTest::newRow("sources are apart") << QStringList{"0 a 0", "0 a 1", "0 a 2", "0 b 3", "0 a 4"}
                                       << QStringList{"+", "+", "+", "+", "-"};
    QTest::newRow("kinds are apart") << QStringList{"0 a 0", "0 a 1", "0 a 2", "1 a 3", "0 a 4"}
                                     << QStringList{"+", "+", "+", "+", "-"};
    QTest::newRow("a quiet source starts afresh")
        << QStringList{"0 a 0", "0 a 5000", "0 a 5001", "0 a 5002", "0 a 5003"}
        << QStringList{"+", "+", "+", "+", "-"};
}

void TestRateLimit::limit() {
    QFETCH(QStringList, Events);
    QFETCH(QStringList, Expected);
    TRateLimit Limit(1000, 3);
    QStringList Got;
    for (const QString& Event : Events) {
        const QStringList Parts = Event.split(u' ');
        const TRateLimit::TVerdict Verdict =
            Limit.Admit(Parts[0].toInt(), Parts[1], Parts[2].toLongLong());
        Got << (!Verdict.Admitted     ? QStringLiteral("-")
                : Verdict.LeftOut > 0 ? QString::number(Verdict.LeftOut)
                                      : QStringLiteral("+"));
    }
    QCOMPARE(Got, Expected);
}

// A host that forges a new address for every datagram gets no table entry of
// its own past the bound, and no more through than one allowance.
void TestRateLimit::aFullTableSharesOneAllowance() {
    TRateLimit Limit(1000, 2, 10);
    int Admitted = 0;
    for (int Source = 0; Source < 1000; ++Source)
        Admitted += Limit.Admit(0, QString::number(Source), 0).Admitted;
    QCOMPARE(Admitted, 10 + 2);
    QCOMPARE(Limit.LeftOutTotal(), 1000 - Admitted);
}

QTEST_APPLESS_MAIN(TestRateLimit)
#include "tst_ratelimit.moc"
