// The time stamp of a log line and the system's time separator in it.

#include "platform/log/Logger.h"

#include <QtTest>

namespace {

// Keeps the time stamp of each entry it is handed.
class TStampRecorder : public TLoggerOutputHandler {
public:
    // Stamps: collected in the order entries arrive, so the test can compare them against an
    // ordered list.
    QStringList Stamps;

protected:
    // WriteOutput: keeps only the formatted time stamp text of each entry and ignores the rest of
    // the information.
    void WriteOutput(const TLoggerOutputInformation& Information) override {
        Stamps.append(Information.TimeStampOutput);
    }
};

// At: a fixed moment whose month, day, minute and second are single digits, so every row also
// checks zero padding; 14:07:09 must come out as "14.07.09" or "14:07:09", never "14.7.9".
const TLocalDateTime At{QDate(2018, 3, 5), QTime(14, 7, 9)};

} // namespace

// Q_DECLARE_METATYPE: lets TLocalDateTime serve as a QTest data column and be read back with
// QFETCH.
Q_DECLARE_METATYPE(TLocalDateTime)

class TestTimeStamp : public QObject {
    Q_OBJECT
private slots:
    void timeStamp_data();
    void timeStamp();
    void separatorOfFormat_data();
    void separatorOfFormat();
    void loggerStampsWithTheSystemsSeparator();
};

// Each row gives a moment, a separator and the expected text; only the time part takes the
// separator, and the date keeps its hyphens in every row.
void TestTimeStamp::timeStamp_data() {
    QTest::addColumn<TLocalDateTime>("at");
    QTest::addColumn<QChar>("separator");
    QTest::addColumn<QString>("text");

    QTest::newRow("colon, most locales") << At << QChar(u':') << "2018-03-05 14:07:09";
    QTest::newRow("full stop: the date keeps its hyphens")
        << At << QChar(u'.') << "2018-03-05 14.07.09";
    // Year 999 is expected as the four digits "0999", and midnight as "00.00.00".
    QTest::newRow("midnight and single digits padded")
        << TLocalDateTime{QDate(999, 1, 2), QTime(0, 0, 0)} << QChar(u'.') << "0999-01-02 00.00.00";
    QTest::newRow("last second of a year")
        << TLocalDateTime{QDate(2025, 12, 31), QTime(23, 59, 59)} << QChar(u':')
        << "2025-12-31 23:59:59";
    // A five-digit year is printed in full, and the time part still uses the given separator.
    QTest::newRow("a year past 9999 keeps the separator")
        << TLocalDateTime{QDate(10000, 1, 1), QTime(1, 2, 3)} << QChar(u'.')
        << "10000-01-01 01.02.03";
}

// Calls TimeStampText directly, with no logger involved.
void TestTimeStamp::timeStamp() {
    QFETCH(TLocalDateTime, at);
    QFETCH(QChar, separator);
    QFETCH(QString, text);
    QCOMPARE(TimeStampText(at, separator), text);
}

// The rows expect the character right after the first unquoted hour letter (H or h). When that
// character is a letter, a quote or a blank, when there is no hour, when the hour ends the format,
// or when the format is empty, they expect ':'.
void TestTimeStamp::separatorOfFormat_data() {
    QTest::addColumn<QString>("format");
    QTest::addColumn<QChar>("separator");

    QTest::newRow("24-hour with colons") << "HH:mm:ss" << QChar(u':');
    QTest::newRow("12-hour with a marker") << "h:mm:ss AP t" << QChar(u':');
    QTest::newRow("full stops (Finnish)") << "H.mm.ss" << QChar(u'.');
    QTest::newRow("quoted text before the hour is skipped") << "'kl'. HH.mm.ss" << QChar(u'.');
    QTest::newRow("an 'h' inside quotes is no hour") << "'h' HH:mm" << QChar(u':');
    QTest::newRow("a quoted letter after the hour gives the colon") << "HH 'h' mm" << QChar(u':');
    QTest::newRow("a blank after the hour gives the colon") << "HH mm ss" << QChar(u':');
    QTest::newRow("no hour at all") << "mm:ss" << QChar(u':');
    QTest::newRow("the hour ends the format") << "mm.HH" << QChar(u':');
    QTest::newRow("empty") << "" << QChar(u':');
}

void TestTimeStamp::separatorOfFormat() {
    QFETCH(QString, format);
    QFETCH(QChar, separator);
    QCOMPARE(TimeSeparatorOf(format), separator);
}

// Relies on main setting LC_ALL before the application object exists. Right after construction the
// logger already reports '.', so it picks up the system separator without being told.
void TestTimeStamp::loggerStampsWithTheSystemsSeparator() {
    // The system's locale is Finnish (main() on Linux, ctest under wine): 14.07.09.
    TLogger Logger;
    QCOMPARE(Logger.TimeSeparator(), QChar(u'.'));
    // The static_cast holds because the handler just registered is a TStampRecorder. The logger
    // owns it through the unique_ptr, so Recorder can only be used while Logger lives.
    auto* Recorder = static_cast<TStampRecorder*>(
        Logger.RegisterOutputHandler(std::make_unique<TStampRecorder>()));
    // The same moment is logged twice, so the separator is the only thing that can differ between
    // the two stamps.
    Logger.Info(QStringLiteral("Broadcasting on 255.255.255.255"), At);
    // The new separator applies only to later entries; the stamp already recorded keeps its '.'.
    Logger.SetTimeSeparator(u':');
    Logger.Info(QStringLiteral("Broadcasting on 255.255.255.255"), At);
    QCOMPARE(Recorder->Stamps, QStringList({"2018-03-05 14.07.09", "2018-03-05 14:07:09"}));
}

// A hand-written main is used instead of QTEST_MAIN so that the locale variable is set before
// anything asks for the system locale.
int main(int argc, char* argv[]) {
    // The system locale is read from the environment the first time it is asked for.
    qputenv("LC_ALL", "fi_FI.UTF-8");
    QCoreApplication Application(argc, argv);
    TestTimeStamp Test;
    return QTest::qExec(&Test, argc, argv);
}

#include "tst_timestamp.moc"
