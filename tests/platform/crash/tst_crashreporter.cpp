// The crash reporter as the program meets it: an exception leaving a real event
// handler, the box the user answers, the report file, and the choices that end the
// program in a child process (this binary, started again with an argument).

#include "HostInfo.h"
#include "platform/base/Errors.h"
#include "platform/crash/CrashReport.h"
#include "platform/crash/CrashReporter.h"
#include "platform/crash/ReportingApplication.h"

#include <QAbstractButton>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <stdexcept>
#include <vector>

namespace {

// Each report in the file starts with this line, so counting it gives the number of reports and
// the text after its last occurrence is the newest report.
const char* const ReportSeparator = "======== Exception report ========";

// The folder the program itself reports to, below the given state folder.
QString ReportFolderBelow(const QString& StateHome) {
    // The variable is set before the folder is asked for, so that the folder lands below
    // StateHome; it stays set in this process's environment afterwards.
    qputenv("XDG_STATE_HOME", QFile::encodeName(StateHome));
    return QDir(GetCommonDocumentsFolder())
        .filePath(QStringLiteral("Ternwick Software/Quillory 5"));
}

// A file that cannot be opened reads as empty, so a report file that was never written counts zero
// reports.
QByteArray ReadFile(const QString& FileName) {
    QFile File(FileName);
    return File.open(QIODevice::ReadOnly) ? File.readAll() : QByteArray();
}

// Truncates any earlier content; a failure to open is silent. An empty Bytes still creates the
// file, which the child relies on for its marker.
void WriteFile(const QString& FileName, const QByteArray& Bytes) {
    QFile File(FileName);
    if (File.open(QIODevice::WriteOnly | QIODevice::Truncate))
        File.write(Bytes);
}

// An object whose event handler fails the way the chosen row says.
class TThrower : public QObject {
public:
    // Each test sets this before posting the event; an empty std::function would throw
    // std::bad_function_call when called.
    std::function<void()> Throw;

protected:
    // The exception leaves the handler just as one from the program's own code would, so it
    // travels out through the application's event delivery.
    void customEvent(QEvent*) override { Throw(); }
};

// Posted rather than sent, so the throw happens later inside the event loop, where the script's
// timer also runs. Qt takes ownership of the posted event.
void PostFailingEvent(TThrower& Target) {
    QCoreApplication::postEvent(&Target, new QEvent(QEvent::User));
}

// Matches the visible text exactly; a null result makes Press wait for another tick.
QAbstractButton* ButtonNamed(QMessageBox* Box, const QString& Text) {
    for (QAbstractButton* Button : Box->buttons())
        if (Button->text() == Text)
            return Button;
    return nullptr;
}

// Only a critical box titled "Error" counts, so other modal widgets, such as the report view, are
// not taken for the crash box.
QMessageBox* CrashBox(QWidget* Modal) {
    auto* Box = qobject_cast<QMessageBox*>(Modal);
    return Box && Box->windowTitle() == QLatin1String("Error") &&
                   Box->icon() == QMessageBox::Critical
               ? Box
               : nullptr;
}

// Plays the user: each step is offered the active modal widget on every tick until
// it says it is done. A script that stalls closes whatever is open, so a missing
// button fails the test instead of hanging it.
class TUserScript {
public:
    using TStep = std::function<bool(QWidget* Modal)>;

    // The timer starts here, so the script is already polling when the failing event arrives.
    explicit TUserScript(std::vector<TStep> Steps) : FSteps(std::move(Steps)) {
        QObject::connect(&FTimer, &QTimer::timeout, [this] { Tick(); });
        FTimer.start(20);
    }

    // True once every step has returned true.
    bool Finished() const { return FNext == FSteps.size(); }
    bool Stalled() const { return FStalled; }

private:
    void Tick() {
        if (Finished()) {
            FTimer.stop();
            return;
        }
        // 500 ticks of 20 ms give about 10 seconds, counted across all steps together, including
        // the ticks before the first box appears.
        if (++FTicks > 500) {
            FStalled = true;
            FTimer.stop();
            // Modal widgets are closed until none is left. This lets the crash box return so that
            // QTRY_VERIFY can see Stalled().
            while (QWidget* Modal = QApplication::activeModalWidget())
                Modal->close();
            return;
        }
        // The step may be handed a null widget. The index only advances on true, so the same step
        // is retried on every tick until it succeeds.
        if (FSteps[FNext](QApplication::activeModalWidget()))
            ++FNext;
    }

    std::vector<TStep> FSteps;
    // Index of the step that is waiting; it equals FSteps.size() once finished.
    std::size_t FNext = 0;
    // Counts every tick since construction, not only the ticks spent on one step.
    int FTicks = 0;
    bool FStalled = false;
    QTimer FTimer;
};

// The pointers are captured by value. Box text and button labels are recorded on every tick that
// sees the crash box, so the last capture is the one taken on the tick that clicks.
TUserScript::TStep Press(const QString& ButtonText, QString* BoxText = nullptr,
                         QStringList* Buttons = nullptr) {
    return [=](QWidget* Modal) {
        QMessageBox* Box = CrashBox(Modal);
        if (!Box)
            return false;
        if (BoxText)
            *BoxText = Box->text();
        if (Buttons) {
            Buttons->clear();
            for (QAbstractButton* Button : Box->buttons())
                *Buttons << Button->text();
        }
        if (QAbstractButton* Button = ButtonNamed(Box, ButtonText)) {
            Button->click();
            return true;
        }
        return false;
    };
}

// Fixed version and system texts let the tests look for literal lines such as "Version           :
// 9.8.7".
void ConfigureReporter(TCrashReporter& Reporter, const QString& Folder) {
    Reporter.SetReportFolder(Folder);
    Reporter.SetProgramVersion(QStringLiteral("9.8.7"));
    Reporter.SetSystemInformation(
        [] { return QStringLiteral("Test System (Version 1.2, Build 3, x86_64)"); });
}

// --- Child processes --------------------------------------------------------------

// First run: fails in a handler and answers the box with ButtonText. A restarted run
// finds the marker and writes down the arguments it was given.
int RunChoiceChild(int argc, char** argv) {
    // main only comes here when argc >= 4, so argv[2] is the button text and argv[3] the folder.
    const QString ButtonText = QString::fromLocal8Bit(argv[2]);
    const QString Folder = QString::fromLocal8Bit(argv[3]);
    const QString Marker = QDir(Folder).filePath(QStringLiteral("first-run"));
    // The first run creates the marker before it fails. A run started again by Restart finds it,
    // records its arguments and exits 0 without failing, so only one report is written.
    if (QFile::exists(Marker)) {
        QByteArray Arguments;
        // Starts at 1, leaving out the program path. Each argument is followed by a newline, so
        // the empty last argument becomes an empty line, for example "...\ntwo words\n\n", which
        // matches Arguments.join('\n') + '\n'.
        for (int i = 1; i < argc; ++i)
            Arguments += QByteArray(argv[i]) + '\n';
        WriteFile(QDir(Folder).filePath(QStringLiteral("restarted.txt")), Arguments);
        return 0;
    }
    WriteFile(Marker, QByteArray());
    TCrashReporter Reporter;
    TReportingApplication Application(argc, argv);
    ConfigureReporter(Reporter, Folder);
    // The handler is installed before the event is posted; otherwise the exception would not reach
    // the reporter.
    Application.SetExceptionHandler(Reporter.ExceptionHandler());
    TThrower Thrower;
    Thrower.Throw = [] { throw std::runtime_error("failed in the child"); };
    TUserScript User({Press(ButtonText)});
    PostFailingEvent(Thrower);
    // The chosen button is expected to end the process with
    // TCrashReporter::ExitCodeAfterException, which the parent checks.
    return Application.exec();
}

} // namespace

class TestCrashReporter : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void exceptionFromEventHandler_data();
    void exceptionFromEventHandler();
    void exceptionWhileTheBoxIsOpen();
    void showReport();
    void sendReportNeedsARecipient();
    void reportFolderCannotBeMade();
    void choicesThatEndTheProgram_data();
    void choicesThatEndTheProgram();

private:
    // The seeded "an earlier report" text has no separator, so it adds nothing to this count.
    int CountReports() const {
        return ReadFile(FReporter->ReportFileName()).count(ReportSeparator);
    }
    QString LastReport() const {
        const QByteArray Text = ReadFile(FReporter->ReportFileName());
        return QString::fromUtf8(Text.mid(Text.lastIndexOf(ReportSeparator)));
    }

    // A fresh temporary state folder for each test; resetting it removes every report written
    // there.
    std::unique_ptr<QTemporaryDir> FState;
    std::unique_ptr<TCrashReporter> FReporter;
    std::unique_ptr<QWidget> FWindow;
};

// Each test gets a new folder, a new reporter wired into the application, and a visible window for
// the screenshot.
void TestCrashReporter::init() {
    FState = std::make_unique<QTemporaryDir>();
    QVERIFY(FState->isValid());
    FReporter = std::make_unique<TCrashReporter>();
    ConfigureReporter(*FReporter, ReportFolderBelow(FState->path()));
    // Relies on main having created a TReportingApplication before running the tests.
    static_cast<TReportingApplication*>(qApp)->SetExceptionHandler(FReporter->ExceptionHandler());
    FWindow = std::make_unique<QLabel>(QStringLiteral("The window in the picture"));
    FWindow->resize(200, 80);
    FWindow->show();
    FWindow->activateWindow();
}

void TestCrashReporter::cleanup() {
    FWindow.reset();
    // The handler came from FReporter, so it is cleared before the reporter is destroyed.
    static_cast<TReportingApplication*>(qApp)->SetExceptionHandler(nullptr);
    FReporter.reset();
    FState.reset();
}

void TestCrashReporter::exceptionFromEventHandler_data() {
    QTest::addColumn<std::function<void()>>("Throw");
    QTest::addColumn<QString>("ExceptionClass");
    QTest::addColumn<QString>("Message");
    // The text expected after "Exception message :" in the report. An empty value means nothing
    // follows the colon.
    QTest::addColumn<QString>("ReportedMessage");

    QTest::newRow("a standard exception")
        << std::function<void()>([] { throw std::runtime_error("Index out of range"); })
        << "std::runtime_error"
        << "Index out of range"
        << "Index out of range";
    QTest::newRow("one of the program's own errors, non-ASCII text") << std::function<void()>([] {
        throw ECommunicationError(QStringLiteral("Zugriff verweigert: Größe"));
    }) << "ECommunicationError"
                                                                     << "Zugriff verweigert: Größe"
                                                                     << "Zugriff verweigert: Größe";
    // Continuation lines are indented by 20 spaces, the width of "Exception message : ", so the
    // message stays aligned as one field.
    QTest::newRow("a message over two lines stays one field")
        << std::function<void()>([] { throw std::logic_error("first line\nsecond line"); })
        << "std::logic_error"
        << "first line\nsecond line" << QString("first line\n") + QString(20, ' ') + "second line";
    // An int carries no message, so the box shows a sentence naming the class and the report's
    // message field stays empty.
    QTest::newRow("not a std::exception at all") << std::function<void()>([] { throw 42; }) << "int"
                                                 << "An exception of class int occurred."
                                                 << "";
}

void TestCrashReporter::exceptionFromEventHandler() {
    QFETCH(std::function<void()>, Throw);
    QFETCH(QString, ExceptionClass);
    QFETCH(QString, Message);
    QFETCH(QString, ReportedMessage);

    // An earlier report must survive the new one.
    QDir().mkpath(FReporter->ReportFolder());
    // Seeds the file so the test can check that the new report is appended after the old text, not
    // written over it.
    WriteFile(FReporter->ReportFileName(), "an earlier report\n");

    TThrower Thrower;
    Thrower.setObjectName(QStringLiteral("thrower"));
    Thrower.Throw = Throw;
    QString BoxText;
    QStringList Buttons;
    TUserScript User({Press(QStringLiteral("Continue"), &BoxText, &Buttons)});
    PostFailingEvent(Thrower);
    // QTRY_VERIFY keeps processing events while it waits, which lets the posted event fail and the
    // script's timer answer the modal box.
    QTRY_VERIFY(User.Finished() || User.Stalled());
    QVERIFY2(!User.Stalled(), "the crash box did not come, or had no Continue");

    QVERIFY2(BoxText.startsWith(Message), qPrintable(BoxText));
    QVERIFY(BoxText.contains(QDir::toNativeSeparators(FReporter->ReportFileName())));
    QStringList Expected{"Continue", "Restart", "Close program", "Show report"};
    // Send report is only offered when a mail recipient is configured.
    if (!FReporter->MailRecipient().isEmpty())
        Expected << "Send report";
    // Both lists are sorted, so the order of the buttons does not matter.
    Buttons.sort();
    Expected.sort();
    QCOMPARE(Buttons, Expected);

    // The program goes on: events are still delivered.
    bool Delivered = false;
    // A zero-time single shot only fires if the event loop is still running after the box has
    // closed.
    QTimer::singleShot(0, [&] { Delivered = true; });
    QTRY_VERIFY(Delivered);

    const QByteArray File = ReadFile(FReporter->ReportFileName());
    QVERIFY(File.startsWith("an earlier report\n"));
    QCOMPARE(CountReports(), 1);
    const QString Report = LastReport();
    QVERIFY2(Report.contains("Exception class   : " + ExceptionClass + "\n"), qPrintable(Report));
    const QString MessageLine = ReportedMessage.isEmpty()
                                    ? QStringLiteral("Exception message :\n")
                                    : "Exception message : " + ReportedMessage + "\n";
    QVERIFY2(Report.contains(MessageLine), qPrintable(Report));
    QVERIFY(Report.contains("Version           : 9.8.7\n"));
    QVERIFY(Report.contains("System            : Test System (Version 1.2, Build 3, x86_64)\n"));
    // Anything may come before the class name; the line must end with the class and the quoted
    // object name.
    QVERIFY2(
        Report.contains(QRegularExpression("\nReceiver          : [^\n]*TThrower \"thrower\"\n")),
        qPrintable(Report));
    QVERIFY(Report.contains("Event             : User\n"));
    QVERIFY(Report.contains("Process id        : " +
                            QString::number(QCoreApplication::applicationPid())));
    // Takes the text after the label up to the end of that line.
    const QString Time = Report.section("Date/time         : ", 1).section('\n', 0, 0);
    const QDateTime When = QDateTime::fromString(Time, Qt::ISODateWithMs);
    // The time must be within a minute of now and carry an explicit zone, either Z or an offset
    // such as +02:00.
    QVERIFY2(When.isValid() && qAbs(When.secsTo(QDateTime::currentDateTime())) < 60 &&
                 QRegularExpression("(Z|[+-]\\d\\d:\\d\\d)$").match(Time).hasMatch(),
             qPrintable(Time));
    // More than two newlines after the header means the call stack has several lines.
    QVERIFY(Report.section("Call stack        :\n", 1).count('\n') > 2);

    const QImage Screenshot(FReporter->ScreenshotFileName());
    // The screenshot is in device pixels, so on a 2x screen the 200x80 window gives a 400x160
    // image.
    QCOMPARE(Screenshot.size(), FWindow->size() * FWindow->devicePixelRatio());
}

// A timer that fails on every tick must not pile box on box.
void TestCrashReporter::exceptionWhileTheBoxIsOpen() {
    TThrower Thrower;
    Thrower.Throw = [] { throw std::runtime_error("again"); };
    QMessageBox* First = nullptr;
    int TicksOpen = 0;
    bool SecondBox = false;
    // Once the first box is up, a second failing event is posted while the box is still open.
    TUserScript User({[&](QWidget* Modal) {
                          First = CrashBox(Modal);
                          if (First)
                              PostFailingEvent(Thrower);
                          return First != nullptr;
                      },
                      [&](QWidget* Modal) {
                          // For ten ticks, about 200 ms, the active modal widget must stay the
                          // first box.
                          if (Modal != First)
                              SecondBox = true;
                          return ++TicksOpen >= 10;
                      },
                      Press(QStringLiteral("Continue"))});
    PostFailingEvent(Thrower);
    QTRY_VERIFY(User.Finished() || User.Stalled());
    QVERIFY(!User.Stalled());
    QVERIFY(!SecondBox);
    // The second exception is still reported even though it gets no box of its own.
    QCOMPARE(CountReports(), 2);
    QVERIFY(QApplication::activeModalWidget() == nullptr);
}

void TestCrashReporter::showReport() {
    TThrower Thrower;
    Thrower.Throw = [] { throw std::runtime_error("look at me"); };
    QString Shown;
    bool ReadOnly = false;
    // Show report opens a modal view, and the crash box must come back after the view closes so
    // that Continue can be pressed.
    TUserScript User({Press(QStringLiteral("Show report")),
                      [&](QWidget* Modal) {
                          // Between the two boxes the active modal widget may be null or still the
                          // crash box.
                          auto* View = Modal ? Modal->findChild<QPlainTextEdit*>() : nullptr;
                          if (!View)
                              return false;
                          Shown = View->toPlainText();
                          ReadOnly = View->isReadOnly();
                          Modal->close();
                          return true;
                      },
                      Press(QStringLiteral("Continue"))});
    PostFailingEvent(Thrower);
    QTRY_VERIFY(User.Finished() || User.Stalled());
    QVERIFY(!User.Stalled());
    QVERIFY(ReadOnly);
    QVERIFY2(Shown.contains("Exception message : look at me"), qPrintable(Shown));
}

// The build's recipient is empty unless set; with one, the choice appears.
void TestCrashReporter::sendReportNeedsARecipient() {
    FReporter->SetMailRecipient(QStringLiteral("reports@example.invalid"));
    TThrower Thrower;
    Thrower.Throw = [] { throw std::runtime_error("mail me"); };
    QStringList Buttons;
    TUserScript User({Press(QStringLiteral("Continue"), nullptr, &Buttons)});
    PostFailingEvent(Thrower);
    QTRY_VERIFY(User.Finished() || User.Stalled());
    QVERIFY(!User.Stalled());
    QVERIFY2(Buttons.contains("Send report"), qPrintable(Buttons.join(", ")));
}

// A report that can't be written is not claimed as saved.
void TestCrashReporter::reportFolderCannotBeMade() {
    // A plain file where a parent folder should be makes creating the report folder fail.
    const QString Blocker = FState->filePath(QStringLiteral("a file"));
    WriteFile(Blocker, "in the way");
    FReporter->SetReportFolder(Blocker + QStringLiteral("/reports"));
    TThrower Thrower;
    Thrower.Throw = [] { throw std::runtime_error("nowhere to write"); };
    QString BoxText;
    QStringList Buttons;
    TUserScript User({Press(QStringLiteral("Continue"), &BoxText, &Buttons)});
    PostFailingEvent(Thrower);
    QTRY_VERIFY(User.Finished() || User.Stalled());
    QVERIFY(!User.Stalled());
    QVERIFY2(BoxText.contains("The report could not be saved"), qPrintable(BoxText));
    QVERIFY(!BoxText.contains("has been saved"));
    QVERIFY(!Buttons.contains("Show report"));
    QVERIFY(!Buttons.contains("Send report"));
}

void TestCrashReporter::choicesThatEndTheProgram_data() {
    QTest::addColumn<QString>("Button");
    QTest::addColumn<bool>("Restarts");
    QTest::newRow("Close program") << "Close program" << false;
    // "-platform offscreen" are arguments Qt takes for itself; the restarted run must still
    // receive them, along with an argument containing a space and an empty one.
    QTest::newRow("Restart, with the arguments Qt takes for itself") << "Restart" << true;
}

void TestCrashReporter::choicesThatEndTheProgram() {
    QFETCH(QString, Button);
    QFETCH(bool, Restarts);
    const QStringList Arguments{"--choice-child", Button, FState->path(), "-platform", "offscreen",
                                "two words",      ""};
    QProcess Child;
    Child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The child runs this same binary, and main sends it to RunChoiceChild.
    Child.start(QCoreApplication::applicationFilePath(), Arguments);
    QVERIFY(Child.waitForFinished(20000));
    QCOMPARE(Child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(Child.exitCode(), TCrashReporter::ExitCodeAfterException);

    const QString Restarted = FState->filePath(QStringLiteral("restarted.txt"));
    if (Restarts) {
        // The restarted process is not a child of this one, so the test polls for up to 20 s until
        // the file exists and has content.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(Restarted) && !ReadFile(Restarted).isEmpty(), 20000);
        QCOMPARE(QString::fromLocal8Bit(ReadFile(Restarted)), Arguments.join('\n') + '\n');
    } else {
        // Gives a restart that should not happen time to write its file before the check.
        QTest::qWait(300);
        QVERIFY(!QFile::exists(Restarted));
    }
    // The child reports straight into the state folder it was given; exactly one report shows that
    // the restarted run did not fail again.
    QCOMPARE(ReadFile(QDir(FState->path()).filePath("exceptionreport.txt")).count(ReportSeparator),
             1);
}

int main(int argc, char** argv) {
    // Checked before any application object exists, so the child builds its own.
    if (argc >= 4 && qstrcmp(argv[1], "--choice-child") == 0)
        return RunChoiceChild(argc, argv);
    // Created before the test object so that qApp is the TReportingApplication that init casts it
    // to.
    TReportingApplication Application(argc, argv);
    TestCrashReporter Test;
    return QTest::qExec(&Test, argc, argv);
}

#include "tst_crashreporter.moc"
