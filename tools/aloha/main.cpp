// aloha: the discovery protocol from the command line.
#include "AlohaCommands.h"
#include "CommandLine.h"
#include "StandardStreams.h"

#include "HostInfo.h"
#include "MyActivityLog.h"
#include "platform/base/ConsoleText.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTextStream>
#include <memory>

namespace {

// One subcommand: its name on the command line, its line in the help, and the function that runs
// it and returns the exit code.
struct TCommand {
    const char* Name;
    const char* Summary;
    int (*Run)(const QStringList&, TCommandStreams&);
};

constexpr TCommand Commands[] = {
    {"decode", "Decode one raw datagram and print it as JSON", RunDecode},
    {"find", "Send a find request and list the servers that answer", RunFind},
    {"serve", "Act as a server: hello, answers, announcements, goodbye", RunServe},
    {"listen", "Report every accepted message as it arrives", RunListen},
};

// Exact, case-sensitive match against the table's names; null when none matches.
const TCommand* FindCommand(const QString& Name) {
    for (const TCommand& c : Commands)
        if (Name == QLatin1String(c.Name))
            return &c;
    return nullptr;
}

void PrintHelp(QTextStream& Out) {
    Out << "Usage: aloha [-h|--help] [-V|--version] COMMAND [ARGS...]\n"
           "       aloha help COMMAND\n\n"
           "The \"aloha\" discovery protocol of Quillory 5 servers on UDP port 15350.\n\n"
           "Commands:\n";
    for (const TCommand& c : Commands)
        Out << "  " << QString::fromLatin1(c.Name).leftJustified(8) << c.Summary << "\n";
    const QString Documents = GetCommonDocumentsFolder();
    Out << "\nRun 'aloha help COMMAND' or 'aloha COMMAND --help' for a command's options.\n"
        << "find, serve and listen write an activity log, one file a day, to\n  "
        << QDir::toNativeSeparators(
               TActivityLog::LogFolderPath(Documents, QStringLiteral("WorkstationLogs")))
        << "\n(ServerLogs in place of WorkstationLogs for serve).\n";
}

int RunCommand(const TCommand& Command, const QStringList& Arguments, TCommandStreams& Streams) {
    // The command gets "aloha NAME" in place of argv[0], then its own arguments: "aloha find -t 2"
    // runs RunFind with {"aloha find", "-t", "2"}.
    return Command.Run(QStringList{"aloha " + QLatin1String(Command.Name)} + Arguments, Streams);
}

} // namespace

int main(int argc, char* argv[]) {
    // Before anything else opens a file, so that none takes a closed stream's number.
    const std::unique_ptr<QIODevice> Output = OpenStandardOutput();
    QCoreApplication App(argc, argv);
    QCoreApplication::setApplicationName("aloha");
    UseBinaryStandardStreams();
    // Text for a console goes to it as characters; JSON stays UTF-8 bytes.
    const std::unique_ptr<QIODevice> ConsoleOut = OpenConsoleText(TStandardStream::Output);
    const std::unique_ptr<QIODevice> ConsoleErr = OpenConsoleText(TStandardStream::Error);
    // Text goes to the console device when one was opened, else to the raw standard output.
    QTextStream Out(ConsoleOut ? ConsoleOut.get() : Output.get());
    QTextStream Bytes(Output.get());
    QTextStream Err(stderr);
    if (ConsoleErr)
        Err.setDevice(ConsoleErr.get());
    const std::unique_ptr<QIODevice> In = OpenStandardInput();
    // Exit code 2 is used for every setup or usage error here.
    if (!In) {
        Err << "aloha: cannot read standard input\n";
        return 2;
    }
    // Bytes is passed only when Out writes to the console, so JSON can still reach standard output
    // as UTF-8 bytes; otherwise it is null.
    TCommandStreams Streams{*In, Out, Err, ConsoleOut ? &Bytes : nullptr};

    const QStringList Arguments = App.arguments();
    // value(1) gives an empty string when no argument was given, so a bare "aloha" lands in the
    // branch below.
    const QString First = Arguments.value(1);
    if (First.isEmpty()) {
        // Help goes to the error stream here because the call itself was a usage error.
        PrintHelp(Err);
        return 2;
    }
    // What the top level writes must arrive as well.
    const auto Written = [&Streams] {
        Streams.Out.flush();
        // A write that failed on the way out turns into FailOutput's exit code instead of success.
        return AlohaCommand::OutputFailed(Streams) ? AlohaCommand::FailOutput(Streams, "aloha") : 0;
    };
    if (First == "--help" || First == "-h" || First == "/?") {
        PrintHelp(Out);
        return Written();
    }
    if (First == "help") {
        if (Arguments.size() < 3) {
            PrintHelp(Out);
            return Written();
        }
        if (const TCommand* Command = FindCommand(Arguments[2]))
            return RunCommand(*Command, {"--help"}, Streams);
        Err << "aloha: unknown command '" << Arguments[2] << "'. See 'aloha --help'.\n";
        return 2;
    }
    if (First == "--version" || First == "-V") {
        Out << "aloha " << AlohaVersionText() << "\n";
        return Written();
    }
    if (const TCommand* Command = FindCommand(First))
        return RunCommand(*Command, Arguments.mid(2), Streams);
    // A leading dash tells an unknown option from an unknown command; both end with code 2.
    if (First.startsWith(u'-'))
        Err << "aloha: unknown option '" << First << "'. See 'aloha --help'.\n";
    else
        Err << "aloha: unknown command '" << First << "'. See 'aloha --help'.\n";
    return 2;
}
