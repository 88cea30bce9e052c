// The logger: its level names, its file writing and its debug copy.

#include "DebugChannel.h"
#include "FixedClock.h"
#include "TestedSystem.h"
#include "platform/base/Errors.h"
#include "platform/log/Logger.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A file handler with the plainest possible line, to watch the writing alone.
class TValueLineHandler : public TLoggerCSVOutputHandler {
public:
    using TLoggerCSVOutputHandler::TLoggerCSVOutputHandler;
    // Writes only the entry's value with CRLF, so the file's bytes can be compared exactly.
    QString GetEntryText(const TLoggerOutputInformation& Information) const override {
        return Information.ValueOutput + QStringLiteral("\r\n");
    }
};

} // namespace

// Covers the level names, how the file handler appends and reports failed writes, its refusal of
// symbolic links in the file's place, and the copy each entry sends to the debug channel.
class TestLogger : public QObject {
    Q_OBJECT

private slots:
    void levelNames();

    void appendsWithoutTruncating();
    void writeFailureCarriesReason_data();
    void writeFailureCarriesReason();
    void symbolicLinkInTheFilesPlace_data();
    void symbolicLinkInTheFilesPlace();

    void debugCopyWithoutAListener();
    void debugCopyJoinsStrippedOutputs();
    void debugCopyGoesOutBeforeTheFileFails();
};

void TestLogger::levelNames() {
    QCOMPARE(LogLevelName(TLogLevel::Info), QStringLiteral("Info"));
    QCOMPARE(LogLevelName(TLogLevel::Error), QStringLiteral("Error"));
    QCOMPARE(LogLevelName(TLogLevel::Warning), QStringLiteral("Warning"));
    QCOMPARE(LogLevelName(TLogLevel::Debug), QStringLiteral("Debug"));
    // The None level has no name at all, not a word such as "None".
    QCOMPARE(LogLevelName(TLogLevel::None), QString());
}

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
    // The earlier content comes first and is followed by each entry in call order, so the file was
    // opened for appending and was not truncated.
    QCOMPARE(File.readAll(), QByteArray("earlier run\r\none\r\ntwo\r\n"));
}

void TestLogger::writeFailureCarriesReason_data() {
    QTest::addColumn<QString>("blocker");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("reason");

    // Rows compare only the ending of the message, and these expected reasons come from helpers.
    const QString NoFolder = NoSuchFolderReason();
    const QString NotAFolder = NotAFolderReason();
    const QString AFolder = IsAFolderReason();
    QTest::newRow("folder missing") << ""
                                    << "missing/day.logfile" << NoFolder;
    // A regular file named "blocker" is created where the log's folder would have to be.
    QTest::newRow("a file where the folder should be") << "blocker"
                                                       << "blocker/day.logfile" << NotAFolder;
    // Here "." resolves to the temporary folder itself, which is a folder and not a file.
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
    // Opening the blocker for writing is enough to create it, empty.
    if (!blocker.isEmpty()) {
        QFile Blocker(Dir.filePath(blocker));
        QVERIFY(Blocker.open(QIODevice::WriteOnly));
    }
    // An absolute path such as /dev/full is used as it stands, while every other path lies inside
    // the temporary folder.
    const QString Path = QDir::isAbsolutePath(file) ? file : Dir.filePath(file);
    if (Path == QLatin1String("/dev/full") && !QFile::exists(Path))
        QSKIP("no /dev/full here");

    TLogger Logger;
    Logger.RegisterOutputHandler(std::make_unique<TValueLineHandler>(Path));
    try {
        Logger.Error(QStringLiteral("entry"));
        QFAIL("the entry was reported as written");
    } catch (const ELogWriteError& E) {
        // The message must end with the reason and must contain the path, so it tells which file
        // failed and why.
        QVERIFY2(E.Message().endsWith(reason), qPrintable(E.Message()));
        QVERIFY2(E.Message().contains(Path), qPrintable(E.Message()));
    }
}

// A link in the day's file's place would make the log append to, or create,
// a file of someone else's choosing; a linked folder is a setup of the user's.
void TestLogger::symbolicLinkInTheFilesPlace_data() {
    QTest::addColumn<QString>("linkTarget");
    QTest::addColumn<QString>("logFile");
    QTest::addColumn<bool>("written");
    QTest::newRow("a link to another file") << "other.txt" << "day.logfile" << false;
    QTest::newRow("a dangling link") << "created.txt" << "day.logfile" << false;
    QTest::newRow("a file in a linked folder") << "real" << "day.logfile" << true;
}

void TestLogger::symbolicLinkInTheFilesPlace() {
    SKIP_ON_WINDOWS("symbolic links need a privilege on Windows");
    QFETCH(QString, linkTarget);
    QFETCH(QString, logFile);
    QFETCH(bool, written);
    QTemporaryDir Dir;
    const QString Target = Dir.filePath(linkTarget);
    QString Path;
    // For the linked folder, a real folder is created and "linked" points to it, so the log file
    // is a plain file reached through a link in its path.
    if (linkTarget == QLatin1String("real")) {
        QVERIFY(QDir(Dir.path()).mkdir(linkTarget));
        QVERIFY(QFile::link(Target, Dir.filePath(QStringLiteral("linked"))));
        Path = Dir.filePath(QStringLiteral("linked/") + logFile);
    } else {
        // Only other.txt is written beforehand; created.txt is never made, so that link dangles.
        if (linkTarget == QLatin1String("other.txt")) {
            QFile Other(Target);
            QVERIFY(Other.open(QIODevice::WriteOnly));
            Other.write("someone else's\n");
        }
        Path = Dir.filePath(logFile);
        QVERIFY(QFile::link(Target, Path));
    }
    // The target's content before logging, empty when it cannot be read, is kept to prove later
    // that the log wrote nothing through the link.
    const QByteArray Before = [&] {
        QFile File(Target);
        return File.open(QIODevice::ReadOnly) ? File.readAll() : QByteArray();
    }();
    const bool Existed = QFileInfo::exists(Target);

    TLogger Logger;
    Logger.RegisterOutputHandler(std::make_unique<TValueLineHandler>(Path));
    QString Failure;
    // The error is caught rather than expected, so that one body can check both the rows that are
    // refused and the row that is written.
    try {
        Logger.Error(QStringLiteral("entry"));
    } catch (const ELogWriteError& E) {
        Failure = E.Message();
    }
    if (written) {
        QVERIFY2(Failure.isEmpty(), qPrintable(Failure));
        QVERIFY(QFileInfo(Path).isFile());
        return;
    }
    QVERIFY2(Failure.endsWith(QStringLiteral("it is a symbolic link")), qPrintable(Failure));
    // A dangling target must still be missing afterwards, so the log did not create it through the
    // link.
    QCOMPARE(QFileInfo::exists(Target), Existed);
    if (Existed) {
        QFile File(Target);
        QVERIFY(File.open(QIODevice::ReadOnly));
        QCOMPARE(File.readAll(), Before);
    }
}

// Linux forms the copy only for a listener who switched the category on; Windows
// sends it always, as debug viewers listen without saying so.
void TestLogger::debugCopyWithoutAListener() {
    // The clock is fixed, so the timestamp in the expected text is known in advance.
    const TClockOverride Clock(LocalTime(2018, 3, 5, 14, 7, 9));
    // Passing false means no listener switched the category on.
    const TDebugChannelCapture Capture(false);
    TLogger Logger;
    Logger.Info(QStringLiteral("quiet"));
    // The debug line is the timestamp, the level name and the text run together with no
    // separators.
    const QStringList Sent = TDebugChannelCapture::SentWithoutAListener()
                                 ? QStringList{QStringLiteral("2018-03-05 14:07:09Infoquiet")}
                                 : QStringList();
    QCOMPARE(Capture.Messages(), Sent);
}

void TestLogger::debugCopyJoinsStrippedOutputs() {
    const TClockOverride Clock(LocalTime(2018, 3, 5, 14, 7, 9));
    const TDebugChannelCapture Capture;
    TLogger Logger;
    // The markup is stripped before the copy is sent: the bold tags go and the break becomes one
    // blank, giving "SRV forged".
    Logger.Warning(QStringLiteral("<b>SRV</b><BR>forged"));
    // The memory entry's copy carries no level name, and its figure varies, so only its start is
    // checked.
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
    // The log file's folder does not exist, so writing the entry fails.
    Logger.RegisterOutputHandler(
        std::make_unique<TValueLineHandler>(Dir.filePath("missing/day.logfile")));
    QVERIFY_THROWS_EXCEPTION(ELogWriteError, Logger.Error(QStringLiteral("lost")));
    // The copy is there even though Error threw, so it was sent before the file write failed.
    QCOMPARE(Capture.Messages(), QStringList{QStringLiteral("2018-03-05 14:07:09Errorlost")});
}

QTEST_GUILESS_MAIN(TestLogger)
#include "tst_logger.moc"
