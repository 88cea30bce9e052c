/*
 * Reads a 32-bit integer from text. It skips leading spaces, takes one sign and, when Hexadecimal
 * allows, a hexadecimal prefix, then adds up digits and rejects any other character, including
 * trailing blanks, and any value past the limit.
 */
#include "platform/base/IntegerText.h"

std::optional<qint32> TextToInteger(QStringView Text, bool Hexadecimal) {
    qsizetype i = 0;
    const qsizetype n = Text.size();
    while (i < n && Text[i] == u' ')
        ++i;
    bool Negative = false;
    if (i < n && (Text[i] == u'-' || Text[i] == u'+')) {
        Negative = Text[i] == u'-';
        ++i;
    }
    bool Hex = false;
    // A sign comes before the prefix, so "-$10" reads as -16 and "$-10" is unreadable.
    if (Hexadecimal && i < n && (Text[i] == u'$' || Text[i] == u'x' || Text[i] == u'X')) {
        Hex = true;
        ++i;
    } else if (Hexadecimal && i + 1 < n && Text[i] == u'0' &&
               (Text[i + 1] == u'x' || Text[i + 1] == u'X')) {
        Hex = true;
        i += 2;
    }
    // A sign or prefix with no digits after it, such as "-" or "0x", gives nothing.
    if (i == n)
        return std::nullopt;

    // Hexadecimal spells the 32 bits themselves, so it may reach $FFFFFFFF;
    // decimal must stay inside the signed range.
    const quint64 Limit = Hex ? 0xFFFFFFFFu : (Negative ? 0x80000000u : 0x7FFFFFFFu);
    const unsigned Base = Hex ? 16 : 10;
    quint64 Value = 0;
    for (; i < n; ++i) {
        const char16_t c = Text[i].unicode();
        unsigned Digit;
        if (c >= u'0' && c <= u'9')
            Digit = c - u'0';
        else if (Hex && c >= u'a' && c <= u'f')
            Digit = c - u'a' + 10;
        else if (Hex && c >= u'A' && c <= u'F')
            Digit = c - u'A' + 10;
        else
            return std::nullopt;
        Value = Value * Base + Digit;
        // Checked after every digit, so Value never exceeds Limit*16+15 and cannot overflow 64
        // bits.
        if (Value > Limit)
            return std::nullopt;
    }
    quint32 Bits = static_cast<quint32>(Value);
    // Example: "-2147483648" reaches Value 0x80000000, and 0u - 0x80000000 is 0x80000000 again,
    // which is the lowest qint32.
    if (Negative)
        Bits = 0u - Bits;
    return static_cast<qint32>(Bits); // two's complement: $FFFFFFFF is -1
}
