// TActivityLog end to end: the exact bytes of the day's file, the daily files, the
// sharing of one file by several writers, and failures that must reach the caller.
//
// Run with "--writer COUNT TAG HOME" the binary is one of the writer processes of
// twoProcessesShareOneFile instead.

#include "DebugChannel.h"
#include "FixedClock.h"
#include "LogHome.h"
#include "MyActivityLog.h"
#include "TestedSystem.h"
#include "platform/base/Errors.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>

namespace {

// init() pins the clock to this one moment, so every entry these tests expect begins with the same
// stamp; only the writer processes run on the real clock.
const TLocalDateTime Stamp = LocalTime(2018, 3, 5, 14, 7, 9);

// The system's reason texts: the C library's on Linux, the system's messages on Windows.
const QString NotAFolder = NotAFolderReason();
const QString NoSuchFolder = NoSuchFolderReason();

// A long filler makes a torn line likely wherever a write is split.
QString WriterLine(const QString& Tag, int Index) {
    // twoProcessesShareOneFile matches each line against exactly this shape and uses the index to
    // check each writer's order.
    return QStringLiteral("writer %1 line %2 ").arg(Tag).arg(Index) + QString(300, u'x');
}

// Body of one writer process. It points the log home at the parent test's temporary folder so all
// processes resolve the same log folder, then adds Count info entries numbered from 0.
int RunWriter(int Count, const QString& Tag, const QString& Home) {
    UseLogHome(Home);
    TActivityLog Log(QStringLiteral("WorkstationLogs"), QStringLiteral("Aloha"));
    for (int i = 0; i < Count; ++i)
        Log.AddLogEntry(WriterLine(Tag, i));
    return 0;
}

using TAdd = std::function<void(TActivityLog&, const QString&)>;

// Maps a level name from a data table to the matching Add call; any other name, "Info" included,
// falls back to AddLogEntry.
TAdd AddOperation(const QString& Name) {
    if (Name == u"Error")
        return [](TActivityLog& Log, const QString& S) { Log.AddErrorEntry(S); };
    if (Name == u"Warning")
        return [](TActivityLog& Log, const QString& S) { Log.AddWarningEntry(S); };
    if (Name == u"Debug")
        return [](TActivityLog& Log, const QString& S) { Log.AddDebugEntry(S); };
    return [](TActivityLog& Log, const QString& S) { Log.AddLogEntry(S); };
}

} // namespace

// Each test gets a fresh temporary home and a pinned clock from init(), so no test sees another's
// files or times.
class TestActivityLog : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> FStateHome;
    std::unique_ptr<TClockOverride> FClock;

    // The folder the tests expect below the temporary home; files are read from here and the
    // constructed log's LogFolder is compared with it.
    QString Folder() const { return LogFolderBelow(FStateHome->path(), "WorkstationLogs"); }
    QString DayFile(QDate Date) const {
        return Folder() + QDir::separator() + TActivityLog::LogFileName(QStringLiteral("Aloha"), Date);
    }
    // Gives an empty array for a missing or unreadable file, so a day file that was never made
    // compares as empty instead of failing here.
    static QByteArray Read(const QString& Path) {
        QFile File(Path);
        return File.open(QIODevice::ReadOnly) ? File.readAll() : QByteArray();
    }
    // A failed QVERIFY here returns only from this helper; the failure is recorded, but the
    // calling test carries on.
    static void Write(const QString& Path, const QByteArray& Bytes) {
        QFile File(Path);
        QVERIFY(File.open(QIODevice::WriteOnly));
        File.write(Bytes);
    }

private slots:
    void init();
    void cleanup();

    void folderPath_data();
    void folderPath();
    void constructionMakesTheFolderButNoFile();
    void fileName();

    void entryBytes_data();
    void entryBytes();
    void specialEntries();
    void appendsToAnEarlierFile();

    void rollOverAtMidnight();
    void clockSetBackADay();

    void inactiveLogWritesNothing();
    void reentrantEntryIsDropped();

    void twoObjectsShareOneFile();
    void twoProcessesShareOneFile();

    void unwritableFolderRaisesEveryTime_data();
    void unwritableFolderRaisesEveryTime();
};

// The home must be the log home and the clock fixed before any test builds a TActivityLog or
// stamps an entry.
void TestActivityLog::init() {
    FStateHome = std::make_unique<QTemporaryDir>();
    QVERIFY(FStateHome->isValid());
    UseLogHome(FStateHome->path());
    FClock = std::make_unique<TClockOverride>(Stamp);
}

void TestActivityLog::cleanup() {
    FClock.reset();
    FStateHome.reset();
}

void TestActivityLog::folderPath_data() {
    QTest::addColumn<QString>("documents");
    QTest::addColumn<QString>("folder");

    // The system's own delimiter: "\\" on Windows.
    const auto Native = [](const char* Path) { return QDir::toNativeSeparators(Path); };
    // The same folder is expected whether or not the documents path ends in a delimiter, so a
    // delimiter is added only when one is missing.
    QTest::newRow("documents folder without a delimiter")
        << Native("/var/state") << Native("/var/state/Ternwick Software/Quillory 5/WorkstationLogs");
    QTest::newRow("documents folder ending in a delimiter")
        << Native("/var/state/")
        << Native("/var/state/Ternwick Software/Quillory 5/WorkstationLogs");
    QTest::newRow("no documents folder: from the root")
        << "" << Native("/Ternwick Software/Quillory 5/WorkstationLogs");
}

void TestActivityLog::folderPath() {
    QFETCH(QString, documents);
    QFETCH(QString, folder);
    QCOMPARE(TActivityLog::LogFolderPath(documents, QStringLiteral("WorkstationLogs")), folder);
}

// Building the log creates the folder at once, but no day file appears until the first entry is
// added.
void TestActivityLog::constructionMakesTheFolderButNoFile() {
    const TActivityLog Log(QStringLiteral("WorkstationLogs"), QStringLiteral("Aloha"));
    QCOMPARE(Log.LogFolder(), Folder());
    QVERIFY(Log.Active());
    QVERIFY(QFileInfo(Folder()).isDir());
    QVERIFY(QDir(Folder()).isEmpty());
}

// The name is the prefix, a hyphen, the date as year-month-day with a two-digit month and day, and
// the .logfile extension.
void TestActivityLog::fileName() {
    QCOMPARE(TActivityLog::LogFileName(QStringLiteral("Aloha"), QDate(2018, 3, 5)),
             QStringLiteral("Aloha-2018-03-05.logfile"));
    QCOMPARE(TActivityLog::LogFileName(QStringLiteral("Aloha"), QDate(2018, 12, 31)),
             QStringLiteral("Aloha-2018-12-31.logfile"));
}

// Each expected line is the stamp, the level, the text and a closing semicolon, ended by CR LF,
// all in single-byte Windows-1252.
void TestActivityLog::entryBytes_data() {
    QTest::addColumn<QString>("level");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("line");

    const QByteArray At = "2018-03-05 14:07:09;";
    QTest::newRow("info") << "Info"
                          << "Broadcasting on 255.255.255.255"
                          << At + "Info;Broadcasting on 255.255.255.255;\r\n";
    QTest::newRow("error") << "Error"
                           << "Port in use" << At + "Error;Port in use;\r\n";
    QTest::newRow("warning") << "Warning"
                             << "w" << At + "Warning;w;\r\n";
    QTest::newRow("debug") << "Debug"
                           << "d" << At + "Debug;d;\r\n";
    QTest::newRow("empty text keeps both delimiters") << "Info"
                                                      << "" << At + "Info;;\r\n";
    QTest::newRow("a semicolon is not quoted") << "Info"
                                               << "a;b" << At + "Info;a;b;\r\n";
    QTest::newRow("CR LF joins the lines") << "Info"
                                           << "first\r\nsecond" << At + "Info;firstsecond;\r\n";
    QTest::newRow("lone LF and lone CR go") << "Info"
                                            << "a\nb\rc" << At + "Info;abc;\r\n";
    // A tag is removed whole, but a < with no later > is plain text and stays.
    QTest::newRow("tags are stripped") << "Info"
                                       << "<b>ok</b>" << At + "Info;ok;\r\n";
    QTest::newRow("an open < keeps the rest") << "Info"
                                              << "x<b>y</b> 1 < 2" << At + "Info;xy 1 < 2;\r\n";
    QTest::newRow("Windows-1252 bytes for a non-ASCII name")
        << "Info" << QStringLiteral("Caf\u00e9 M\u00fcller \u20ac")
        << At + "Info;Caf\xe9 M\xfcller \x80;\r\n";
    // What the code page lacks: "?" in the Unix stand-in table; on Windows its
    // best-fit look-alike, else "?" for each UTF-16 unit, as every program there writes it.
    const QByteArray Lacking = LackedCharacter('O') + "mega " + LackedCharacter(0, 2);
    QTest::newRow("? for what Windows-1252 lacks")
        << "Info" << QStringLiteral("\u03a9mega \U0001F600") << At + "Info;" + Lacking + ";\r\n";
    // Break-like tags (<BR> in any case, with or without a slash, and <hr>) become a blank where
    // other tags vanish; the forged stamp and level stay inside this entry's text field.
    QTest::newRow("a forged line in a server name stays one line")
        << "Info"
        << "Server announce from SRV<BR>2018-03-05 14:07:10;Error;Database lost<hr>x<Br/>y"
        << At + "Info;Server announce from SRV 2018-03-05 14:07:10;Error;Database lost x y;\r\n";
}

// Each row starts from an empty home, so the day file must hold exactly this one line.
void TestActivityLog::entryBytes() {
    QFETCH(QString, level);
    QFETCH(QString, text);
    QFETCH(QByteArray, line);

    TActivityLog Log(QStringLiteral("WorkstationLogs"), QStringLiteral("Aloha"));
    AddOperation(level)(Log, text);
    QCOMPARE(Read(DayFile(Stamp.Date)), line);
}

// Both special entries have an empty level field. Only their shape is checked because the text
// depends on the machine, and splitting on the final CR LF leaves an empty third item, which the
// count of 3 includes.
void TestActivityLog::specialEntries() {
    TActivityLog Log(QStringLiteral("WorkstationLogs"), QStringLiteral("Aloha"));
    Log.AddSystemInformation();
    Log.AddMemoryUsage();

    const QStringList Lines =
        QString::fromLatin1(Read(DayFile(Stamp.Date))).split(QStringLiteral("\r\n"));
    QCOMPARE(Lines.size(), 3);
    QCOMPARE(Lines[2], QString());
    const QRegularExpression System(QStringLiteral(
        R"(^2018-03-05 14:07:09;;\S.* \(Version \d+\.\d+, Build \d+, (64|32)-bit Edition\);$)"));
    QVERIFY2(System.match(Lines[0]).hasMatch(), qPrintable(Lines[0]));
    // Memory is shown either as whole bytes or with two decimals and a unit, with either decimal
    // mark.
    const QRegularExpression Memory(
        QStringLiteral(R"(^2018-03-05 14:07:09;;Memory usage: (\d+ Bytes|\d+[.,]\d\d [KMGT]B);$)"));
    QVERIFY2(Memory.match(Lines[1]).hasMatch(), qPrintable(Lines[1]));
}

// An existing day file is appended to: its line stays byte for byte, even though that line is not
// in the log's own format.
void TestActivityLog::appendsToAnEarlierFile() {
    QVERIFY(QDir().mkpath(Folder()));
    Write(DayFile(Stamp.Date), "earlier run;\r\n");
    TActivityLog Log(QStringLiteral("WorkstationLogs"), QStringLiteral("Aloha"));
    Log.AddLogEntry(QStringLiteral("later"));
    QCOMPARE(Read(DayFile(Stamp.Date)),
             QByteArray("earlier run;\r\n2018-03-05 14:07:09;Info;later;\r\n"));
}

// Each entry's own time picks its file, not the time the log was built: one second before midnight
// goes to one day's file, midnight to the next day's.
void TestActivityLog::rollOverAtMidnight() {
    FClock->Set(LocalTime(2018, 3, 5, 23, 59, 59));
    TActivityLog Log(QStringLiteral("WorkstationLogs"), QStringLiteral("Aloha"));
    Log.AddLogEntry(QStringLiteral("before"));
    FClock->Set(LocalTime(2018, 3, 6, 0, 0, 0));
    Log.AddLogEntry(QStringLiteral("after"));

    QCOMPARE(Read(DayFile(QDate(2018, 3, 5))), QByteArray("2018-03-05 23:59:59;Info;before;\r\n"));
    QCOMPARE(Read(DayFile(QDate(2018, 3, 6))), QByteArray("2018-03-06 00:00:00;Info;after;\r\n"));
}

// After the clock goes back, entries go to the earlier day's file again, after its first line,
// instead of staying with the newer file.
void TestActivityLog::clockSetBackADay() {
    FClock->Set(LocalTime(2018, 3, 5, 12, 0, 0));
    TActivityLog Log(QStringLiteral("WorkstationLogs"), QStringLiteral("Aloha"));
    Log.AddLogEntry(QStringLiteral("first"));
    FClock->Set(LocalTime(2018, 3, 6, 12, 0, 0));
    Log.AddLogEntry(QStringLiteral("next day"));
    FClock->Set(LocalTime(2018, 3, 5, 12, 30, 0));
    Log.AddLogEntry(QStringLiteral("set back"));

    QCOMPARE(
        Read(DayFile(QDate(2018, 3, 5))),
        QByteArray("2018-03-05 12:00:00;Info;first;\r\n2018-03-05 12:30:00;Info;set back;\r\n"));
    QCOMPARE(Read(DayFile(QDate(2018, 3, 6))),
             QByteArray("2018-03-06 12:00:00;Info;next day;\r\n"));
}

// While inactive, every kind of entry is skipped, special ones included, and no file is made;
// switching back on writes at once.
void TestActivityLog::inactiveLogWritesNothing() {
    TActivityLog Log(QStringLiteral("WorkstationLogs"), QStringLiteral("Aloha"));
    Log.SetActive(false);
    QVERIFY(!Log.Active());
    Log.AddLogEntry(QStringLiteral("x"));
    Log.AddErrorEntry(QStringLiteral("x"));
    Log.AddWarningEntry(QStringLiteral("x"));
    Log.AddDebugEntry(QStringLiteral("x"));
    Log.AddSystemInformation();
    Log.AddMemoryUsage();
    QVERIFY(QDir(Folder()).isEmpty());

    Log.SetActive(true);
    Log.AddLogEntry(QStringLiteral("back"));
    QCOMPARE(Read(DayFile(Stamp.Date)), QByteArray("2018-03-05 14:07:09;Info;back;\r\n"));
}

// Each entry also goes to the debug channel. The capture calls AddLogEntry from inside that send,
// and the inner entry must reach neither the channel nor the file.
void TestActivityLog::reentrantEntryIsDropped() {
    TActivityLog Log(QStringLiteral("WorkstationLogs"), QStringLiteral("Aloha"));
    QStringList Debug;
    {
        // Stands in for anything that logs while an entry is being written.
        const TDebugChannelCapture Capture(
            true, [&Log](const QString&) { Log.AddLogEntry(QStringLiteral("re-entered")); });
        Log.AddLogEntry(QStringLiteral("SRV<BR>forged"));
        Debug = Capture.Messages();
    }

    // The debug text has its parts run together without semicolons, and the tag is already
    // replaced by a blank, so text is cleaned before it is sent.
    QCOMPARE(Debug, QStringList{QStringLiteral("2018-03-05 14:07:09InfoSRV forged")});
    QCOMPARE(Read(DayFile(Stamp.Date)), QByteArray("2018-03-05 14:07:09;Info;SRV forged;\r\n"));
}

// Two objects with the same prefix write to one day file; their lines land in call order, none
// overwritten.
void TestActivityLog::twoObjectsShareOneFile() {
    TActivityLog First(QStringLiteral("WorkstationLogs"), QStringLiteral("Aloha"));
    TActivityLog Second(QStringLiteral("WorkstationLogs"), QStringLiteral("Aloha"));
    First.AddLogEntry(QStringLiteral("1"));
    Second.AddErrorEntry(QStringLiteral("2"));
    First.AddLogEntry(QStringLiteral("3"));
    Second.AddLogEntry(QStringLiteral("4"));
    QCOMPARE(Read(DayFile(Stamp.Date)), QByteArray("2018-03-05 14:07:09;Info;1;\r\n"
                                                   "2018-03-05 14:07:09;Error;2;\r\n"
                                                   "2018-03-05 14:07:09;Info;3;\r\n"
                                                   "2018-03-05 14:07:09;Info;4;\r\n"));
}

// Runs this binary twice as --writer processes that add lines at the same time; afterwards every
// line must be whole, and each writer's numbers must run from 0 with no gap.
void TestActivityLog::twoProcessesShareOneFile() {
    // Windows makes an append one step; wine looks the size up and writes there,
    // and another process's line can come between the two.
    if (RunsUnderWine())
        QSKIP("under wine, appends from two processes are not atomic");
    // Each line is over 300 bytes, so 4000 from each writer give many chances for writes to meet
    // mid-line.
    const int Count = 4000;
    const QStringList Tags = {QStringLiteral("A"), QStringLiteral("B")};
    std::vector<std::unique_ptr<QProcess>> Writers;
    for (const QString& Tag : Tags) {
        auto Writer = std::make_unique<QProcess>();
        Writer->setProcessChannelMode(QProcess::ForwardedChannels);
        Writer->start(QCoreApplication::applicationFilePath(),
                      {QStringLiteral("--writer"), QString::number(Count), Tag, FStateHome->path()});
        Writers.push_back(std::move(Writer));
    }
    for (const auto& Writer : Writers) {
        // A writer that hangs past two minutes, crashes or exits nonzero fails the test before its
        // lines are counted.
        QVERIFY(Writer->waitForFinished(120000));
        QCOMPARE(Writer->exitStatus(), QProcess::NormalExit);
        QCOMPARE(Writer->exitCode(), 0);
    }

    // The writers run on the real clock; a run across midnight spans two files.
    QByteArray All;
    const QDir Dir(Folder());
    // Date-named files sort oldest first, so joining them keeps each writer's earlier lines ahead
    // of its later ones.
    for (const QString& Name :
         Dir.entryList({QStringLiteral("Aloha-*.logfile")}, QDir::Files, QDir::Name))
        All += Read(Dir.filePath(Name));
    QVERIFY(All.endsWith("\r\n"));
    // Chopping the final LF and splitting on LF leaves each line with the CR the pattern expects
    // and no empty last item: 2 writers × 4000 gives 8000 lines.
    const QList<QByteArray> Lines = All.chopped(1).split('\n');
    QCOMPARE(Lines.size(), Count * int(Tags.size()));

    const QRegularExpression Shape(QStringLiteral(
        R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d;Info;writer ([AB]) line (\d+) x{300};\r$)"));
    // Next holds, per tag, the line number expected next; a torn, merged or reordered line fails
    // either the pattern or this count.
    QHash<QString, int> Next;
    for (const QByteArray& Line : Lines) {
        const auto Match = Shape.match(QString::fromLatin1(Line));
        QVERIFY2(Match.hasMatch(), Line.left(120).constData());
        // Each writer's lines arrive whole and in its own order.
        QCOMPARE(Match.captured(2).toInt(), Next[Match.captured(1)]++);
    }
    for (const QString& Tag : Tags)
        QCOMPARE(Next[Tag], Count);
}

// Two ways the folder can be unusable at write time, each paired with the system's reason text
// that the error must end with.
void TestActivityLog::unwritableFolderRaisesEveryTime_data() {
    QTest::addColumn<bool>("fileInPlaceOfFolder");
    QTest::addColumn<QString>("reason");

    QTest::newRow("a file stands where the folder should be") << true << NotAFolder;
    QTest::newRow("the folder went away after construction") << false << NoSuchFolder;
}

// Blocker is the first folder the log path passes through below the home. A plain file there means
// the path is not a folder; removing it after construction leaves no folder at all.
void TestActivityLog::unwritableFolderRaisesEveryTime() {
    QFETCH(bool, fileInPlaceOfFolder);
    QFETCH(QString, reason);

    const QString Blocker = FStateHome->filePath(QStringLiteral("Ternwick Software"));
    if (fileInPlaceOfFolder)
        Write(Blocker, "not a folder");
    // Even with the file in the way, constructing the log does not throw; only the entries report
    // the failure.
    TActivityLog Log(QStringLiteral("WorkstationLogs"), QStringLiteral("Aloha"));
    if (!fileInPlaceOfFolder)
        QVERIFY(QDir(Blocker).removeRecursively());

    // Two attempts show that the error is raised on every entry, not only the first, and each
    // message names the day file.
    for (int Attempt = 0; Attempt < 2; ++Attempt) {
        try {
            Log.AddErrorEntry(QStringLiteral("lost"));
            QFAIL("the entry was reported as written");
        } catch (const ELogWriteError& E) {
            QVERIFY2(E.Message().endsWith(reason), qPrintable(E.Message()));
            QVERIFY2(E.Message().contains(DayFile(Stamp.Date)), qPrintable(E.Message()));
        }
    }

    // The failed entries leave the log usable once the folder is there.
    QFile::remove(Blocker);
    // mkpath recreates the whole chain, and the same Log object then writes again with nothing
    // reset.
    QVERIFY(QDir().mkpath(Folder()));
    Log.AddLogEntry(QStringLiteral("recovered"));
    QCOMPARE(Read(DayFile(Stamp.Date)), QByteArray("2018-03-05 14:07:09;Info;recovered;\r\n"));
}

// With exactly four arguments after the program name, the first being --writer, the binary acts as
// a writer and returns before any QCoreApplication or test exists.
int main(int argc, char** argv) {
    if (argc == 5 && qstrcmp(argv[1], "--writer") == 0)
        return RunWriter(QByteArray(argv[2]).toInt(), QString::fromLocal8Bit(argv[3]),
                         QString::fromLocal8Bit(argv[4]));
    QCoreApplication App(argc, argv);
    TestActivityLog Test;
    return QTest::qExec(&Test, argc, argv);
}

#include "tst_activitylog.moc"
