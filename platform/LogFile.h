#pragma once
// The operating system's side of logging: appending one entry to a file shared
// with other writers, and the host's debug channel.

#include <QByteArrayView>
#include <QString>

// Opens the file for appending (created when missing), writes Bytes with one
// call, closes it. Raises ELogWriteError with the system's reason text.
void AppendToLogFile(const QString& FileName, QByteArrayView Bytes);

// The host's debug channel; no line end is added. Forming the text is skipped
// while nobody listens.
bool DebugOutputEnabled();
void DebugOutput(const QString& Text);
