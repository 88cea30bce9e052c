// The logger's rules (stripping, entry texts), its file writing and its debug copy.

#include "DebugChannel.h"
#include "FixedClock.h"
#include "platform/base/Errors.h"
#include "platform/log/Logger.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <cerrno>
#include <cstring>

#ifdef Q_OS_WIN
#include "platform/base/WindowsError_win.h"
#endif

namespace {

#ifdef Q_OS_WIN
// On Windows the expected reason comes from the same WindowsErrorText helper the platform code
// uses, so the test compares against exactly the wording that the logger is expected to append to
// its write error.
QString Reason(DWORD Error) {
    return WindowsErrorText(Error);
}
#else
// Elsewhere the expected reason is the C library's strerror text for the errno value, read in the
// local 8-bit encoding, so ENOENT gives whatever wording the host uses for a missing file.
QString Reason(int Error) {
    return QString::fromLocal8Bit(std::strerror(Error));
}
#endif

// A file handler with the plainest possible line, to watch the writing alone.
class TValueLineHandler : public TLoggerCSVOutputHandler {
public:
    using TLoggerCSVOutputHandler::TLoggerCSVOutputHandler;
    // With the time stamp and level columns gone, file contents can be compared byte for byte:
    // Info("one") must write exactly "one\r\n" and nothing else.
    QString GetEntryText(const TLoggerOutputInformation& Information) const override {
        return Information.ValueOutput + QStringLiteral("\r\n");
    }
};

} // namespace

// The slots fall into three groups: the pure text functions and the clock, then writing to the
// file and how it fails, then the copy sent to the debug channel.
class TestLogger : public QObject {
    Q_OBJECT

private slots:
    void stripHTML_data();
    void stripHTML();
    void memoryUsageText_data();
    void memoryUsageText();
    void systemInformationText_data();
    void systemInformationText();
    void levelNames();
    void systemClockReadsLocalTime();

    void appendsWithoutTruncating();
    void writeFailureCarriesReason_data();
    void writeFailureCarriesReason();

    void debugCopyWithoutAListener();
    void debugCopyJoinsStrippedOutputs();
    void debugCopyGoesOutBeforeTheFileFails();
};

// In these rows only BR and HR tags become a blank, in any letter case and with or without a
// slash. Any other tag is removed along with its brackets, and character entities are left alone.
void TestLogger::stripHTML_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("stripped");

    QTest::newRow("text without tags stays") << "plain; text"
                                             << "plain; text";
    QTest::newRow("empty text stays empty") << ""
                                            << "";
    QTest::newRow("a bold pair goes, its content stays") << "<b>ok</b>"
                                                         << "ok";
    QTest::newRow("a line-break tag becomes a blank") << "one<BR>two"
                                                      << "one two";
    QTest::newRow("line-break tags in any case") << "a<br>b<Br/>c<bR/>d"
                                                 << "a b c d";
    QTest::newRow("a rule tag becomes a blank") << "a<hr>b<HR>c"
                                                << "a b c";
    QTest::newRow("two adjacent breaks, two blanks") << "a<BR><BR>b"
                                                     << "a  b";
    QTest::newRow("break tag with a blank inside is an ordinary tag") << "a<BR />b"
                                                                      << "ab";
    QTest::newRow("a < without > keeps the rest") << "ab <c d"
                                                  << "ab <c d";
    // The last < has no closing >, so from there to the end the text is kept as it is. The xy
    // before it appears once, not twice.
    QTest::newRow("text before an open < is kept once") << "x<b>y</b> 1 < 2"
                                                        << "xy 1 < 2";
    QTest::newRow("a stray > before tags stays") << "a > b <i>c</i>"
                                                 << "a > b c";
    // The tag opened by the first < ends at the first >, so "<a<b>" is removed whole and the later
    // > stays as text.
    QTest::newRow("a tag ends at the first >") << "<a<b>c>"
                                               << "c>";
    QTest::newRow("an empty tag goes") << "a<>b"
                                       << "ab";
    QTest::newRow("entities are not decoded") << "&amp;&lt;b&gt;"
                                              << "&amp;&lt;b&gt;";
}

void TestLogger::stripHTML() {
    QFETCH(QString, text);
    QFETCH(QString, stripped);
    QCOMPARE(StripHTML(text), stripped);
}

// Below 1024 the count stays in whole bytes. Above that it is divided by 1024 per unit and shown
// with two decimals, up to TB.
void TestLogger::memoryUsageText_data() {
    QTest::addColumn<quint64>("bytes");
    QTest::addColumn<QString>("decimalPoint");
    QTest::addColumn<QString>("text");

    const quint64 K = 1024;
    QTest::newRow("nothing") << quint64(0) << "."
                             << "Memory usage: 0 Bytes";
    QTest::newRow("1023 stays in bytes") << quint64(1023) << "."
                                         << "Memory usage: 1023 Bytes";
    QTest::newRow("1024 is one KB") << K << "."
                                    << "Memory usage: 1.00 KB";
    QTest::newRow("1536 is 1.50 KB") << quint64(1536) << "."
                                     << "Memory usage: 1.50 KB";
    // K*K-1 = 1048575 bytes is 1023.999 KB, which is still under 1024. It stays in KB and rounds
    // to "1024.00": the expected text shows that the unit is picked before rounding.
    QTest::newRow("just under a MB") << K * K - 1 << "."
                                     << "Memory usage: 1024.00 KB";
    QTest::newRow("a MB and a half") << K * K * 3 / 2 << "."
                                     << "Memory usage: 1.50 MB";
    // 4294967295 bytes is 4095.999 MB, then 3.99999 GB, which is under 1024, so it stays in GB and
    // rounds up to "4.00 GB".
    QTest::newRow("largest 32-bit count") << quint64(0xFFFFFFFF) << "."
                                          << "Memory usage: 4.00 GB";
    QTest::newRow("a TB") << K * K * K * K << "."
                          << "Memory usage: 1.00 TB";
    // 1024^5 bytes has no larger unit to move to, so it stays in TB and reads 1024.00.
    QTest::newRow("TB is the last unit") << K * K * K * K * K << "."
                                         << "Memory usage: 1024.00 TB";
    // The separator is passed in rather than read from the locale, so the comma row gives the same
    // result on any host.
    QTest::newRow("the host's decimal separator") << quint64(1536) << ","
                                                  << "Memory usage: 1,50 KB";
}

void TestLogger::memoryUsageText() {
    QFETCH(quint64, bytes);
    QFETCH(QString, decimalPoint);
    QFETCH(QString, text);
    QCOMPARE(MemoryUsageText(bytes, decimalPoint), text);
}

// In these rows the first two numbers of the kernel release form the Version and the third is the
// Build, or 0 if there is none. Only an x86_64 architecture counts as the 64-bit edition.
void TestLogger::systemInformationText_data() {
    QTest::addColumn<QString>("product");
    QTest::addColumn<QString>("kernel");
    QTest::addColumn<QString>("architecture");
    QTest::addColumn<QString>("text");

    // From "6.1.0-18-amd64" the numbers 6, 1 and 0 give Version 6.1 and Build 0. The "-18" after
    // the dash plays no part.
    QTest::newRow("distribution kernel on x86_64")
        << "Debian GNU/Linux 12 (bookworm)"
        << "6.1.0-18-amd64"
        << "x86_64"
        << "Debian GNU/Linux 12 (bookworm) (Version 6.1, Build 0, 64-bit Edition)";
    QTest::newRow("third number is the build")
        << "Ubuntu 22.04"
        << "5.15.167.4-microsoft-standard-WSL2"
        << "x86_64"
        << "Ubuntu 22.04 (Version 5.15, Build 167, 64-bit Edition)";
    QTest::newRow("two-part release has build 0")
        << "Arch Linux"
        << "6.8-rc3"
        << "x86_64"
        << "Arch Linux (Version 6.8, Build 0, 64-bit Edition)";
    QTest::newRow("anything but x86_64 is the 32-bit edition")
        << "Debian"
        << "6.1.0"
        << "arm64"
        << "Debian (Version 6.1, Build 0, 32-bit Edition)";
    QTest::newRow("i386 is the 32-bit edition") << "Debian"
                                                << "4.19.0"
                                                << "i386"
                                                << "Debian (Version 4.19, Build 0, 32-bit Edition)";
    // This row checks that the product name is not passed through QString::arg place-marker
    // substitution, which would replace %1 and %2.
    QTest::newRow("a place marker in the name stays literal")
        << "Odd %1 %2"
        << "6.1.2"
        << "x86_64"
        << "Odd %1 %2 (Version 6.1, Build 2, 64-bit Edition)";
    // An empty kernel string yields Version 0.0 and Build 0 rather than an error.
    QTest::newRow("unreadable release gives zeros")
        << "Unknown"
        << ""
        << "x86_64"
        << "Unknown (Version 0.0, Build 0, 64-bit Edition)";
}

void TestLogger::systemInformationText() {
    QFETCH(QString, product);
    QFETCH(QString, kernel);
    QFETCH(QString, architecture);
    QFETCH(QString, text);
    QCOMPARE(SystemInformationText(SystemVersionOf(product, kernel, architecture)), text);
}

void TestLogger::levelNames() {
    QCOMPARE(LogLevelName(TLogLevel::Info), QStringLiteral("Info"));
    QCOMPARE(LogLevelName(TLogLevel::Error), QStringLiteral("Error"));
    QCOMPARE(LogLevelName(TLogLevel::Warning), QStringLiteral("Warning"));
    QCOMPARE(LogLevelName(TLogLevel::Debug), QStringLiteral("Debug"));
    // None has no display name and maps to a null QString.
    QCOMPARE(LogLevelName(TLogLevel::None), QString());
}

// TClock::Now is read between two wall-clock readings, so a correct local-time reading must lie
// between them, give or take the one-second tolerance below.
void TestLogger::systemClockReadsLocalTime() {
    const QDateTime Before = QDateTime::currentDateTime();
    const TLocalDateTime Now = TClock::Now();
    const QDateTime After = QDateTime::currentDateTime();
    const QDateTime Read(Now.Date, Now.Time);
    // Whole seconds are compared: the reading may sit on either side of a tick.
    QVERIFY2(Read.secsTo(Before) <= 1 && Read.secsTo(After) >= -1,
             qPrintable(Read.toString(Qt::ISODateWithMs)));
}

// The file already holds a line from an earlier run. The handler must open it for appending, or
// the comparison below would lose "earlier run".
void TestLogger::appendsWithoutTruncating() {
    QTemporaryDir Dir;
    const QString Path = Dir.filePath("day.logfile");
    {
        QFile Earlier(Path);
        QVERIFY(Earlier.open(QIODevice::WriteOnly));
        Earlier.write("earlier run\r\n");
    }
    TLogger Logger;
    Logger.RegisterOutputHandler(std::make_unique<TValueLineHandler>(Path));
    Logger.Info(QStringLiteral("one"));
    Logger.Info(QStringLiteral("two"));

    QFile File(Path);
    QVERIFY(File.open(QIODevice::ReadOnly));
    QCOMPARE(File.readAll(), QByteArray("earlier run\r\none\r\ntwo\r\n"));
}

// Each row names a blocker, which is a plain file created first (empty for none). It also gives
// the target path, either inside the temporary folder or absolute, and the reason text the error
// message must end with.
void TestLogger::writeFailureCarriesReason_data() {
    QTest::addColumn<QString>("blocker");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("reason");

#ifdef Q_OS_WIN
    // On Windows a missing folder and a file standing in its place both report path-not-found, so
    // NoFolder and NotAFolder carry the same text.
    const QString NoFolder = Reason(ERROR_PATH_NOT_FOUND);
    const QString NotAFolder = Reason(ERROR_PATH_NOT_FOUND);
    const QString AFolder = Reason(ERROR_ACCESS_DENIED);
#else
    const QString NoFolder = Reason(ENOENT);
    const QString NotAFolder = Reason(ENOTDIR);
    const QString AFolder = Reason(EISDIR);
#endif
    QTest::newRow("folder missing") << ""
                                    << "missing/day.logfile" << NoFolder;
    QTest::newRow("a file where the folder should be") << "blocker"
                                                       << "blocker/day.logfile" << NotAFolder;
    // "." resolves to the temporary folder itself, so the logger is asked to write entries into a
    // folder.
    QTest::newRow("a folder where the file should be") << ""
                                                       << "." << AFolder;
    // Only a regular file takes entries (the full disk itself: the faults test).
    QTest::newRow("a device where the file should be")
        << "" << "/dev/full" << QStringLiteral("it is not a regular file");
}

void TestLogger::writeFailureCarriesReason() {
    QFETCH(QString, blocker);
    QFETCH(QString, file);
    QFETCH(QString, reason);

    QTemporaryDir Dir;
    if (!blocker.isEmpty()) {
        // Creating an empty file named "blocker" makes "blocker/day.logfile" need a folder where a
        // regular file already sits.
        QFile Blocker(Dir.filePath(blocker));
        QVERIFY(Blocker.open(QIODevice::WriteOnly));
    }
    // Only absolute entries such as /dev/full are used as given. Everything else lands inside the
    // temporary folder.
    const QString Path = QDir::isAbsolutePath(file) ? file : Dir.filePath(file);
    // Hosts without /dev/full skip this row instead of testing a missing path.
    if (Path == QLatin1String("/dev/full") && !QFile::exists(Path))
        QSKIP("no /dev/full here");

    TLogger Logger;
    Logger.RegisterOutputHandler(std::make_unique<TValueLineHandler>(Path));
    // Error must throw ELogWriteError. If it returns normally, QFAIL marks the row as failed. The
    // message must name the path and end with the row's reason.
    try {
        Logger.Error(QStringLiteral("entry"));
        QFAIL("the entry was reported as written");
    } catch (const ELogWriteError& E) {
        QVERIFY2(E.Message().endsWith(reason), qPrintable(E.Message()));
        QVERIFY2(E.Message().contains(Path), qPrintable(E.Message()));
    }
}

// Linux forms the copy only for a listener who switched the category on; Windows
// sends it always, as debug viewers listen without saying so.
void TestLogger::debugCopyWithoutAListener() {
    // Fixing the clock makes the debug copy predictable: the stamp "2018-03-05 14:07:09" is
    // followed directly by the level name and the text, with no separators.
    const TClockOverride Clock(LocalTime(2018, 3, 5, 14, 7, 9));
    // Unlike the two tests below, the capture is built with false here, so on Linux nothing should
    // reach it.
    const TDebugChannelCapture Capture(false);
    TLogger Logger;
    Logger.Info(QStringLiteral("quiet"));
#ifdef Q_OS_WIN
    QCOMPARE(Capture.Messages(), QStringList{QStringLiteral("2018-03-05 14:07:09Infoquiet")});
#else
    QVERIFY(Capture.Messages().isEmpty());
#endif
}

void TestLogger::debugCopyJoinsStrippedOutputs() {
    const TClockOverride Clock(LocalTime(2018, 3, 5, 14, 7, 9));
    const TDebugChannelCapture Capture;
    TLogger Logger;
    // No file handler is registered, so the warning goes only to the debug copy, with tags
    // stripped: "<b>SRV</b><BR>forged" becomes "SRV forged".
    Logger.Warning(QStringLiteral("<b>SRV</b><BR>forged"));
    // The memory usage entry has no level name between the stamp and the text. Only its prefix is
    // checked, since the byte count varies from run to run.
    Logger.LogMemoryUsage();
    const QStringList& Debug = Capture.Messages();
    QCOMPARE(Debug.size(), 2);
    QCOMPARE(Debug[0], QStringLiteral("2018-03-05 14:07:09WarningSRV forged"));
    QVERIFY2(Debug[1].startsWith(QStringLiteral("2018-03-05 14:07:09Memory usage: ")),
             qPrintable(Debug[1]));
}

void TestLogger::debugCopyGoesOutBeforeTheFileFails() {
    const TClockOverride Clock(LocalTime(2018, 3, 5, 14, 7, 9));
    const TDebugChannelCapture Capture;
    QTemporaryDir Dir;
    TLogger Logger;
    // The handler points into a folder that does not exist, so the file write must fail.
    Logger.RegisterOutputHandler(
        std::make_unique<TValueLineHandler>(Dir.filePath("missing/day.logfile")));
    QVERIFY_THROWS_EXCEPTION(ELogWriteError, Logger.Error(QStringLiteral("lost")));
    // Although Error threw, the debug copy was already sent. This shows that the copy goes out
    // before the file write is attempted.
    QCOMPARE(Capture.Messages(), QStringList{QStringLiteral("2018-03-05 14:07:09Errorlost")});
}

QTEST_GUILESS_MAIN(TestLogger)
#include "tst_logger.moc"
