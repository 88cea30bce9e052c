// The system clock the logs and the window read.

#include "platform/base/Clock.h"

#include <QDateTime>
#include <QTest>

class TestClock : public QObject {
    Q_OBJECT

private slots:
    void systemClockReadsLocalTime();
};

void TestClock::systemClockReadsLocalTime() {
    const QDateTime Before = QDateTime::currentDateTime();
    const TLocalDateTime Now = TClock::Now();
    const QDateTime After = QDateTime::currentDateTime();
    const QDateTime Read(Now.Date, Now.Time);
    // Whole seconds are compared: the reading may sit on either side of a tick.
    QVERIFY2(Read.secsTo(Before) <= 1 && Read.secsTo(After) >= -1,
             qPrintable(Read.toString(Qt::ISODateWithMs)));
}

QTEST_APPLESS_MAIN(TestClock)
#include "tst_clock.moc"
