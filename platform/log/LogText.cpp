/*
 * Turns raw values into the text of one log entry: tag stripping, making outside values harmless
 * to a terminal, and the system line, memory figure and time stamp. None of it keeps state. The
 * logger reads TimeSeparatorOf once from the locale's long time format and passes its result to
 * TimeStampText for every entry.
 */
#include "platform/log/LogText.h"

#include "platform/base/AnsiCodePage.h"

#include <QStringList>
#include <array>

QString StripHTML(QStringView Text) {
    if (!Text.contains(QLatin1Char('<')))
        return Text.toString();
    QString S = Text.toString();
    // Line-break tags become a blank first, because the pass below would drop them and join the
    // words around them.
    for (const auto Tag : {QLatin1String("<BR>"), QLatin1String("<HR>"), QLatin1String("<BR/>")})
        S.replace(Tag, QLatin1String(" "), Qt::CaseInsensitive);

    QString Result;
    Result.reserve(S.size());
    qsizetype From = 0;
    while (From < S.size()) {
        const qsizetype Open = S.indexOf(QLatin1Char('<'), From);
        // Close is searched only after an Open, so a stray ">" stays: "a<b>c>d" gives "ac>d".
        const qsizetype Close = Open < 0 ? -1 : S.indexOf(QLatin1Char('>'), Open + 1);
        // If no "<" is left, or no ">" follows it, the rest is kept with the "<" included, so
        // "a<b" stays "a<b".
        if (Close < 0) {
            Result.append(QStringView(S).mid(From));
            break;
        }
        Result.append(QStringView(S).mid(From, Open - From));
        From = Close + 1;
    }
    return Result;
}

namespace {

// C0, DEL and C1 count as control bytes by value, and U+00A0-U+00FF pass. Higher characters count
// only when the ANSI code page encodes them as one byte in 0x80-0x9F.
bool WritesControlByte(char16_t c) {
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F))
        return true;
    if (c <= 0xFF)
        return false;
    const QByteArray Bytes = AnsiEncode(QStringView(&c, 1));
    return Bytes.size() == 1 && static_cast<unsigned char>(Bytes[0]) >= 0x80 &&
           static_cast<unsigned char>(Bytes[0]) <= 0x9F;
}

} // namespace

QString UntrustedLogValue(QStringView Text, qsizetype Most) {
    qsizetype Kept = Text.size();
    bool Cut = false;
    // Most 4 and "abcdef" give "abcd...". Had the fourth unit been a high surrogate, only three
    // would be kept.
    if (Kept > Most) {
        Kept = Most;
        // Never half a surrogate pair.
        if (Kept > 0 && Text[Kept - 1].isHighSurrogate())
            --Kept;
        Cut = true;
    }
    QString Result = Text.left(Kept).toString();
    for (QChar& c : Result)
        if (WritesControlByte(c.unicode()))
            c = u'?';
    if (Cut)
        Result += QStringLiteral("...");
    return Result;
}

QString SystemInformationText(const TSystemVersion& Version) {
    const QString Edition = Version.SixtyFourBit ? QStringLiteral("64-bit Edition")
                                                 : QStringLiteral("32-bit Edition");
    const QString Numbers = QStringLiteral("(Version %1.%2, Build %3, %4)")
                                .arg(Version.Major)
                                .arg(Version.Minor)
                                .arg(Version.Build)
                                .arg(Edition);
    // Joined, not substituted, so a "%1" in the product name stays literal.
    if (Version.ServicePack > 0)
        return Version.ProductName + QStringLiteral(" Service Pack ") +
               QString::number(Version.ServicePack) + u' ' + Numbers;
    return Version.ProductName + u' ' + Numbers;
}

QString MemoryUsageText(quint64 Bytes, const QString& DecimalPoint) {
    static constexpr std::array<const char*, 4> Units = {" KB", " MB", " GB", " TB"};
    const QString Prefix = QStringLiteral("Memory usage: ");
    if (Bytes < 1024)
        return Prefix + QString::number(Bytes) + QStringLiteral(" Bytes");
    double Scaled = static_cast<double>(Bytes);
    std::size_t Divisions = 0;
    // For 1,572,864 bytes, two divisions leave 1.5, so the text is "1.50 MB". Divisions is at
    // least 1 here. The loop stops at TB, so amounts of 1024 TB and more stay in TB.
    while (Scaled >= 1024 && Divisions < Units.size()) {
        Scaled /= 1024;
        ++Divisions;
    }
    QString Number = QString::number(Scaled, 'f', 2);
    // QString::number always writes "." whatever the locale, so the caller's decimal point
    // replaces it.
    Number.replace(QLatin1Char('.'), DecimalPoint);
    return Prefix + Number + QLatin1String(Units[Divisions - 1]);
}

// Only the first unquoted hour field counts: "'h' HH.mm" skips the quoted h and returns ".".
QChar TimeSeparatorOf(QStringView TimeFormat) {
    const QChar Default = u':';
    bool Quoted = false;
    for (qsizetype i = 0; i < TimeFormat.size(); ++i) {
        const QChar C = TimeFormat[i];
        if (C == u'\'') {
            Quoted = !Quoted;
            continue;
        }
        if (Quoted || (C != u'h' && C != u'H'))
            continue;
        while (i < TimeFormat.size() && (TimeFormat[i] == u'h' || TimeFormat[i] == u'H'))
            ++i;
        if (i == TimeFormat.size())
            return Default;
        const QChar Next = TimeFormat[i];
        if (Next.isLetterOrNumber() || Next.isSpace() || Next == u'\'')
            return Default;
        return Next;
    }
    return Default;
}

QString TimeStampText(const TLocalDateTime& At, QChar TimeSeparator) {
    int Year = 0, Month = 0, Day = 0;
    At.Date.getDate(&Year, &Month, &Day);
    // Years outside 0-9999 or an invalid time don't fit the fixed 19-character layout, so Qt
    // formats them instead.
    if (Year < 0 || Year > 9999 || !At.Time.isValid())
        return At.Date.toString(QStringLiteral("yyyy-MM-dd")) + u' ' +
               At.Time.toString(QStringLiteral("HH")) + TimeSeparator +
               At.Time.toString(QStringLiteral("mm")) + TimeSeparator +
               At.Time.toString(QStringLiteral("ss"));
    // Written digit by digit: this runs once for every entry of every log.
    QString Text(19, Qt::Uninitialized);
    QChar* Out = Text.data();
    // Writes Value right to left in exactly Digits places, zero-padded (7 in 2 gives "07"), then
    // moves Out past them.
    const auto Put = [&Out](int Value, int Digits) {
        for (int i = Digits - 1; i >= 0; --i, Value /= 10)
            Out[i] = QLatin1Char(static_cast<char>('0' + Value % 10));
        Out += Digits;
    };
    const auto Sep = [&Out](QChar C) { *Out++ = C; };
    Put(Year, 4);
    Sep(u'-');
    Put(Month, 2);
    Sep(u'-');
    Put(Day, 2);
    Sep(u' ');
    Put(At.Time.hour(), 2);
    Sep(TimeSeparator);
    Put(At.Time.minute(), 2);
    Sep(TimeSeparator);
    Put(At.Time.second(), 2);
    return Text;
}
