#pragma once
// The crash reporter. An exception that leaves an event handler becomes a report
// appended to "exceptionreport.txt", a "screenshot.png" of the active window beside
// it, and a modal box in which the user continues, restarts or closes the program.
// A fatal signal still appends a short report before the process ends. The
// installer owns the reporter and gives it the report folder, the program version,
// the system-information line and the mail recipient, so nothing here knows the
// program it serves. Made before the application object, it outlives it:
//
//     TCrashReporter Reporter;
//     TReportingApplication App(argc, argv);
//     Reporter.SetReportFolder(...);
//     Reporter.SetProgramVersion(...);
//     Reporter.Install();
//     App.SetExceptionHandler(Reporter.ExceptionHandler());

#include "platform/crash/CrashDialog.h"

#include <QString>
#include <exception>
#include <functional>

class QEvent;
class QObject;

class TCrashReporter {
public:
    using TChoice = TCrashChoice;
    // The exit code of a program the user closed (or restarted) after an exception:
    // it did not end normally.
    static constexpr int ExitCodeAfterException = 1;

    TCrashReporter();
    ~TCrashReporter();
    TCrashReporter(const TCrashReporter&) = delete;
    TCrashReporter& operator=(const TCrashReporter&) = delete;

    // Created when the first report is written.
    const QString& ReportFolder() const { return FReportFolder; }
    void SetReportFolder(const QString& Value);
    QString ReportFileName() const;
    QString ScreenshotFileName() const;

    const QString& ProgramVersion() const { return FProgramVersion; }
    void SetProgramVersion(const QString& Value);
    // Asked once at every report; the system's description unless set.
    void SetSystemInformation(std::function<QString()> Value);

    // "Send report" is offered only with a recipient; none by default.
    const QString& MailRecipient() const { return FMailRecipient; }
    void SetMailRecipient(const QString& Value) { FMailRecipient = Value; }
    const QString& MailSubject() const { return FMailSubject; }
    void SetMailSubject(const QString& Value) { FMailSubject = Value; }

    // Takes over SIGSEGV, SIGABRT, SIGBUS, SIGFPE and SIGILL for this reporter,
    // one reporter per process; destruction hands them back.
    void Install();
    void Uninstall();
    bool Installed() const { return FInstalled; }

    // For an exception that left an event handler: writes the report, saves the
    // screenshot and asks the user. Restart and Close leave the event loops with
    // ExitCodeAfterException. An exception that arrives while the box is open is
    // reported without a second box.
    TChoice HandleException(std::exception_ptr Exception, QObject* Receiver, QEvent* Event);
    // HandleException as the application object's exception handler.
    std::function<void(std::exception_ptr, QObject*, QEvent*)> ExceptionHandler();

private:
    bool WriteReport(const QString& Text, QString& Error);
    bool SaveScreenshot(QObject* Receiver);
    TChoice AskUser(const QString& Message, const QString& SaveError);
    void UpdateFatalReportText();

    QString FReportFolder;
    QString FProgramVersion;
    std::function<QString()> FSystemInformation;
    QString FMailRecipient;
    QString FMailSubject;
    bool FInstalled = false;
    bool FAsking = false;
    bool FScreenshotSaved = false;
};
