/*
 * Converts between dotted text, four-octet records and a 32-bit value that holds the first octet
 * in its top byte. Parsing splits on dots, reads each part as a decimal number and raises
 * EConvertError for a bad part or for a part count other than four.
 */
#include "IPv4Address.h"

#include "platform/base/Errors.h"
#include "platform/base/IntegerText.h"

namespace {

// Decimal only: the callers pass adapter addresses, never hexadecimal text.
qint32 PartToInteger(const QString& Part) {
    if (const std::optional<qint32> Value = TextToInteger(Part, false))
        return *Value;
    throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(Part));
}

} // namespace

TIPv4Address StrToIPv4Address(const QString& Text) {
    // Empty text reads as 0.0.0.0.
    const QString Work = Text.isEmpty() ? QStringLiteral("0.0.0.0") : Text;
    TIPv4Address Address;
    qsizetype Start = 0;
    int k = 0;
    for (;;) {
        const qsizetype Point = Work.indexOf(u'.', Start);
        // Checked before a fifth part is stored, so for "1.2.3.4.5" the loop raises once the fifth
        // part is reached and never writes past Octets[3].
        if (k == 4)
            throw EConvertError(
                QStringLiteral("'%1' is not a valid IPv4 address: it has more than four parts")
                    .arg(Text));
        const QString Part = Work.mid(Start, Point < 0 ? -1 : Point - Start);
        // Values outside 0..255 keep their low 8 bits, as the callers have always seen.
        Address.Octets[k++] = quint8(quint32(PartToInteger(Part)) & 0xFF);
        if (Point < 0)
            break;
        Start = Point + 1;
    }
    // For "1.2.3" k ends at 3, and the error says it has 3 of four parts.
    if (k < 4)
        throw EConvertError(
            QStringLiteral("'%1' is not a valid IPv4 address: it has %2 of four parts")
                .arg(Text, QString::number(k)));
    return Address;
}

QString IPv4AddressToStr(TIPv4Address Address) {
    return QStringLiteral("%1.%2.%3.%4")
        .arg(uint(Address.Octets[0]))
        .arg(uint(Address.Octets[1]))
        .arg(uint(Address.Octets[2]))
        .arg(uint(Address.Octets[3]));
}

quint32 IPv4AddressToValue(TIPv4Address Address) {
    return quint32(Address.Octets[0]) << 24 | quint32(Address.Octets[1]) << 16 |
           quint32(Address.Octets[2]) << 8 | quint32(Address.Octets[3]);
}

TIPv4Address ValueToIPv4Address(quint32 Value) {
    TIPv4Address Address;
    Address.Octets = {quint8(Value >> 24), quint8(Value >> 16), quint8(Value >> 8), quint8(Value)};
    return Address;
}
