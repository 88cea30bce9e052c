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
QString Reason(DWORD Error) {
    return WindowsErrorText(Error);
}
#else
QString Reason(int Error) {
    return QString::fromLocal8Bit(std::strerror(Error));
}
#endif

// A file handler with the plainest possible line, to watch the writing alone.
class TValueLineHandler : public TLoggerCSVOutputHandler {
public:
    using TLoggerCSVOutputHandler::TLoggerCSVOutputHandler;
    QString GetEntryText(const TLoggerOutputInformation& Information) const override {
        return Information.ValueOutput + QStringLiteral("\r\n");
    }
};

} // namespace

class TestLogger : public QObject {
    Q_OBJECT

private slots:
    void stripHTML_data();
    void stripHTML();
    void untrustedLogValue_data();
    void untrustedLogValue();
    void memoryUsageText_data();
    void memoryUsageText();
    void systemInformationText_data();
    void systemInformationText();
    void levelNames();
    void systemClockReadsLocalTime();

    void appendsWithoutTruncating();
    void writeFailureCarriesReason_data();
    void writeFailureCarriesReason();
    void symbolicLinkInTheFilesPlace_data();
    void symbolicLinkInTheFilesPlace();

    void debugCopyWithoutAListener();
    void debugCopyJoinsStrippedOutputs();
    void debugCopyGoesOutBeforeTheFileFails();
};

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
    QTest::newRow("text before an open < is kept once") << "x<b>y</b> 1 < 2"
                                                        << "xy 1 < 2";
    QTest::newRow("a stray > before tags stays") << "a > b <i>c</i>"
                                                 << "a > b c";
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

// A name off the network in a log entry, under either rule a system may choose.
void TestLogger::untrustedLogValue_data() {
    QTest::addColumn<QString>("Value");
    QTest::addColumn<TLogControls>("Controls");
    QTest::addColumn<QString>("Logged");

    constexpr auto Decoded = TLogControls::DecodedControls;
    constexpr auto HighBytes = TLogControls::HighBytes;
    const QString A256(256, u'a');
    const QString Ellipsis = QStringLiteral("...");
    QTest::newRow("a computer name stays whole") << "PC-07" << HighBytes << "PC-07";
    QTest::newRow("256 characters stay whole") << A256 << HighBytes << A256;
    QTest::newRow("257 characters are cut, and the cut shows")
        << A256 + "b" << HighBytes << A256 + Ellipsis;
    QTest::newRow("60 KB are cut")
        << QString(60000, u'x') << Decoded << QString(256, u'x') + Ellipsis;
    QTest::newRow("the cut never halves a character beyond the plane")
        << QString(255, u'a') + QStringLiteral(u"\U0001F600") + "zz" << HighBytes
        << QString(255, u'a') + Ellipsis;
    for (const auto& [Rule, Controls] :
         {std::pair{"decoded", Decoded}, std::pair{"high bytes", HighBytes}}) {
        const auto Row = [Rule](const char* Name) -> QTestData& {
            return QTest::addRow("%s: %s", Rule, Name);
        };
        Row("OSC title") << "pc\x1b]0;owned\x07" << Controls << "pc?]0;owned?";
        Row("screen clear") << "\x1b[2J\x1b[H" << Controls << "?[2J?[H";
        Row("OSC 52 clipboard") << "\x1b]52;c;cm0gLXJm\x1b\\" << Controls << "?]52;c;cm0gLXJm?\\";
        Row("tab, bell, backspace, DEL") << "a\tb\ac\bd\x7f" << Controls << "a?b?c?d?";
        Row("C1 CSI and OSC, and what 1252 leaves undefined")
            << QStringLiteral(u"a\u009b2Jb\u009d0;x\u0081") << Controls << "a?2Jb?0;x?";
        Row("Latin-1 letters and signs stay")
            << QStringLiteral(u"Caf\u00e9 J\u00f6rg \u00a1\u00bf \u00ff\u00a0") << Controls
            << QStringLiteral(u"Caf\u00e9 J\u00f6rg \u00a1\u00bf \u00ff\u00a0");
        Row("markup stays for the log's own rule") << "<b>pc</b>" << Controls << "<b>pc</b>";
    }
    // The euro sign, the typographic quotes and the single angle quote sit at
    // 0x80, 0x93, 0x94 and 0x9B in 1250, 1251 and 1252 alike.
    const QString Signs = QStringLiteral(u"\u20ac \u201cq\u201d \u203a");
    QTest::newRow("high bytes: the code page's printable 0x80-0x9F, C1 to 8-bit terminals")
        << Signs << HighBytes << "? ?q? ?";
    QTest::newRow("decoded: the euro sign and the typographic quotes stay")
        << Signs << Decoded << Signs;
    const QString Letters = QStringLiteral(u"\u0160\u017d\u015b \u0402\u0409");
    QTest::newRow("decoded: the letters of 1250 and 1251 at 0x80-0x9F stay")
        << Letters << Decoded << Letters;
}

void TestLogger::untrustedLogValue() {
    QFETCH(QString, Value);
    QFETCH(TLogControls, Controls);
    QFETCH(QString, Logged);
    QCOMPARE(UntrustedLogValue(Value, 256, Controls), Logged);
}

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
    QTest::newRow("just under a MB") << K * K - 1 << "."
                                     << "Memory usage: 1024.00 KB";
    QTest::newRow("a MB and a half") << K * K * 3 / 2 << "."
                                     << "Memory usage: 1.50 MB";
    QTest::newRow("largest 32-bit count") << quint64(0xFFFFFFFF) << "."
                                          << "Memory usage: 4.00 GB";
    QTest::newRow("a TB") << K * K * K * K << "."
                          << "Memory usage: 1.00 TB";
    QTest::newRow("TB is the last unit") << K * K * K * K * K << "."
                                         << "Memory usage: 1024.00 TB";
    QTest::newRow("the host's decimal separator") << quint64(1536) << ","
                                                  << "Memory usage: 1,50 KB";
}

void TestLogger::memoryUsageText() {
    QFETCH(quint64, bytes);
    QFETCH(QString, decimalPoint);
    QFETCH(QString, text);
    QCOMPARE(MemoryUsageText(bytes, decimalPoint), text);
}

void TestLogger::systemInformationText_data() {
    QTest::addColumn<QString>("product");
    QTest::addColumn<QString>("kernel");
    QTest::addColumn<QString>("architecture");
    QTest::addColumn<QString>("text");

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
    QTest::newRow("a place marker in the name stays literal")
        << "Odd %1 %2"
        << "6.1.2"
        << "x86_64"
        << "Odd %1 %2 (Version 6.1, Build 2, 64-bit Edition)";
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
    QCOMPARE(LogLevelName(TLogLevel::None), QString());
}

void TestLogger::systemClockReadsLocalTime() {
    const QDateTime Before = QDateTime::currentDateTime();
    const TLocalDateTime Now = TClock::Now();
    const QDateTime After = QDateTime::currentDateTime();
    const QDateTime Read(Now.Date, Now.Time);
    // Whole seconds are compared: the reading may sit on either side of a tick.
    QVERIFY2(Read.secsTo(Before) <= 1 && Read.secsTo(After) >= -1,
             qPrintable(Read.toString(Qt::ISODateWithMs)));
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
    QCOMPARE(File.readAll(), QByteArray("earlier run\r\none\r\ntwo\r\n"));
}

void TestLogger::writeFailureCarriesReason_data() {
    QTest::addColumn<QString>("blocker");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("reason");

#ifdef Q_OS_WIN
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
        QFile Blocker(Dir.filePath(blocker));
        QVERIFY(Blocker.open(QIODevice::WriteOnly));
    }
    const QString Path = QDir::isAbsolutePath(file) ? file : Dir.filePath(file);
    if (Path == QLatin1String("/dev/full") && !QFile::exists(Path))
        QSKIP("no /dev/full here");

    TLogger Logger;
    Logger.RegisterOutputHandler(std::make_unique<TValueLineHandler>(Path));
    try {
        Logger.Error(QStringLiteral("entry"));
        QFAIL("the entry was reported as written");
    } catch (const ELogWriteError& E) {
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
#ifdef Q_OS_WIN
    QSKIP("symbolic links need a privilege on Windows");
#endif
    QFETCH(QString, linkTarget);
    QFETCH(QString, logFile);
    QFETCH(bool, written);
    QTemporaryDir Dir;
    const QString Target = Dir.filePath(linkTarget);
    QString Path;
    if (linkTarget == QLatin1String("real")) {
        QVERIFY(QDir(Dir.path()).mkdir(linkTarget));
        QVERIFY(QFile::link(Target, Dir.filePath(QStringLiteral("linked"))));
        Path = Dir.filePath(QStringLiteral("linked/") + logFile);
    } else {
        if (linkTarget == QLatin1String("other.txt")) {
            QFile Other(Target);
            QVERIFY(Other.open(QIODevice::WriteOnly));
            Other.write("someone else's\n");
        }
        Path = Dir.filePath(logFile);
        QVERIFY(QFile::link(Target, Path));
    }
    const QByteArray Before = [&] {
        QFile File(Target);
        return File.open(QIODevice::ReadOnly) ? File.readAll() : QByteArray();
    }();
    const bool Existed = QFileInfo::exists(Target);

    TLogger Logger;
    Logger.RegisterOutputHandler(std::make_unique<TValueLineHandler>(Path));
    QString Failure;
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
    const TClockOverride Clock(LocalTime(2018, 3, 5, 14, 7, 9));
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
    Logger.Warning(QStringLiteral("<b>SRV</b><BR>forged"));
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
    Logger.RegisterOutputHandler(
        std::make_unique<TValueLineHandler>(Dir.filePath("missing/day.logfile")));
    QVERIFY_THROWS_EXCEPTION(ELogWriteError, Logger.Error(QStringLiteral("lost")));
    QCOMPARE(Capture.Messages(), QStringList{QStringLiteral("2018-03-05 14:07:09Errorlost")});
}

QTEST_GUILESS_MAIN(TestLogger)
#include "tst_logger.moc"
