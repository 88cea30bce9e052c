#pragma once
// Text for the person at a console. A Windows console shows the bytes it is given
// in its own code page (437, 850, ...), where UTF-8 turns into other letters; it
// takes Unicode only as characters. Elsewhere a terminal reads UTF-8 bytes, and
// output to a file or a pipe is UTF-8 bytes everywhere.

#include <QIODevice>
#include <QString>
#include <memory>

enum class TStandardStream { Output, Error };

// A device that takes UTF-8 text and shows it on the console that Stream is, as
// characters; nullptr when Stream is no console that needs them, where the bytes
// are right as they are. A write that fails fails the device, with the system's
// reason as its error text.
std::unique_ptr<QIODevice> OpenConsoleText(TStandardStream Stream);

// What a program for the desktop says when started with an option such as --help:
// on standard output where that goes somewhere, else on the console it was
// started from, else in a message box titled Title.
void ShowStartText(const QString& Title, const QString& Text);
