// What lanfinder answers before any window exists: its options, and a plain
// line where no display can be reached. The program is started as it is
// installed; none of these runs opens a window, so none can scan.

#include "ProgramStart.h"
#include "TestedSystem.h"

#include <QProcess>
#include <QtTest>

// Registers TProgramAction with the meta-type system so QFETCH can carry it as a column.
Q_DECLARE_METATYPE(TProgramAction)

class TestProgramStart : public QObject {
    Q_OBJECT
private slots:
    void actionOfArguments_data();
    void actionOfArguments();
    void noDisplayText_data();
    void noDisplayText();
    void program_data();
    void program();
};

void TestProgramStart::actionOfArguments_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<TProgramAction>("action");

    // With no arguments at all, the program opens its window.
    QTest::newRow("none") << QStringList() << TProgramAction::ShowWindow;
    QTest::newRow("--help") << QStringList{"--help"} << TProgramAction::ShowHelp;
    QTest::newRow("-h") << QStringList{"-h"} << TProgramAction::ShowHelp;
    QTest::newRow("--version") << QStringList{"--version"} << TProgramAction::ShowVersion;
    QTest::newRow("-V") << QStringList{"-V"} << TProgramAction::ShowVersion;
    // An option that Qt takes, together with its value, does not hide a later --version.
    QTest::newRow("after a Qt option") << QStringList{"-platform", "offscreen", "--version"}
                                       << TProgramAction::ShowVersion;
    // Options that only Qt understands leave the action at ShowWindow.
    QTest::newRow("Qt's own options open the window")
        << QStringList{"-style", "fusion"} << TProgramAction::ShowWindow;
}

void TestProgramStart::actionOfArguments() {
    QFETCH(QStringList, arguments);
    QFETCH(TProgramAction, action);
    QCOMPARE(ProgramActionOf(arguments), action);
}

void TestProgramStart::noDisplayText_data() {
    QTest::addColumn<QString>("display");
    QTest::addColumn<QString>("wayland");
    QTest::addColumn<QString>("reason");

    // With neither variable set, the text names both of them.
    QTest::newRow("none set") << "" << "" << "no display (DISPLAY and WAYLAND_DISPLAY are not set)";
    QTest::newRow("an X display that is gone") << ":77" << "" << "display :77 can't be reached";
    QTest::newRow("a Wayland display that is gone")
        << "" << "wayland-9" << "Wayland display wayland-9 can't be reached";
}

void TestProgramStart::noDisplayText() {
    QFETCH(QString, display);
    QFETCH(QString, wayland);
    QFETCH(QString, reason);
    // Every reason gets the same "lanfinder: " prefix and the same suggestion, and the text ends
    // with a newline.
    QCOMPARE(NoDisplayText(display, wayland),
             "lanfinder: " + reason +
                 "; without a display, aloha find lists the servers from the command line\n");
}

void TestProgramStart::program_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("display"); // "-": DISPLAY and WAYLAND_DISPLAY not set
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("out");     // the start of standard output; empty: none
    QTest::addColumn<QString>("err");     // all of standard error

    // Help and version both exit with 0 and need no display.
    QTest::newRow("--help without a display")
        << QStringList{"--help"} << "-" << 0 << "Usage: lanfinder [-h | --help | -V | --version]\n" << "";
    QTest::newRow("--version without a display")
        << QStringList{"--version"} << "-" << 0 << "lanfinder 5.2.0\n" << "";
    // A missing display gives exit status 1, nothing on standard output and the whole message on
    // standard error.
    QTest::newRow("no display set")
        << QStringList() << "-" << 1 << ""
        << "lanfinder: no display (DISPLAY and WAYLAND_DISPLAY are not set); without a "
           "display, aloha find lists the servers from the command line\n";
    QTest::newRow("a display that is not there")
        << QStringList() << ":77" << 1 << ""
        << "lanfinder: display :77 can't be reached; without a display, aloha find lists the "
           "servers from the command line\n";
    QTest::newRow("-V without a display")
        << QStringList{"-V"} << "-" << 0 << "lanfinder 5.2.0\n" << "";
}

void TestProgramStart::program() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, display);
    QFETCH(int, status);
    QFETCH(QString, out);
    QFETCH(QString, err);
    // Only the rows that expect a failure are skipped on Windows; help and version still run
    // there.
    if (status != 0)
        SKIP_ON_WINDOWS("only X11 and Wayland can be missing");

    // Starts from the test's own environment, so everything except the display variables is kept.
    QProcessEnvironment Environment = QProcessEnvironment::systemEnvironment();
    // The toolkit's default platform, as for a user who starts it from a shell.
    Environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    // Both display variables are removed, so the test machine's own display can't reach the
    // program; only the display column sets DISPLAY again.
    Environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    Environment.remove(QStringLiteral("DISPLAY"));
    if (display != QLatin1String("-"))
        Environment.insert(QStringLiteral("DISPLAY"), display);
    QProcess Program;
    Program.setProcessEnvironment(Environment);
    Program.start(QStringLiteral(LANFINDER_PROGRAM), arguments);
    // The program must finish within 30 s.
    QVERIFY(Program.waitForFinished(30000));
    // NormalExit means the program returned its own status rather than crashing, so the exit code
    // below is meaningful.
    QCOMPARE(Program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(Program.exitCode(), status);
    // Standard output is only checked up to the expected text, so the help and version output may
    // carry more after it.
    const QString Out = ConsoleText(Program.readAllStandardOutput());
    if (out.isEmpty())
        QCOMPARE(Out, QString());
    else
        QVERIFY2(Out.startsWith(out), qPrintable(Out));
    // Standard error is compared whole, so any extra warning printed at start-up fails the row.
    QCOMPARE(QString::fromLocal8Bit(Program.readAllStandardError()), err);
}

// The test process itself needs no display; only the started program looks for one.
QTEST_GUILESS_MAIN(TestProgramStart)
#include "tst_programstart.moc"
