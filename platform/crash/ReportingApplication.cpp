#include "platform/crash/ReportingApplication.h"

#include "platform/crash/CrashLogging.h"
#include "platform/crash/CrashReport.h"
#include "platform/crash/ProgramRestart.h"

namespace {

// Qt takes its own options (-platform, -style, ...) out of argv; a restart must
// get them back, so the command is copied before the application sees it.
int& RememberCommand(int& argc, char** argv) {
    RememberStartCommand(argc, argv);
    return argc;
}

} // namespace

TReportingApplication::TReportingApplication(int& argc, char** argv)
    : QApplication(RememberCommand(argc, argv), argv) {}

bool TReportingApplication::notify(QObject* Receiver, QEvent* Event) {
    try {
        return QApplication::notify(Receiver, Event);
    } catch (...) {
        if (FExceptionHandler) {
            FExceptionHandler(std::current_exception(), Receiver, Event);
        } else {
            QString Class, Message;
            DescribeException(std::current_exception(), Class, Message);
            qCCritical(lcCrashReporter).noquote()
                << "Exception" << Class << Message << "left an event handler in"
                << DescribeReceiver(Receiver);
        }
        return false;
    }
}
