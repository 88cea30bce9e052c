#pragma once
// What every aloha command shares: reading its arguments and numbers, writing
// one-line errors, and writing names that came off the network.

#include "AlohaCommands.h"

#include <QCommandLineParser>
#include <QString>
#include <optional>

namespace AlohaCommand {

// Seconds as a non-negative decimal number (fractions allowed), at most a day.
std::optional<double> ParseSeconds(const QString& Text, bool AllowZero);
int Milliseconds(double Seconds);

// A name or address from the network, made safe for a terminal and for a
// tab-separated line: every control character becomes "?".
QString PlainField(const QString& Text);

// Debug diagnostics of the modules stay out of a script's standard error unless
// asked for: QT_LOGGING_RULES still takes precedence over these rules.
void QuietDiagnostics();

// "aloha find: Message" on standard error; returns exit status 2.
int Fail(TCommandStreams& Streams, const QString& Command, const QString& Message);

// Whatever a command writes must arrive: after a write to standard output that
// failed or fell short (a full disk, a closed output, a reader that has gone or
// stopped reading) the command ends with FailOutput, exit status 2 and one line,
// never with a report of success.
bool OutputFailed(const TCommandStreams& Streams);
// Where JSON goes: always UTF-8, even where Out shows text on a console.
QTextStream& JsonOut(TCommandStreams& Streams);
int FailOutput(TCommandStreams& Streams, const QString& Command);

// The parser's complaint in the tool's style: lower case, an unknown option as it
// was typed ("--bogus", not "bogus").
QString ParserErrorText(const QCommandLineParser& Parser, const QStringList& Arguments);

enum class TPositional { Refused, Allowed };

// Parses, answers --help, and turns every parser complaint into one line.
// Returns an exit status when the command should end here.
std::optional<int> ParseArguments(QCommandLineParser& Parser, const QStringList& Arguments,
                                  const QString& Synopsis, TCommandStreams& Streams,
                                  TPositional Positional = TPositional::Refused);

} // namespace AlohaCommand
