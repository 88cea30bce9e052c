// A received datagram, from raw bytes to the fields an endpoint reads. Besides
// the sanitizers, checks that the fast reading and the line-list reading agree
// and that what is read can be sent again unchanged.
#include "AlohaMessages.h"
#include "platform/base/AnsiCodePage.h"

#include <cstddef>
#include <cstdint>

#define FUZZ_CHECK(Condition)                                                                      \
    do {                                                                                           \
        if (!(Condition))                                                                          \
            __builtin_trap();                                                                      \
    } while (false)

namespace {

// One application name serves both for reading the fuzzed datagram and for building the re-sent
// one, so the second decoding expects the same name the first one accepted.
const QString App = QStringLiteral("quillory");

// Builds a fresh datagram of the decoded kind with the matching builder, sends it through the code
// page both ways as the wire would, decodes it again and requires the kind, sender address, server
// name and server address to come back unchanged.
void CheckResent(const TAlohaMessage& Message) {
    QString Text;
    switch (Message.Kind) {
    case TAlohaMessageKind::FindServer:
        Text = BuildFindServerMessage(App, Message.FromIPAddress);
        break;
    case TAlohaMessageKind::FindServerResponse:
        Text = BuildFindServerResponseMessage(App, Message.ServerName, Message.ServerIPAddress,
                                              Message.ServerPort);
        break;
    case TAlohaMessageKind::ServerAnnounce:
        Text = BuildServerAnnounceMessage(App, Message.ServerIPAddress, Message.ServerPort,
                                          Message.ServerName);
        break;
    case TAlohaMessageKind::ServerHello:
        Text = BuildServerHelloMessage(App, Message.ServerName, Message.ServerIPAddress);
        break;
    case TAlohaMessageKind::ServerGoodbye:
        Text = BuildServerGoodbyeMessage(App, Message.ServerName, Message.ServerIPAddress);
        break;
    }
    // Every field came from AnsiDecode of the fuzz bytes, so each character has a byte in the code
    // page and this round trip must not turn any of them into "?".
    const std::optional<TAlohaMessage> Again = DecodeMessage(AnsiDecode(AnsiEncode(Text)), App);
    FUZZ_CHECK(Again && Again->Kind == Message.Kind);
    FUZZ_CHECK(Again->FromIPAddress == Message.FromIPAddress);
    FUZZ_CHECK(Again->ServerName == Message.ServerName);
    FUZZ_CHECK(Again->ServerIPAddress == Message.ServerIPAddress);
    // A hello is sent without a port, a goodbye's is never read.
    if (Message.Kind == TAlohaMessageKind::FindServerResponse ||
        Message.Kind == TAlohaMessageKind::ServerAnnounce)
        FUZZ_CHECK(Again->ServerPort == Message.ServerPort);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    const QByteArrayView Bytes(reinterpret_cast<const char*>(Data), static_cast<qsizetype>(Size));
    const QString Text = AnsiDecode(Bytes);
    // AnsiDecode gives exactly one character per byte, whatever the bytes are.
    FUZZ_CHECK(Text.size() == Bytes.size());

    // Split lines may hold no line break or NUL, and joining then splitting again must give the
    // same list.
    const QStringList Lines = SplitMessageLines(Text);
    for (const QString& Line : Lines)
        FUZZ_CHECK(!Line.contains(u'\r') && !Line.contains(u'\n') && !Line.contains(QChar(0)));
    FUZZ_CHECK(SplitMessageLines(JoinMessageLines(Lines)) == Lines);

    // ClassifyMessage works on the lines and DecodeMessage on the whole text; both must agree on
    // whether the datagram is a message at all.
    const std::optional<TAlohaMessageKind> Kind = ClassifyMessage(Lines, App);
    const std::optional<TAlohaMessage> Message = DecodeMessage(Text, App);
    FUZZ_CHECK(Kind.has_value() == Message.has_value());

    // When server_port parses, ReadPortField returns that number, and printing it parses back to
    // it; when it does not parse, ReadPortField returns DefaultServerPort.
    const qint32 Port = ReadPortField(Lines);
    if (const std::optional<qint32> Parsed = ParseInteger(ReadField(Lines, u"server_port")))
        FUZZ_CHECK(*Parsed == Port && ParseInteger(QString::number(Port)) == Port);
    else
        FUZZ_CHECK(Port == DefaultServerPort);
    if (!Message)
        return 0;

    FUZZ_CHECK(Message->Kind == *Kind);
    // A FindServer carries only the computer name and sender address, and the other kinds only the
    // server fields; a goodbye's port is not compared.
    if (*Kind == TAlohaMessageKind::FindServer) {
        FUZZ_CHECK(Message->ComputerName == ReadField(Lines, u"computer_name"));
        FUZZ_CHECK(Message->FromIPAddress == ReadField(Lines, u"from_ip_address"));
        FUZZ_CHECK(Message->ServerName.isEmpty() && Message->ServerIPAddress.isEmpty());
    } else {
        FUZZ_CHECK(Message->ServerName == ReadField(Lines, u"server_name"));
        FUZZ_CHECK(Message->ServerIPAddress == ReadField(Lines, u"server_ip_address"));
        FUZZ_CHECK(Message->ComputerName.isEmpty() && Message->FromIPAddress.isEmpty());
        if (*Kind != TAlohaMessageKind::ServerGoodbye)
            FUZZ_CHECK(Message->ServerPort == Port);
    }
    // Only a message that decoded reaches this resend check.
    CheckResent(*Message);
    return 0;
}
