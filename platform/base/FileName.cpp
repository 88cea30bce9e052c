#include "platform/base/FileName.h"

#include <algorithm>

namespace {

constexpr char16_t EscapeBase = 0xDC00; // + a byte from 0x80 to 0xFF

// Length of the well-formed UTF-8 sequence at In (the rules of RFC 3629: no
// overlong forms, no surrogates, nothing above U+10FFFF), 0 when there is none.
int SequenceLength(const unsigned char* In, qsizetype Left, char32_t& Code) {
    const unsigned char B0 = In[0];
    int Length;
    char32_t Min;
    if (B0 < 0x80) {
        Code = B0;
        return 1;
    }
    if (B0 >= 0xC2 && B0 <= 0xDF) {
        Length = 2;
        Code = B0 & 0x1F;
        Min = 0x80;
    } else if (B0 >= 0xE0 && B0 <= 0xEF) {
        Length = 3;
        Code = B0 & 0x0F;
        Min = 0x800;
    } else if (B0 >= 0xF0 && B0 <= 0xF4) {
        Length = 4;
        Code = B0 & 0x07;
        Min = 0x10000;
    } else {
        return 0;
    }
    if (Left < Length)
        return 0;
    for (int i = 1; i < Length; ++i) {
        if ((In[i] & 0xC0) != 0x80)
            return 0;
        Code = (Code << 6) | (In[i] & 0x3F);
    }
    if (Code < Min || Code > 0x10FFFF || (Code >= 0xD800 && Code <= 0xDFFF))
        return 0;
    return Length;
}

} // namespace

QString DecodeFileName(QByteArrayView Bytes) {
    const auto* In = reinterpret_cast<const unsigned char*>(Bytes.data());
    const qsizetype Size = Bytes.size();
    QString Name;
    Name.reserve(Size);
    for (qsizetype i = 0; i < Size;) {
        char32_t Code = 0;
        const int Length = SequenceLength(In + i, Size - i, Code);
        if (Length == 0) {
            Name += QChar(char16_t(EscapeBase + In[i]));
            ++i;
            continue;
        }
        if (Code >= 0x10000) {
            Name += QChar(QChar::highSurrogate(Code));
            Name += QChar(QChar::lowSurrogate(Code));
        } else {
            Name += QChar(char16_t(Code));
        }
        i += Length;
    }
    return Name;
}

QByteArray EncodeFileName(QStringView Name) {
    // Every log entry names its file again: the common case is plain UTF-8.
    if (std::none_of(Name.begin(), Name.end(), [](QChar c) { return c.isSurrogate(); }))
        return Name.toUtf8();
    QByteArray Bytes;
    Bytes.reserve(Name.size());
    const qsizetype Size = Name.size();
    for (qsizetype i = 0; i < Size; ++i) {
        const char16_t c = Name[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < Size && Name[i + 1].isLowSurrogate()) {
            Bytes += QStringView(Name.data() + i, 2).toUtf8();
            ++i;
        } else if (c >= EscapeBase + 0x80 && c <= EscapeBase + 0xFF) {
            Bytes += char(c - EscapeBase);
        } else if (QChar::isSurrogate(c)) {
            Bytes += '?'; // no byte of a system name decodes to this one
        } else {
            Bytes += QStringView(Name.data() + i, 1).toUtf8();
        }
    }
    return Bytes;
}
