/*
 * Builds the aloha tool's JSON text by hand. JsonString quotes and escapes one string, and the two
 * object builders put fixed member names and numbers around such strings. AlohaMessageJson chooses
 * members by kind: a find request carries the computer name and sender address. The other kinds
 * carry the server name and address, plus a port except on a goodbye. Every text value goes
 * through JsonString.
 */
#include "JsonText.h"

#include "AlohaMessages.h"

namespace {

// Characters JSON writes with a short escape of their own.
QStringView ShortEscape(char16_t u) {
    switch (u) {
    case u'"':
        return u"\\\"";
    case u'\\':
        return u"\\\\";
    case u'\n':
        return u"\\n";
    case u'\r':
        return u"\\r";
    case u'\t':
        return u"\\t";
    default:
        return {};
    }
}

} // namespace

QString JsonString(QStringView Text) {
    QString Json = QStringLiteral("\"");
    for (const QChar c : Text) {
        const char16_t u = c.unicode();
        if (const QStringView Escape = ShortEscape(u); !Escape.isEmpty())
            Json += Escape;
        // Control characters (C1 ones included, which some terminals act on)
        // and lone surrogates never reach the output raw.
        else if (u < 0x20 || (u >= 0x7F && u <= 0x9F) || c.isSurrogate() || u == 0x2028 ||
                 u == 0x2029)
            Json += QStringLiteral("\\u%1").arg(unsigned(u), 4, 16, QLatin1Char('0'));
        else
            Json += c;
    }
    Json += u'"';
    return Json;
}

namespace {

// Starts with a comma, so Json must already hold the opening brace and at least one member.
void AppendTextMember(QString& Json, QStringView Name, QStringView Value) {
    Json += u',';
    Json += JsonString(Name);
    Json += u':';
    Json += JsonString(Value);
}

} // namespace

QString AlohaMessageJson(const TAlohaMessage& Message) {
    QString Json = QStringLiteral("{\"kind\":");
    Json += JsonString(MessageKindText(Message.Kind));
    if (Message.Kind == TAlohaMessageKind::FindServer) {
        AppendTextMember(Json, u"computer_name", Message.ComputerName);
        AppendTextMember(Json, u"from_ip_address", Message.FromIPAddress);
    } else {
        AppendTextMember(Json, u"server_name", Message.ServerName);
        AppendTextMember(Json, u"server_ip_address", Message.ServerIPAddress);
        // A goodbye carries no port.
        if (Message.Kind != TAlohaMessageKind::ServerGoodbye)
            Json += QStringLiteral(",\"server_port\":%1").arg(Message.ServerPort);
    }
    Json += u'}';
    return Json;
}

QString ServerJson(const QString& Name, const QString& Address, qint32 Port, QStringView Kind) {
    return QStringLiteral("{\"server_name\":") + JsonString(Name) +
           QStringLiteral(",\"server_ip_address\":") + JsonString(Address) +
           QStringLiteral(",\"server_port\":%1,\"kind\":").arg(Port) + JsonString(Kind) + u'}';
}
