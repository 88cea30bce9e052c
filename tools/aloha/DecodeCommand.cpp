// aloha decode [FILE]: one raw datagram in, its reading as one line of JSON out.
#include "AlohaCommands.h"

#include "AlohaMessages.h"
#include "CommandLine.h"
#include "JsonText.h"
#include "platform/base/AnsiCodePage.h"

#include <QFile>
#include <QFileInfo>
#include <optional>

namespace {

// The largest payload a UDP datagram over IPv4 can carry. Anything longer is
// not a datagram, and reading it whole (a device, an endless pipe) would never end.
constexpr qint64 MaxDatagramSize = 65507;

// Reads up to one byte more than a datagram can hold, to tell "too long" apart.
std::optional<QByteArray> ReadDatagram(QIODevice& Device, const QString& What, QString& Error) {
    // The buffer holds one byte more than a datagram can: input that fills all 65508 bytes is too
    // long, and input that stops at 65507 or fewer is a whole datagram.
    QByteArray Data(MaxDatagramSize + 1, Qt::Uninitialized);
    qint64 Size = 0;
    while (Size < Data.size()) {
        // A pipe may hand over its bytes in pieces, so reads repeat until one returns 0, taken as
        // the end of input, or the buffer is full.
        const qint64 Got = Device.read(Data.data() + Size, Data.size() - Size);
        if (Got < 0) {
            Error = QStringLiteral("cannot read %1: %2").arg(What, Device.errorString());
            return std::nullopt;
        }
        if (Got == 0)
            break;
        Size += Got;
    }
    // Reading never goes past 65508 bytes, so an endless input ends here instead of being read
    // whole.
    if (Size > MaxDatagramSize) {
        Error = QStringLiteral("%1 is longer than a datagram can be (%2 bytes)")
                    .arg(What)
                    .arg(MaxDatagramSize);
        return std::nullopt;
    }
    Data.truncate(Size);
    return Data;
}

} // namespace

using namespace AlohaCommand;

int RunDecode(const QStringList& Arguments, TCommandStreams& Streams) {
    // The default name is used when no arguments are given at all.
    const QString Command = Arguments.value(0, QStringLiteral("aloha decode"));
    QCommandLineParser Parser;
    Parser.setApplicationDescription(
        "Decodes one raw \"aloha\" datagram, as the bytes arrived, and prints how a\n"
        "receiver reads it: one JSON object on one line. Exit status 0 when the\n"
        "message is accepted, 1 when it is dropped, 2 on an error.");
    const QCommandLineOption Application(
        "application", "The receiving endpoint's application name (default \"quillory\").", "NAME",
        "quillory");
    Parser.addOption(Application);
    Parser.addPositionalArgument("FILE", "The datagram's bytes; standard input when absent or -.",
                                 "[FILE]");

    if (const std::optional<int> Status = ParseArguments(Parser, Arguments, "[options] [FILE]",
                                                         Streams, TPositional::Allowed))
        return *Status;
    const QStringList Files = Parser.positionalArguments();
    // Positional arguments were allowed through ParseArguments, so the limit of one FILE is
    // enforced here.
    if (Files.size() > 1)
        return Fail(Streams, Command, "give at most one FILE. See '" + Command + " --help'.");
    const QString ApplicationName = Parser.value(Application);
    if (ApplicationName.isEmpty())
        return Fail(Streams, Command, "the application name must not be empty");

    QString Error;
    std::optional<QByteArray> Datagram;
    // No FILE and "-" both mean standard input.
    const QString Path = Files.value(0, "-");
    if (Path == "-") {
        Datagram = ReadDatagram(Streams.In, "standard input", Error);
    } else {
        const QString What = "'" + Path + "'";
        // A folder gets its own message rather than whatever opening or reading it would report.
        if (QFileInfo(Path).isDir())
            return Fail(Streams, Command, QStringLiteral("cannot read %1: it is a folder").arg(What));
        QFile File(Path);
        if (!File.open(QIODevice::ReadOnly))
            return Fail(Streams, Command,
                        QStringLiteral("cannot read %1: %2").arg(What, File.errorString()));
        Datagram = ReadDatagram(File, What, Error);
    }
    if (!Datagram)
        return Fail(Streams, Command, Error);

    const std::optional<TAlohaMessage> Message =
        DecodeMessage(AnsiDecode(*Datagram), ApplicationName);
    // A dropped message still prints one JSON line, so a reader always gets exactly one object.
    Streams.Out << (Message ? AlohaMessageJson(*Message) : QStringLiteral("{\"kind\":null}"))
                << "\n";
    Streams.Out.flush();
    // This check comes before the status, so an accepted message whose line did not arrive ends
    // with 2, not 0.
    if (OutputFailed(Streams))
        return FailOutput(Streams, Command);
    if (Message)
        return 0;
    // The reason can quote text from the datagram, so it passes through PlainField before reaching
    // the terminal.
    Streams.Err << Command << ": dropped: "
                << PlainField(DropReason(AnsiDecode(*Datagram), ApplicationName)) << "\n";
    Streams.Err.flush();
    return 1;
}

