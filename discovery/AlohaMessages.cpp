/*
 * Builds and reads aloha messages, which are text made of name=value lines, each ended by CRLF.
 * The builders write fields in a fixed order and leave out those with empty values. The readers
 * split the text once, cut each line at its first "=", and find fields by name, ignoring ASCII
 * case, where the first match wins. Classify decides whether a message is aloha, for this
 * application and of a known type. DecodeMessage then reads the fields that kind carries, and
 * DropReason names the first test that failed.
 */
#include "AlohaMessages.h"

#include "platform/base/IntegerText.h"

#include <QVarLengthArray>
#include <initializer_list>
#include <utility>

namespace {

constexpr QStringView LineEnd = u"\r\n";

using TNamedValue = std::pair<QStringView, QStringView>;

// A field with an empty value is left out: no line ever ends right after "=".
QString BuildMessage(std::initializer_list<TNamedValue> Fields) {
    // Sizing first lets the appends below fill one allocation. For example, protocol=aloha adds 8
    // + 1 + 5 + 2 = 16 characters.
    qsizetype Size = 0;
    for (const auto& [Name, Value] : Fields)
        if (!Value.isEmpty())
            Size += Name.size() + 1 + Value.size() + LineEnd.size();
    QString Text;
    Text.reserve(Size);
    for (const auto& [Name, Value] : Fields) {
        if (Value.isEmpty())
            continue;
        Text += Name;
        Text += u'=';
        Text += Value;
        Text += LineEnd;
    }
    return Text;
}

// Calls Emit(Line, Equals) for every line of Text, up to its first NUL, with
// the offset of the line's first "=" or -1. One pass, no copies: a received
// datagram is split on every arrival.
template <typename TEmit> void ForEachLine(QStringView Text, TEmit&& Emit) {
    const QChar* Data = Text.data();
    qsizetype End = Text.size();
    qsizetype Start = 0;
    qsizetype Equals = -1;
    for (qsizetype i = 0; i < End; ++i) {
        const char16_t c = Data[i].unicode();
        // NUL, "\n" and "\r" all lie at or below "\r", so one comparison lets ordinary characters
        // skip the other tests. Other control characters below "\r", such as tab, fall through and
        // stay part of the line.
        if (c > u'\r') { // above every character that ends a line or the text
            // Equals is an offset inside the current line, not the whole text, and only the first
            // "=" of a line is recorded.
            if (c == u'=' && Equals < 0)
                Equals = i - Start;
            continue;
        }
        // Everything after a NUL is ignored, including any further lines.
        if (c == u'\0') {
            End = i;
            break;
        }
        if (c == u'\r' || c == u'\n') {
            Emit(Text.sliced(Start, i - Start), Equals);
            // CRLF counts as one line end, and a lone CR or LF also ends a line. So "a\r\rb" gives
            // "a", an empty line, then "b".
            if (c == u'\r' && i + 1 < End && Data[i + 1] == u'\n')
                ++i;
            Start = i + 1;
            Equals = -1;
        }
    }
    // A last line with no line end is still emitted. Text ending in CRLF emits no trailing empty
    // line, because Start then equals End.
    if (Start < End)
        Emit(Text.sliced(Start, End - Start), Equals);
}

// Field names are ASCII; a character beyond ASCII in a line's name only ever
// matches itself, so the result does not depend on the host's locale.
bool SameFieldName(QStringView LineName, QStringView Wanted) {
    if (LineName.size() != Wanted.size())
        return false;
    for (qsizetype i = 0; i < LineName.size(); ++i) {
        char16_t a = LineName[i].unicode();
        char16_t b = Wanted[i].unicode();
        if (a == b)
            continue;
        // Only A to Z are folded, so "Server_Port" matches "server_port", but no other characters
        // are treated as equal.
        if (a >= u'A' && a <= u'Z')
            a += u'a' - u'A';
        if (b >= u'A' && b <= u'Z')
            b += u'a' - u'A';
        if (a != b)
            return false;
    }
    return true;
}

// A line cut at its first "=" once, so that reading several fields does not
// search every line again.
struct TLine {
    QStringView Name;
    QStringView Value;
    bool Named = false;
};

using TLines = QVarLengthArray<TLine, 16>;

TLine CutLine(QStringView Line, qsizetype Equals) {
    // A line without "=" stays unnamed, so FindField never matches it.
    if (Equals < 0)
        return {};
    // The value keeps any later "=", so the line a=b=c gives the name "a" and the value "b=c".
    return {Line.first(Equals), Line.sliced(Equals + 1), true};
}

TLine CutLine(QStringView Line) {
    return CutLine(Line, Line.indexOf(QChar(u'=')));
}

TLines CutLines(QStringView Text) {
    TLines Lines;
    // The views point into Text, so the lines are valid only while that text lives.
    ForEachLine(Text, [&Lines](QStringView Line, qsizetype Equals) {
        Lines.append(CutLine(Line, Equals));
    });
    return Lines;
}

TLines CutLines(const QStringList& Lines) {
    TLines Result;
    Result.reserve(Lines.size());
    for (const QString& Line : Lines)
        Result.append(CutLine(Line));
    return Result;
}

// The first line with a matching name wins. An absent field gives a null view, which DropReason
// tells apart from an empty value.
QStringView FindField(const TLines& Lines, QStringView Name) {
    for (const TLine& Line : Lines)
        if (Line.Named && SameFieldName(Line.Name, Name))
            return Line.Value;
    return {};
}

qint32 FindPortField(const TLines& Lines) {
    // A port field that is missing or fails to parse becomes DefaultServerPort.
    return ParseInteger(FindField(Lines, u"server_port")).value_or(DefaultServerPort);
}

// The text of each kind on the wire. Classify matches it exactly, and MessageKindText uses it to
// name a kind.
constexpr std::pair<QStringView, TAlohaMessageKind> KindsInOrder[] = {
    {u"server_announce", TAlohaMessageKind::ServerAnnounce},
    {u"server_hello", TAlohaMessageKind::ServerHello},
    {u"server_goodbye", TAlohaMessageKind::ServerGoodbye},
    {u"find_server_response", TAlohaMessageKind::FindServerResponse},
    {u"find_server", TAlohaMessageKind::FindServer},
};

enum class TDropCause { None, NotAloha, OtherApplication, UnknownType };

// Classification and, when the text is dropped, the first test it failed.
std::optional<TAlohaMessageKind> Classify(const TLines& Lines, QStringView Application,
                                          TDropCause* Cause = nullptr) {
    // The cause is stored only when the caller asks for it. Returning nullopt lets each failed
    // test end Classify in one statement.
    const auto Drop = [Cause](TDropCause Why) {
        if (Cause)
            *Cause = Why;
        return std::nullopt;
    };
    // Values are compared exactly: "Aloha" or "aloha " is another protocol.
    if (FindField(Lines, u"protocol") != u"aloha")
        return Drop(TDropCause::NotAloha);
    const QStringView AppValue = FindField(Lines, u"application");
    const QStringView TypeValue = FindField(Lines, u"message_type");
    // Field names ignore case, but the application value must match the expected one character for
    // character.
    if (AppValue != Application)
        return Drop(TDropCause::OtherApplication);
    // A message_type not in the table drops the message, even when the protocol and application
    // match.
    for (const auto& [Text, Kind] : KindsInOrder)
        if (TypeValue == Text)
            return Kind;
    return Drop(TDropCause::UnknownType);
}

} // namespace

// An empty local address leaves out the from_ip_address line entirely, since BuildMessage skips
// empty values.
QString BuildFindServerMessage(const QString& Application, const QString& LocalIPAddress) {
    return BuildMessage({{u"protocol", u"aloha"},
                         {u"application", Application},
                         {u"message_type", u"find_server"},
                         {u"from_ip_address", LocalIPAddress}});
}

QString BuildFindServerResponseMessage(const QString& Application, const QString& ComputerName,
                                       const QString& LocalIPAddress, qint32 ServerPort) {
    // The port is sent as decimal text, which is never empty, so even port 0 appears.
    const QString Port = QString::number(ServerPort);
    return BuildMessage({{u"protocol", u"aloha"},
                         {u"application", Application},
                         {u"message_type", u"find_server_response"},
                         {u"server_name", ComputerName},
                         {u"server_ip_address", LocalIPAddress},
                         {u"server_port", Port}});
}

QString BuildServerAnnounceMessage(const QString& Application, const QString& ServerIPAddress,
                                   qint32 ServerPort, const QString& ServerName) {
    const QString Port = QString::number(ServerPort);
    return BuildMessage({{u"protocol", u"aloha"},
                         {u"application", Application},
                         {u"message_type", u"server_announce"},
                         {u"server_ip_address", ServerIPAddress},
                         {u"server_port", Port},
                         {u"server_name", ServerName}});
}

namespace {

// Hello and goodbye carry the same fields; only their type differs.
QString BuildServerPresenceMessage(QStringView MessageType, const QString& Application,
                                   const QString& ServerName, const QString& LocalIPAddress) {
    return BuildMessage({{u"protocol", u"aloha"},
                         {u"application", Application},
                         {u"message_type", MessageType},
                         {u"server_name", ServerName},
                         {u"server_ip_address", LocalIPAddress}});
}

} // namespace

QString BuildServerHelloMessage(const QString& Application, const QString& ServerName,
                                const QString& LocalIPAddress) {
    return BuildServerPresenceMessage(u"server_hello", Application, ServerName, LocalIPAddress);
}

QString BuildServerGoodbyeMessage(const QString& Application, const QString& ServerName,
                                  const QString& LocalIPAddress) {
    return BuildServerPresenceMessage(u"server_goodbye", Application, ServerName, LocalIPAddress);
}

QStringList SplitMessageLines(QStringView Text) {
    QStringList Lines;
    // Each line is copied into its own string, so the list stays valid after Text is gone.
    ForEachLine(Text, [&Lines](QStringView Line, qsizetype) { Lines.append(Line.toString()); });
    return Lines;
}

// Every line gets a CRLF, the last one included, so the result uses CRLF throughout, whatever line
// ends the lines were split from.
QString JoinMessageLines(const QStringList& Lines) {
    qsizetype Size = 0;
    for (const QString& Line : Lines)
        Size += Line.size() + LineEnd.size();
    QString Text;
    Text.reserve(Size);
    for (const QString& Line : Lines) {
        Text += Line;
        Text += LineEnd;
    }
    return Text;
}

// Cuts each line only until the first match, and returns empty text when the name is absent.
QString ReadField(const QStringList& Lines, QStringView Name) {
    for (const QString& Line : Lines) {
        const TLine Cut = CutLine(Line);
        if (Cut.Named && SameFieldName(Cut.Name, Name))
            return Cut.Value.toString();
    }
    return {};
}

std::optional<qint32> ParseInteger(QStringView Text) {
    return TextToInteger(Text, true);
}

qint32 ReadPortField(const QStringList& Lines) {
    return FindPortField(CutLines(Lines));
}

std::optional<TAlohaMessageKind> ClassifyMessage(const QStringList& Lines,
                                                 const QString& Application) {
    // Each list entry is cut at its own first "=". No line ends are looked for inside the entries.
    return Classify(CutLines(Lines), Application);
}

std::optional<TAlohaMessage> DecodeMessage(QStringView Text, const QString& Application) {
    const TLines Lines = CutLines(Text);
    const std::optional<TAlohaMessageKind> Kind = Classify(Lines, Application);
    if (!Kind)
        return std::nullopt;
    // Fields that a kind does not carry stay empty, and the port stays DefaultServerPort.
    TAlohaMessage Message{*Kind, {}, {}, {}, {}, DefaultServerPort};
    switch (*Kind) {
    case TAlohaMessageKind::FindServer:
        // computer_name is read here, but BuildFindServerMessage never writes it, so a message
        // from that builder decodes with an empty ComputerName.
        Message.ComputerName = FindField(Lines, u"computer_name").toString();
        Message.FromIPAddress = FindField(Lines, u"from_ip_address").toString();
        break;
    case TAlohaMessageKind::FindServerResponse:
    case TAlohaMessageKind::ServerAnnounce:
    case TAlohaMessageKind::ServerHello:
        Message.ServerName = FindField(Lines, u"server_name").toString();
        Message.ServerIPAddress = FindField(Lines, u"server_ip_address").toString();
        Message.ServerPort = FindPortField(Lines);
        break;
    // A goodbye carries no port, so it keeps the default.
    case TAlohaMessageKind::ServerGoodbye:
        Message.ServerName = FindField(Lines, u"server_name").toString();
        Message.ServerIPAddress = FindField(Lines, u"server_ip_address").toString();
        break;
    }
    return Message;
}

// Returns empty text for a kind the table does not list.
QString MessageKindText(TAlohaMessageKind Kind) {
    for (const auto& [Text, Each] : KindsInOrder)
        if (Each == Kind)
            return Text.toString();
    return {};
}

QString DropReason(QStringView Text, const QString& Application) {
    const TLines Lines = CutLines(Text);
    TDropCause Cause = TDropCause::None;
    // The classification itself is discarded; only the recorded cause matters here.
    Classify(Lines, Application, &Cause);
    const auto Quoted = [&Lines](QStringView Name) {
        const QStringView Value = FindField(Lines, Name);
        // "missing" marks an absent field, while a field present with an empty value prints as ''.
        return Value.isNull() ? QStringLiteral("missing")
                              : QLatin1Char('\'') + Value.toString() + QLatin1Char('\'');
    };
    switch (Cause) {
    case TDropCause::None:
        // A message that passes every test has no drop reason, so it ends at the empty return
        // below.
        break;
    case TDropCause::NotAloha:
        return QStringLiteral("not an aloha message (protocol %1)").arg(Quoted(u"protocol"));
    case TDropCause::OtherApplication:
        return QStringLiteral("for another application (application %1, expected '%2')")
            .arg(Quoted(u"application"), Application);
    case TDropCause::UnknownType:
        return QStringLiteral("an unknown message type (message_type %1)")
            .arg(Quoted(u"message_type"));
    }
    return {};
}
