#pragma once
// Queries about the local machine. Each asks the system afresh and never raises
// for a machine that has nothing to report.

#include <QString>

// First preferred IPv4 address of the first qualifying adapter, or empty text.
QString GetLocalIPAddress();
// The folder with the given shell folder number, or empty text; never created.
QString GetSpecialFolder(int Folder);
QString GetCommonDocumentsFolder();
// For tests: this process's common documents folder becomes Folder, so that the
// logs it writes go to a folder of the test's own; empty text gives the system's
// folder back. Windows has no per-process rule for that folder to point elsewhere.
void OverrideCommonDocumentsFolder(const QString& Folder);
// "major.minor.release" of a program file's version record; "0.0.0" when it has
// none or can't be read. An empty name means the running program.
QString GetFileVersionText(const QString& FileName);
