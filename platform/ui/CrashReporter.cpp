/*
 * Catches exceptions that leave Qt event handlers and reports them. TReportingApplication::notify
 * catches each exception that escapes QApplication::notify and hands it to the installed
 * TCrashReporter. The reporter formats a report, appends it to a text file in the report folder,
 * saves a screenshot, and asks the user whether to continue, restart or close. Install also sets
 * up fatal-signal handlers through CrashReporterOS; their text is rebuilt ahead of time whenever a
 * setting changes. The command line is copied before Qt strips its own options, so Restart can
 * start the program the same way.
 */
#include "CrashReporter.h"

#include "CrashReporterOS.h"
#include "Errors.h"
#include "SystemInfo.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QMetaEnum>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QThread>
#include <QVBoxLayout>
#include <cstdio>
#include <cstdlib>
#include <mutex>

Q_LOGGING_CATEGORY(lcCrashReporter, "lanfinder.crashreporter")

namespace {

const QString ReportName = QStringLiteral("exceptionreport.txt");
const QString ScreenshotName = QStringLiteral("screenshot.png");
const QString ReportSeparator = QStringLiteral("======== Exception report ========");
// The report view shows the end of the file: the newest reports.
constexpr qint64 ShownReportBytes = 1024 * 1024;

// Serialises appends to the report file, which HandleException may reach from several threads at
// once.
std::mutex ReportFileLock;

// Continuation lines are indented under the value, so a message never breaks
// the "field : value" form of a report.
QString Field(const QString& Name, const QString& Value) {
    // Continuation lines get 20 spaces: the name padded to 18 characters plus ": ".
    QString Indent(20, QLatin1Char(' '));
    QString Text = Value;
    // \r\n and a lone \r become \n first, so each line break gets exactly one indent; "a\r\nb"
    // becomes "a\n", 20 spaces, then "b".
    Text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    Text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    Text.replace(QLatin1Char('\n'), QLatin1Char('\n') + Indent);
    if (Text.isEmpty())
        return Name.leftJustified(18) + QLatin1String(":\n");
    return Name.leftJustified(18) + QLatin1String(": ") + Text + QLatin1Char('\n');
}

QString DescribeReceiver(QObject* Receiver) {
    if (!Receiver)
        return QString();
    // The dynamic type names classes that carry no meta-object of their own.
    QString Text = CrashReporterOS::TypeName(typeid(*Receiver));
    if (!Receiver->objectName().isEmpty())
        Text += QLatin1String(" \"") + Receiver->objectName() + QLatin1Char('"');
    return Text;
}

QString DescribeEvent(QEvent* Event) {
    if (!Event)
        return QString();
    const int Type = static_cast<int>(Event->type());
    // valueToKey gives null for a type with no key in the enum, such as a custom event number, so
    // the number itself is shown.
    const char* Key = QMetaEnum::fromType<QEvent::Type>().valueToKey(Type);
    return Key ? QString::fromLatin1(Key) : QString::number(Type);
}

struct TOriginalCommand {
    QString Program;
    QStringList Arguments;
    QString WorkingDirectory;
};

// A function-local static, built on first use, so it exists before QApplication's constructor
// runs, when RememberCommand fills it.
TOriginalCommand& OriginalCommand() {
    static TOriginalCommand Command;
    return Command;
}

QWidget* WindowToPicture(QObject* Receiver) {
    // The active window first, then the receiver's own window if it is visible, then any visible
    // top-level window that is not a popup; null when none is visible.
    if (QWidget* Active = QApplication::activeWindow())
        return Active;
    if (auto* Widget = qobject_cast<QWidget*>(Receiver); Widget && Widget->window()->isVisible())
        return Widget->window();
    for (QWidget* TopLevel : QApplication::topLevelWidgets())
        if (TopLevel->isVisible() && TopLevel->windowType() != Qt::Popup)
            return TopLevel;
    return nullptr;
}

// Leaves every event loop with Code; before the main loop runs there is none to
// leave, and the user's choice must still end the program.
[[noreturn]] void EndProgram(int Code) {
    // _Exit skips static destructors and atexit handlers, so stdio buffers are flushed here or
    // their pending output is lost.
    std::fflush(nullptr);
    std::_Exit(Code);
}

void LeaveEventLoops(int Code) {
    // With no running loop, as before exec, an exit request would have nothing to end, so the
    // process ends at once.
    if (QThread::currentThread()->loopLevel() > 0)
        QCoreApplication::exit(Code);
    else
        EndProgram(Code);
}

} // namespace

QString FormatExceptionReport(const TExceptionReport& Report) {
    QString Text;
    // Each report starts on a fresh line under the separator, so reports appended to one file stay
    // apart.
    Text += QLatin1Char('\n') + ReportSeparator + QLatin1Char('\n');
    Text += Field(QStringLiteral("Date/time"), Report.Time.toString(Qt::ISODateWithMs));
    Text += Field(QStringLiteral("Program"), Report.ProgramFile);
    Text += Field(QStringLiteral("Process id"), QString::number(Report.ProcessId));
    Text += Field(QStringLiteral("Version"), Report.Version);
    Text += Field(QStringLiteral("System"), Report.SystemInformation);
    Text += Field(QStringLiteral("Exception class"), Report.ExceptionClass);
    Text += Field(QStringLiteral("Exception message"), Report.Message);
    if (!Report.Receiver.isEmpty())
        Text += Field(QStringLiteral("Receiver"), Report.Receiver);
    if (!Report.Event.isEmpty())
        Text += Field(QStringLiteral("Event"), Report.Event);
    // The empty value gives a bare "Call stack:" heading; each frame follows on its own line,
    // indented two spaces.
    Text += Field(QStringLiteral("Call stack"), QString());
    for (const QString& Frame : Report.CallStack)
        Text += QLatin1String("  ") + Frame + QLatin1Char('\n');
    return Text;
}

// Rethrowing is the only way to reach the type held by an exception_ptr. EError is tried first so
// its own Message is used; for anything else only the type name is known and Message is empty.
void DescribeException(std::exception_ptr Exception, QString& ExceptionClass, QString& Message) {
    try {
        std::rethrow_exception(Exception);
    } catch (const EError& Error) {
        ExceptionClass = CrashReporterOS::TypeName(typeid(Error));
        Message = Error.Message();
    } catch (const std::exception& Error) {
        ExceptionClass = CrashReporterOS::TypeName(typeid(Error));
        Message = QString::fromUtf8(Error.what());
    } catch (...) {
        ExceptionClass = CrashReporterOS::CurrentExceptionTypeName();
        Message.clear();
    }
}

QStringList CurrentCallStack() {
    return CrashReporterOS::CallStack(1);
}

// System information is read through the function each time a report or the fatal text is formed,
// not once here.
TCrashReporter::TCrashReporter()
    : FSystemInformation([] { return SystemInformationText(); }),
      FMailRecipient(QStringLiteral(LANFINDER_REPORT_RECIPIENT)),
      FMailSubject(QStringLiteral("Exception Report.")) {}

TCrashReporter::~TCrashReporter() {
    // The application may outlive its reporter by a few events.
    if (auto* Application = dynamic_cast<TReportingApplication*>(QCoreApplication::instance());
        Application && Application->CrashReporter() == this)
        Application->SetCrashReporter(nullptr);
    Uninstall();
}

void TCrashReporter::SetReportFolder(const QString& Value) {
    FReportFolder = Value;
    // Each setting that appears in the fatal report rebuilds its text; before Install this does
    // nothing.
    UpdateFatalReportText();
}

QString TCrashReporter::ReportFileName() const {
    return QDir(FReportFolder).filePath(ReportName);
}

QString TCrashReporter::ScreenshotFileName() const {
    return QDir(FReportFolder).filePath(ScreenshotName);
}

void TCrashReporter::SetProgramVersion(const QString& Value) {
    FProgramVersion = Value;
    UpdateFatalReportText();
}

void TCrashReporter::SetSystemInformation(std::function<QString()> Value) {
    FSystemInformation = std::move(Value);
    UpdateFatalReportText();
}

void TCrashReporter::Install() {
    if (FInstalled)
        return;
    FInstalled = true;
    // FInstalled is set first because UpdateFatalReportText does nothing otherwise; the handlers
    // then find their text ready.
    UpdateFatalReportText();
    CrashReporterOS::InstallFatalSignalHandlers();
}

void TCrashReporter::Uninstall() {
    if (!FInstalled)
        return;
    CrashReporterOS::RemoveFatalSignalHandlers();
    FInstalled = false;
}

// The signal handler can only copy bytes, so its text is formed whenever a
// setting changes.
void TCrashReporter::UpdateFatalReportText() {
    if (!FInstalled)
        return;
    QString Details;
    Details += Field(QStringLiteral("Program"), QCoreApplication::applicationFilePath());
    Details += Field(QStringLiteral("Version"), FProgramVersion);
    Details +=
        Field(QStringLiteral("System"), FSystemInformation ? FSystemInformation() : QString());
    // encodeName gives the file system's byte form of each path, and the details are UTF-8, so the
    // handler only copies bytes.
    CrashReporterOS::SetFatalReport(QFile::encodeName(ReportFileName()),
                                    QFile::encodeName(QDir::cleanPath(FReportFolder)),
                                    Details.toUtf8());
}

bool TCrashReporter::WriteReport(const QString& Text, QString& Error) {
    // Held through the whole append, so reports written at once from several threads do not
    // interleave.
    std::lock_guard Lock(ReportFileLock);
    if (FReportFolder.isEmpty()) {
        Error = QStringLiteral("No folder for reports is set.");
        return false;
    }
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(FReportFolder)) {
        Error = QStringLiteral("The folder %1 could not be created.")
                    .arg(QDir::toNativeSeparators(FReportFolder));
        return false;
    }
    QFile File(ReportFileName());
    // Append keeps earlier reports. The file is never trimmed here, which is why ShowReport reads
    // only its last MiB.
    if (!File.open(QIODevice::WriteOnly | QIODevice::Append)) {
        Error = File.errorString();
        return false;
    }
    const QByteArray Bytes = Text.toUtf8();
    // A short write fails as well; flush hands the bytes to the system now, before any dialog
    // opens.
    if (File.write(Bytes) != Bytes.size() || !File.flush()) {
        Error = File.errorString();
        return false;
    }
    return true;
}

bool TCrashReporter::SaveScreenshot(QObject* Receiver) {
    QWidget* Window = WindowToPicture(Receiver);
    // With no window or no folder there is no screenshot, and SendReport attaches only the report.
    if (!Window || FReportFolder.isEmpty())
        return false;
    // Grabbing paints the window, and its painting may be what failed.
    QPixmap Picture;
    try {
        // An exception from painting is caught here so it cannot escape the report handler.
        Picture = Window->grab();
    } catch (...) {
        return false;
    }
    return !Picture.isNull() && QDir().mkpath(FReportFolder) &&
           Picture.save(ScreenshotFileName(), "PNG");
}

TCrashReporter::TChoice TCrashReporter::HandleException(std::exception_ptr Exception,
                                                        QObject* Receiver, QEvent* Event) {
    TExceptionReport Report;
    const QDateTime Now = QDateTime::currentDateTime();
    // Fixes the local offset into the time, so the formatted report shows it, for example +02:00.
    Report.Time = Now.toOffsetFromUtc(Now.offsetFromUtc());
    DescribeException(Exception, Report.ExceptionClass, Report.Message);
    Report.ProgramFile = QCoreApplication::applicationFilePath();
    Report.ProcessId = QCoreApplication::applicationPid();
    Report.Version = FProgramVersion;
    Report.SystemInformation = FSystemInformation ? FSystemInformation() : QString();
    Report.Receiver = DescribeReceiver(Receiver);
    Report.Event = DescribeEvent(Event);
    Report.CallStack = CrashReporterOS::CallStack(1);

    const QString Text = FormatExceptionReport(Report);
    QString SaveError;
    // Written before any dialog opens, so the report survives if the program dies while the box is
    // shown.
    const bool Saved = WriteReport(Text, SaveError);
    if (!Saved) {
        // Nothing is lost: the report goes to the diagnostics instead.
        qCCritical(lcCrashReporter).noquote()
            << "The exception report could not be saved:" << SaveError << Text;
    } else {
        qCCritical(lcCrashReporter).noquote() << Report.ExceptionClass << Report.Message
                                              << "- report appended to" << ReportFileName();
    }

    // An exception with no message still gets a sentence naming its class.
    const QString Shown =
        Report.Message.isEmpty()
            ? QStringLiteral("An exception of class %1 occurred.").arg(Report.ExceptionClass)
            : Report.Message;

    // On another thread the question is queued to the UI thread, and this thread goes on at once
    // as if Continue had been chosen. A later choice to stop then ends the loops from the UI
    // thread.
    if (QThread::currentThread() != qApp->thread()) {
        // Widgets live on the UI thread only: ask there, without a screenshot.
        QMetaObject::invokeMethod(
            qApp,
            [this, Shown, SaveError] {
                // No screenshot is taken on this path, so a screenshot from an earlier report is
                // not attached.
                FScreenshotSaved = false;
                TChoice Choice = AskUser(Shown, SaveError);
                if (Choice != TChoice::Continue)
                    LeaveEventLoops(ExitCodeAfterException);
            },
            Qt::QueuedConnection);
        return TChoice::Continue;
    }
    // Ticks and other events go on while the box is open; a handler that fails
    // again gets its report, but not a box on top of the box.
    if (FAsking)
        return TChoice::Continue;

    FAsking = true;
    FScreenshotSaved = SaveScreenshot(Receiver);
    TChoice Choice;
    // FAsking is reset on every way out, including an exception from AskUser, which is rethrown,
    // so a later failure can ask again.
    try {
        Choice = AskUser(Shown, SaveError);
    } catch (...) {
        FAsking = false;
        throw;
    }
    FAsking = false;
    // Restart and Close both end the event loops with ExitCodeAfterException; on Restart the new
    // process has already started.
    if (Choice != TChoice::Continue)
        LeaveEventLoops(ExitCodeAfterException);
    return Choice;
}

TCrashReporter::TChoice TCrashReporter::AskUser(const QString& Message, const QString& SaveError) {
    QString Text = Message + QLatin1String("\n\n");
    if (SaveError.isEmpty())
        Text += QStringLiteral("A report has been saved to %1.")
                    .arg(QDir::toNativeSeparators(ReportFileName()));
    else
        Text += QStringLiteral("The report could not be saved: %1").arg(SaveError);
    Text += QStringLiteral("\n\nThe program may not work as it should from now on.");

    QMessageBox Box(QMessageBox::Critical, QStringLiteral("Error"), Text);
    // Plain text, so an exception message is never read as markup.
    Box.setTextFormat(Qt::PlainText);
    Box.setObjectName(QStringLiteral("CrashReporterBox"));
    QPushButton* Continue = Box.addButton(QStringLiteral("Continue"), QMessageBox::AcceptRole);
    QPushButton* Restart = Box.addButton(QStringLiteral("Restart"), QMessageBox::ActionRole);
    QPushButton* Close = Box.addButton(QStringLiteral("Close program"), QMessageBox::RejectRole);
    QPushButton* Show = nullptr;
    // Show and Send are offered only when the report file was written.
    if (SaveError.isEmpty())
        Show = Box.addButton(QStringLiteral("Show report"), QMessageBox::HelpRole);
    QPushButton* Send = nullptr;
    if (!FMailRecipient.isEmpty() && SaveError.isEmpty())
        Send = Box.addButton(QStringLiteral("Send report"), QMessageBox::ActionRole);
    // Enter and Escape both choose Continue.
    Box.setDefaultButton(Continue);
    Box.setEscapeButton(Continue);

    // Show report, Send report and a failed restart reopen the box. Only Continue, Close, a
    // successful Restart or closing the box otherwise end the loop.
    for (;;) {
        Box.exec();
        QAbstractButton* Clicked = Box.clickedButton();
        // The "Clicked &&" check matters: when Show or Send is null and no button was clicked,
        // null would equal null.
        if (Clicked && Clicked == Show) {
            ShowReport(&Box);
        } else if (Clicked && Clicked == Send) {
            SendReport(&Box);
        } else if (Clicked == Restart) {
            // this-> names the method, because Restart in this scope is the button.
            if (this->Restart(&Box))
                return TChoice::Restart;
        } else if (Clicked == Close) {
            return TChoice::Close;
        } else {
            // Continue, or a box closed without a button, goes on running.
            return TChoice::Continue;
        }
    }
}

void TCrashReporter::ShowReport(QWidget* Parent) {
    QFile File(ReportFileName());
    QString Text;
    if (File.open(QIODevice::ReadOnly)) {
        // Only the last 1 MiB is read, so the view may begin in the middle of a line.
        if (File.size() > ShownReportBytes)
            File.seek(File.size() - ShownReportBytes);
        Text = QString::fromUtf8(File.readAll());
    } else {
        Text = QStringLiteral("The report %1 could not be read: %2")
                   .arg(QDir::toNativeSeparators(ReportFileName()), File.errorString());
    }

    QDialog Dialog(Parent);
    Dialog.setObjectName(QStringLiteral("CrashReportView"));
    Dialog.setWindowTitle(QDir::toNativeSeparators(ReportFileName()));
    Dialog.resize(720, 480);
    auto* Layout = new QVBoxLayout(&Dialog);
    auto* View = new QPlainTextEdit(&Dialog);
    View->setReadOnly(true);
    View->setLineWrapMode(QPlainTextEdit::NoWrap);
    View->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    View->setPlainText(Text);
    // Scrolled to the end, where the newest report is.
    View->verticalScrollBar()->setValue(View->verticalScrollBar()->maximum());
    auto* Buttons = new QDialogButtonBox(QDialogButtonBox::Close, &Dialog);
    QObject::connect(Buttons, &QDialogButtonBox::rejected, &Dialog, &QDialog::reject);
    Layout->addWidget(View);
    Layout->addWidget(Buttons);
    Dialog.exec();
}

void TCrashReporter::SendReport(QWidget* Parent) {
    // --utf8 tells xdg-email that the arguments are UTF-8; the recipient goes last, after the
    // options.
    QStringList Arguments{QStringLiteral("--utf8"), QStringLiteral("--subject"), FMailSubject,
                          QStringLiteral("--attach"), ReportFileName()};
    if (FScreenshotSaved)
        Arguments << QStringLiteral("--attach") << ScreenshotFileName();
    Arguments << FMailRecipient;
    // Detached, so the mail assistant outlives this dialog and this process.
    if (!QProcess::startDetached(QStringLiteral("xdg-email"), Arguments)) {
        QMessageBox::warning(Parent, QStringLiteral("Error"),
                             QStringLiteral("The mail assistant (xdg-email) could not be "
                                            "started. The report is in %1.")
                                 .arg(QDir::toNativeSeparators(ReportFileName())));
    }
}

bool TCrashReporter::Restart(QWidget* Parent) {
    // A copy, so the fallback below leaves the saved command unchanged.
    TOriginalCommand Command = OriginalCommand();
    // Empty when no TReportingApplication recorded the command. The current program, the arguments
    // Qt left, and the current folder are used instead.
    if (Command.Program.isEmpty()) {
        Command.Program = QCoreApplication::applicationFilePath();
        Command.Arguments = QCoreApplication::arguments().mid(1);
        Command.WorkingDirectory = QDir::currentPath();
    }
    // The new process starts in the recorded working folder before this one ends.
    if (QProcess::startDetached(Command.Program, Command.Arguments, Command.WorkingDirectory))
        return true;
    qCWarning(lcCrashReporter) << "Could not restart" << Command.Program;
    QMessageBox::warning(Parent, QStringLiteral("Error"),
                         QStringLiteral("The program %1 could not be started again.")
                             .arg(QDir::toNativeSeparators(Command.Program)));
    return false;
}

namespace {

// Qt takes its own options (-platform, -style, ...) out of argv; a restart must
// get them back, so the command is copied before the application sees it.
int RememberCommand(int& argc, char** argv) {
    TOriginalCommand& Command = OriginalCommand();
    Command.Arguments.clear();
    for (int i = 1; i < argc; ++i)
        Command.Arguments << QString::fromLocal8Bit(argv[i]);
    // Recorded now, so a restart runs in the folder the program was started from.
    Command.WorkingDirectory = QDir::currentPath();
    return 0;
}

} // namespace

TReportingApplication::TReportingApplication(int& argc, char** argv)
    : QApplication((RememberCommand(argc, argv), argc), argv) {
    // applicationFilePath needs the application object, so the program is set only once the base
    // class is built.
    OriginalCommand().Program = QCoreApplication::applicationFilePath();
}

bool TReportingApplication::notify(QObject* Receiver, QEvent* Event) {
    try {
        return QApplication::notify(Receiver, Event);
    } catch (...) {
        if (FCrashReporter) {
            FCrashReporter->HandleException(std::current_exception(), Receiver, Event);
        } else {
            // Without a reporter the exception is still logged, and it is not rethrown.
            QString Class, Message;
            DescribeException(std::current_exception(), Class, Message);
            qCCritical(lcCrashReporter).noquote()
                << "Exception" << Class << Message << "left an event handler in"
                << DescribeReceiver(Receiver);
        }
        // false: the event counts as unhandled, and event processing goes on.
        return false;
    }
}
