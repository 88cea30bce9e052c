/*
 * Shared helpers of the aloha commands. ParseArguments runs the QCommandLineParser, answers help,
 * and returns an exit status only when the command must end there. ParseSeconds and Milliseconds
 * turn option text into timer values. Fail, OutputFailed, FailOutput and JsonOut work on
 * TCommandStreams so that every error is one line on Err with status 2, and FailOutput relies on a
 * stream already being in a failed state to pick the device it blames.
 */
#include "CommandLine.h"

#include <QLoggingCategory>
#include <algorithm>
#include <cmath>

namespace AlohaCommand {

std::optional<double> ParseSeconds(const QString& Text, bool AllowZero) {
    bool Ok = false;
    const double Value = Text.trimmed().toDouble(&Ok);
    // The text is trimmed first, so " 2.5 " gives 2.5. NaN, infinity, negatives and anything over
    // 86400 give nullopt, and 0 does too unless AllowZero.
    if (!Ok || !std::isfinite(Value) || Value < 0 || Value > 86400 || (!AllowZero && Value == 0))
        return std::nullopt;
    return Value;
}

int Milliseconds(double Seconds) {
    // The value is rounded to the nearest millisecond: 1.5 s gives 1500 and 0.0004 s gives 0. The
    // largest accepted value, 86400 s, gives 86400000, which fits in an int.
    return int(std::lround(Seconds * 1000));
}

QString PlainField(const QString& Text) {
    QString Result = Text;
    for (QChar& c : Result) {
        const char16_t u = c.unicode();
        // C0 controls, DEL, C1 controls and the line and paragraph separators are replaced, each
        // UTF-16 unit on its own, so a tab or a newline becomes "?".
        if (u < 0x20 || (u >= 0x7F && u <= 0x9F) || u == 0x2028 || u == 0x2029)
            c = u'?';
    }
    return Result;
}

void QuietDiagnostics() {
    QLoggingCategory::setFilterRules(QStringLiteral("lanfinder.*.debug=false"));
}

int Fail(TCommandStreams& Streams, const QString& Command, const QString& Message) {
    Streams.Err << Command << ": " << Message << "\n";
    Streams.Err.flush();
    return 2;
}

bool OutputFailed(const TCommandStreams& Streams) {
    return Streams.Out.status() != QTextStream::Ok ||
           (Streams.Bytes && Streams.Bytes->status() != QTextStream::Ok);
}

QTextStream& JsonOut(TCommandStreams& Streams) {
    return Streams.Bytes ? *Streams.Bytes : Streams.Out;
}

int FailOutput(TCommandStreams& Streams, const QString& Command) {
    // Out is blamed when it failed or when there is no Bytes stream; otherwise Bytes is blamed, as
    // it is then the one that failed.
    const QTextStream& Failed =
        Streams.Out.status() != QTextStream::Ok || !Streams.Bytes ? Streams.Out : *Streams.Bytes;
    const QIODevice* Device = Failed.device();
    QString Reason = Device ? Device->errorString() : QString();
    // A device with no reason of its own, or none at all, gives a generic text instead of an empty
    // or meaningless one.
    if (Reason.isEmpty() || Reason == QLatin1String("Unknown error"))
        Reason = QStringLiteral("the write failed");
    return Fail(Streams, Command, "cannot write to standard output: " + Reason);
}

QString ParserErrorText(const QCommandLineParser& Parser, const QStringList& Arguments) {
    const QStringList Unknown = Parser.unknownOptionNames();
    if (!Unknown.isEmpty()) {
        // The parser names an option without its dashes; say it as it was typed.
        QString Typed = Unknown.first().size() == 1 ? "-" + Unknown.first() : "--" + Unknown.first();
        for (const QString& Argument : Arguments.mid(1)) {
            const QString Name = Argument.section(u'=', 0, 0);
            if (Name == "-" + Unknown.first() || Name == "--" + Unknown.first()) {
                Typed = Name;
                break;
            }
        }
        return "unknown option '" + Typed + "'.";
    }
    QString Text = Parser.errorText();
    if (!Text.isEmpty())
        Text[0] = Text[0].toLower();
    return Text;
}

std::optional<int> ParseArguments(QCommandLineParser& Parser, const QStringList& Arguments,
                                  const QString& Synopsis, TCommandStreams& Streams,
                                  TPositional Positional) {
    const QCommandLineOption Help({"h", "help"}, "Show this help.");
    Parser.addOption(Help);
    const QString Command = Arguments.value(0);
    const QString SeeHelp = " See '" + Command + " --help'.";
    // "/?" asks for help, as it does of the system's own commands on Windows.
    QStringList Given = Arguments;
    // Only an argument that is exactly "/?" is replaced; ParserErrorText is still given the
    // arguments as typed.
    std::replace(Given.begin(), Given.end(), QStringLiteral("/?"), QStringLiteral("--help"));
    if (!Parser.parse(Given))
        return Fail(Streams, Command, ParserErrorText(Parser, Arguments) + SeeHelp);
    if (Parser.isSet(Help)) {
        // The parser names the running executable; name the command instead.
        QString Text = Parser.helpText();
        // Only the first line, up to its first newline, is replaced; the option list below it is
        // kept as the parser wrote it.
        Text.replace(0, Text.indexOf(u'\n'), "Usage: " + Command + " " + Synopsis);
        Streams.Out << Text;
        Streams.Out.flush();
        return OutputFailed(Streams) ? FailOutput(Streams, Command) : 0;
    }
    if (Positional == TPositional::Refused && !Parser.positionalArguments().isEmpty())
        return Fail(Streams, Command,
                    "unexpected argument '" + Parser.positionalArguments().first() + "'." +
                        SeeHelp);
    return std::nullopt;
}

} // namespace AlohaCommand
