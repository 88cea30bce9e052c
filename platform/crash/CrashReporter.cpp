/*
 * Turns an exception that escaped event delivery into an appended report file, a log line, an
 * optional screenshot and a question to the user, and keeps the fatal-crash handler's prepared
 * text in step with the settings. The folder, version and system information feed both uses; every
 * setter and Install refresh the fatal text through UpdateFatalReportText, which does nothing
 * before Install. HandleException builds and writes the report under a process-wide lock, then
 * asks the user on the UI thread, either directly or through a queued call from another thread,
 * and leaves the event loops for any choice other than Continue.
 */
#include "platform/crash/CrashReporter.h"

#include "platform/base/FileName.h"
#include "platform/crash/CrashDialog.h"
#include "platform/crash/CrashLogging.h"
#include "platform/crash/CrashReport.h"
#include "platform/crash/FatalReport.h"
#include "platform/crash/StackTrace.h"
#include "platform/host/SystemInfo.h"
#include "platform/log/LogText.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QPixmap>
#include <QThread>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <mutex>

// The category is defined here; CrashLogging.h declares it for the other crash files.
Q_LOGGING_CATEGORY(lcCrashReporter, "lanfinder.crashreporter")

namespace {

const QString ReportName = QStringLiteral("exceptionreport.txt");
const QString ScreenshotName = QStringLiteral("screenshot.png");

// Serialises appends to the report file, since exceptions on different threads can be reported at
// the same time.
std::mutex ReportFileLock;

// The window to picture is chosen in this order: the active window, then the receiver's visible
// window, then the first visible top-level window that is not a popup, otherwise null.
QWidget* WindowToPicture(QObject* Receiver) {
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
    // std::_Exit runs no atexit handlers or static destructors and flushes nothing, so the C
    // streams are flushed here first.
    std::fflush(nullptr);
    std::_Exit(Code);
}

void LeaveEventLoops(int Code) {
    // A loop level above zero means an event loop runs on this thread; exit makes it return, and
    // exec then returns Code.
    if (QThread::currentThread()->loopLevel() > 0)
        QCoreApplication::exit(Code);
    else
        EndProgram(Code);
}

} // namespace

// The default system information is a function, so it is worked out again for each report and each
// refresh of the fatal text.
TCrashReporter::TCrashReporter()
    : FSystemInformation([] { return SystemInformationText(CurrentSystemVersion()); }),
      FMailSubject(QStringLiteral("Exception Report.")) {}

TCrashReporter::~TCrashReporter() {
    // The fatal handlers are removed so that they do not outlive this reporter's settings.
    Uninstall();
}

std::function<void(std::exception_ptr, QObject*, QEvent*)> TCrashReporter::ExceptionHandler() {
    // Captures this, so the reporter must outlive every use of the returned handler.
    return [this](std::exception_ptr Exception, QObject* Receiver, QEvent* Event) {
        HandleException(std::move(Exception), Receiver, Event);
    };
}

void TCrashReporter::SetReportFolder(const QString& Value) {
    FReportFolder = Value;
    // Also refreshes the fatal report text; this has no effect until Install.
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
    // Calling Install again does nothing.
    if (FInstalled)
        return;
    // FInstalled is set before the update because UpdateFatalReportText returns early while it is
    // false.
    FInstalled = true;
    UpdateFatalReportText();
    FatalReport::InstallHandlers();
}

void TCrashReporter::Uninstall() {
    if (!FInstalled)
        return;
    FatalReport::RemoveHandlers();
    FInstalled = false;
}

// The crash handler can only copy bytes, so its text is formed whenever a
// setting changes; its paths in the system's own form, for the message that names
// the file and for making the folder one level at a time.
void TCrashReporter::UpdateFatalReportText() {
    if (!FInstalled)
        return;
    QString Details;
    Details += ReportField(QStringLiteral("Program"), QCoreApplication::applicationFilePath());
    Details += ReportField(QStringLiteral("Version"), FProgramVersion);
    Details +=
        ReportField(QStringLiteral("System"), FSystemInformation ? FSystemInformation() : QString());
    // The folder is cleaned and then encoded to the system's bytes, so the fatal handler can
    // create it one level at a time without decoding anything.
    FatalReport::SetReport(EncodeFileName(QDir::toNativeSeparators(ReportFileName())),
                           EncodeFileName(QDir::toNativeSeparators(QDir::cleanPath(FReportFolder))),
                           Details.toUtf8());
}

bool TCrashReporter::WriteReport(const QString& Text, QString& Error) {
    // Held for the whole call, from creating the folder to the flush.
    std::lock_guard Lock(ReportFileLock);
    if (FReportFolder.isEmpty()) {
        Error = QStringLiteral("No folder for reports is set.");
        return false;
    }
    if (!QDir().mkpath(FReportFolder)) {
        Error = QStringLiteral("The folder %1 could not be created.")
                    .arg(QDir::toNativeSeparators(FReportFolder));
        return false;
    }
    QFile File(ReportFileName());
    // Opened in append mode, so earlier reports stay and this one follows them.
    if (!File.open(QIODevice::WriteOnly | QIODevice::Append)) {
        Error = File.errorString();
        return false;
    }
    const QByteArray Bytes = Text.toUtf8();
    // A short write counts as a failure, just like a failed flush.
    if (File.write(Bytes) != Bytes.size() || !File.flush()) {
        Error = File.errorString();
        return false;
    }
    return true;
}

bool TCrashReporter::SaveScreenshot(QObject* Receiver) {
    QWidget* Window = WindowToPicture(Receiver);
    // Without a window or a report folder there is nothing to save, and FScreenshotSaved stays
    // false.
    if (!Window || FReportFolder.isEmpty())
        return false;
    // Grabbing paints the window, and its painting may be what failed.
    QPixmap Picture;
    try {
        Picture = Window->grab();
    } catch (...) {
        return false;
    }
    // The folder is created here too, because the screenshot is attempted even when writing the
    // report failed.
    return !Picture.isNull() && QDir().mkpath(FReportFolder) &&
           Picture.save(ScreenshotFileName(), "PNG");
}

TCrashReporter::TChoice TCrashReporter::HandleException(std::exception_ptr Exception,
                                                        QObject* Receiver, QEvent* Event) {
    TExceptionReport Report;
    const QDateTime Now = QDateTime::currentDateTime();
    // Fixed to the current UTC offset, so the written time carries that offset.
    Report.Time = Now.toOffsetFromUtc(Now.offsetFromUtc());
    DescribeException(Exception, Report.ExceptionClass, Report.Message);
    Report.ProgramFile = QCoreApplication::applicationFilePath();
    Report.ProcessId = QCoreApplication::applicationPid();
    Report.Version = FProgramVersion;
    Report.SystemInformation = FSystemInformation ? FSystemInformation() : QString();
    Report.Receiver = DescribeReceiver(Receiver);
    Report.Event = DescribeEvent(Event);
    Report.CallStack = StackTrace::CallStack(1);

    const QString Text = FormatExceptionReport(Report);
    QString SaveError;
    // The report is written before any question, so it exists whatever the user chooses.
    const bool Saved = WriteReport(Text, SaveError);
    if (!Saved) {
        // Nothing is lost: the report goes to the diagnostics instead.
        qCCritical(lcCrashReporter).noquote()
            << "The exception report could not be saved:" << SaveError << Text;
    } else {
        qCCritical(lcCrashReporter).noquote() << Report.ExceptionClass << Report.Message
                                              << "- report appended to" << ReportFileName();
    }

    // An exception without a message, such as one that is not a std::exception, is shown by its
    // class name instead.
    const QString Shown =
        Report.Message.isEmpty()
            ? QStringLiteral("An exception of class %1 occurred.").arg(Report.ExceptionClass)
            : Report.Message;

    if (QThread::currentThread() != qApp->thread()) {
        // Widgets live on the UI thread only: ask there, without a screenshot.
        QMetaObject::invokeMethod(
            qApp,
            [this, Shown, SaveError] {
                // Cleared so the dialog does not offer a screenshot left over from an earlier
                // exception.
                FScreenshotSaved = false;
                TChoice Choice = AskUser(Shown, SaveError);
                if (Choice != TChoice::Continue)
                    LeaveEventLoops(ExitCodeAfterException);
            },
            Qt::QueuedConnection);
        // The throwing thread goes on at once; the box appears later on the UI thread.
        return TChoice::Continue;
    }
    // Ticks and other events go on while the box is open; a handler that fails
    // again gets its report, but not a box on top of the box.
    if (FAsking)
        return TChoice::Continue;

    // Set before the screenshot and the box, whose own event loop can deliver events that fail
    // again.
    FAsking = true;
    FScreenshotSaved = SaveScreenshot(Receiver);
    TChoice Choice;
    try {
        Choice = AskUser(Shown, SaveError);
    } catch (...) {
        // Cleared when the box itself throws, so that later exceptions can still show a box.
        FAsking = false;
        throw;
    }
    FAsking = false;
    // Restart (once the new instance has started) and Close both end the event loops with
    // ExitCodeAfterException.
    if (Choice != TChoice::Continue)
        LeaveEventLoops(ExitCodeAfterException);
    return Choice;
}

TCrashReporter::TChoice TCrashReporter::AskUser(const QString& Message, const QString& SaveError) {
    TCrashDialogContent Content;
    Content.Message = Message;
    Content.SaveError = SaveError;
    Content.ReportFile = ReportFileName();
    // The screenshot is offered only when this handling saved one.
    if (FScreenshotSaved)
        Content.ScreenshotFile = ScreenshotFileName();
    Content.MailRecipient = FMailRecipient;
    Content.MailSubject = FMailSubject;
    return AskAfterException(Content);
}
