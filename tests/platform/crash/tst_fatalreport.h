#pragma once
// The fatal-report test: what every system shares, and what each system's file
// (tst_fatalreport_<system>.cpp) gives it: its own way to crash, and the tests of
// what a crash leaves behind there, in a class derived from TestFatalReport.

#include <QObject>
#include <QString>

class TestFatalReport : public QObject {
    Q_OBJECT

private slots:
    void timeText_data();
    void timeText();
};

// In the child process (this binary, started again with "--crash KIND FOLDER"):
// installs a reporter that writes to Folder and crashes the way Kind says.
int Crash(const QString& Kind, const QString& Folder, int argc, char** argv);
// Runs the shared tests and the system's own, as one test class.
int RunTests(int argc, char** argv);
