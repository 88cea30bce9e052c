#pragma once
// The operating system's side of logging: appending one entry to a file shared
// with other writers, and the host's debug channel.

#include <QByteArrayView>
#include <QString>

// Opens the file for appending (created when missing), writes Bytes with one
// call, closes it. Raises ELogWriteError with the system's reason text. Only a
// regular file is written: anything else at the path (a FIFO, a device) is a
// write error, and opening never waits.
void AppendToLogFile(const QString& FileName, QByteArrayView Bytes);

// Creates the folder with every missing parent; true when it is a folder
// afterwards (symbolic links followed). The name goes to the system unchanged.
bool CreateLogFolder(const QString& Path);

// What every failed step of an append raises: "Cannot <What> the log file
// "<FileName>": <Reason>".
[[noreturn]] void RaiseLogWriteError(const QString& What, const QString& FileName,
                                     const QString& Reason);

// The host's debug channel; no line end is added. Forming the text is skipped
// while nobody listens.
bool DebugOutputEnabled();
void DebugOutput(const QString& Text);
