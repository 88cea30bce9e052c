#pragma once
// What each system's file gives the fatal-report test: its own way to crash, and
// the tests of what a crash leaves behind there.

#include <QString>

// In the child process (this binary, started again with "--crash KIND FOLDER"):
// installs a reporter that writes to Folder and crashes the way Kind says.
int Crash(const QString& Kind, const QString& Folder, int argc, char** argv);
// Runs the system's tests; 0 when all passed.
int RunSystemTests(int argc, char** argv);
