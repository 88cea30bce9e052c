#include "JsonText.h"

#include "AlohaMessages.h"

QString JsonString(QStringView Text) {
    QString Json = QStringLiteral("\"");
    for (const QChar c : Text) {
        const char16_t u = c.unicode();
        switch (u) {
        case u'"':
            Json += u"\\\"";
            break;
        case u'\\':
            Json += u"\\\\";
            break;
        case u'\n':
            Json += u"\\n";
            break;
        case u'\r':
            Json += u"\\r";
            break;
        case u'\t':
            Json += u"\\t";
            break;
        default:
            // Control characters (C1 ones included, which some terminals act on)
            // and lone surrogates never reach the output raw.
            if (u < 0x20 || (u >= 0x7F && u <= 0x9F) || c.isSurrogate() || u == 0x2028 ||
                u == 0x2029)
                Json += QStringLiteral("\\u%1").arg(unsigned(u), 4, 16, QLatin1Char('0'));
            else
                Json += c;
        }
    }
    Json += u'"';
    return Json;
}

namespace {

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
    switch (Message.Kind) {
    case TAlohaMessageKind::FindServer:
        AppendTextMember(Json, u"computer_name", Message.ComputerName);
        AppendTextMember(Json, u"from_ip_address", Message.FromIPAddress);
        break;
    case TAlohaMessageKind::FindServerResponse:
    case TAlohaMessageKind::ServerAnnounce:
    case TAlohaMessageKind::ServerHello:
        AppendTextMember(Json, u"server_name", Message.ServerName);
        AppendTextMember(Json, u"server_ip_address", Message.ServerIPAddress);
        Json += QStringLiteral(",\"server_port\":%1").arg(Message.ServerPort);
        break;
    case TAlohaMessageKind::ServerGoodbye:
        AppendTextMember(Json, u"server_name", Message.ServerName);
        AppendTextMember(Json, u"server_ip_address", Message.ServerIPAddress);
        break;
    }
    Json += u'}';
    return Json;
}

QString ServerJson(const QString& Name, const QString& Address, qint32 Port, QStringView Kind) {
    return QStringLiteral("{\"server_name\":") + JsonString(Name) +
           QStringLiteral(",\"server_ip_address\":") + JsonString(Address) +
           QStringLiteral(",\"server_port\":%1,\"kind\":").arg(Port) + JsonString(Kind) + u'}';
}
