#pragma once
// The application object: hands every exception that leaves an event handler to
// its crash reporter instead of letting it end the program.

#include <QApplication>

class TCrashReporter;

class TReportingApplication : public QApplication {
public:
    TReportingApplication(int& argc, char** argv);

    TCrashReporter* CrashReporter() const { return FCrashReporter; }
    // Not owned.
    void SetCrashReporter(TCrashReporter* Value) { FCrashReporter = Value; }

    bool notify(QObject* Receiver, QEvent* Event) override;

private:
    TCrashReporter* FCrashReporter = nullptr;
};
