#pragma once
// Standard input, output and error as plain bytes: a datagram read from a pipe
// arrives unchanged, and a line ends in "\n" on every system, as scripts expect.

#include <QIODevice>
#include <memory>

void UseBinaryStandardStreams();

// Standard input as a device that reads to the end of a file, a pipe or a
// console; nothing when the process has none it can read.
std::unique_ptr<QIODevice> OpenStandardInput();

// The process's standard output as a device. A write that fails or falls short
// fails the device (QTextStream::WriteFailed), with the system's reason as its
// error text. Where the system allows, a write waits for a slow reader only until
// AlohaCommand::StopDue(), so that neither a stop request nor the end of a wait is
// held up by it. Call it first thing in main: a closed standard stream is given
// a stand-in that refuses every write, so that no file or socket opened later
// takes its number and receives the output.
std::unique_ptr<QIODevice> OpenStandardOutput();
