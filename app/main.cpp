#include "HostInfo.h"
#include "Main.h"
#include "MyActivityLog.h"
#include "ProgramStart.h"
#include "platform/crash/CrashReporter.h"
#include "platform/crash/ReportingApplication.h"

#include <QDir>
#include <cstdio>
#include <optional>

namespace {

int Print(const QString& Text) {
    std::fputs(Text.toLocal8Bit().constData(), stdout);
    return 0;
}

QStringList ArgumentsOf(int argc, char* argv[]) {
    QStringList Arguments;
    for (int i = 1; i < argc; ++i)
        Arguments.append(QString::fromLocal8Bit(argv[i]));
    return Arguments;
}

} // namespace

int main(int argc, char* argv[]) {
    // Answered before the toolkit starts, so they work without a display.
    switch (ProgramActionOf(ArgumentsOf(argc, argv))) {
    case TProgramAction::ShowHelp:
        return Print(ProgramHelpText(QDir::toNativeSeparators(TActivityLog::LogFolderPath(
            GetCommonDocumentsFolder(), QStringLiteral("WorkstationLogs")))));
    case TProgramAction::ShowVersion:
        return Print(ProgramVersionText(GetFileVersionText(QString())));
    case TProgramAction::ShowWindow:
        break;
    }

    // Before the application object, so that it outlives every event.
    TCrashReporter Reporter;
    std::optional<TNoDisplayGuard> NoDisplay(std::in_place);
    TReportingApplication Application(argc, argv);
    NoDisplay.reset();
    // The name doubles as the display name. Setting a display name of its own
    // would make X11 window managers show "Quillory 5 Server Scan — Lanfinder".
    QApplication::setApplicationName(QStringLiteral("Lanfinder"));
    QGuiApplication::setDesktopFileName(QStringLiteral("com.ternwick.Lanfinder"));

    // Before the window exists, so that nothing the window does escapes it.
    const QString Documents = GetCommonDocumentsFolder();
    if (!Documents.isEmpty())
        Reporter.SetReportFolder(
            QDir(Documents).filePath(QStringLiteral("Ternwick Software/Quillory 5")));
    Reporter.SetProgramVersion(GetFileVersionText(QString()));
    Reporter.SetMailRecipient(QStringLiteral(LANFINDER_REPORT_RECIPIENT));
    Reporter.SetMailSubject(QStringLiteral("Quillory 5 Exception Report."));
    Reporter.Install();
    Application.SetExceptionHandler(Reporter.ExceptionHandler());

    TfrmMain frmMain;
    frmMain.show();
    return Application.exec();
}
