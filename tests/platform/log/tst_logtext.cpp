// The rules of a log line on plain values: stripping, values from outside, and the
// entry texts of memory use and of the system.

#include "platform/log/LogText.h"

#include <QTest>

// Tests the pure text rules with plain values: tag stripping, cutting and masking untrusted
// values, memory figures and the system line.
class TestLogText : public QObject {
    Q_OBJECT

private slots:
    void stripHTML_data();
    void stripHTML();
    void untrustedLogValue_data();
    void untrustedLogValue();
    void memoryUsageText_data();
    void memoryUsageText();
    void systemInformationText_data();
    void systemInformationText();
};

void TestLogText::stripHTML_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("stripped");

    QTest::newRow("text without tags stays") << "plain; text"
                                             << "plain; text";
    QTest::newRow("empty text stays empty") << ""
                                            << "";
    QTest::newRow("a bold pair goes, its content stays") << "<b>ok</b>"
                                                         << "ok";
    QTest::newRow("a line-break tag becomes a blank") << "one<BR>two"
                                                      << "one two";
    QTest::newRow("line-break tags in any case") << "a<br>b<Br/>c<bR/>d"
                                                 << "a b c d";
    QTest::newRow("a rule tag becomes a blank") << "a<hr>b<HR>c"
                                                << "a b c";
    // Each break becomes a blank of its own, and the blanks are not merged.
    QTest::newRow("two adjacent breaks, two blanks") << "a<BR><BR>b"
                                                     << "a  b";
    // Only the exact break forms are turned into a blank; with a space inside, the whole tag is
    // dropped like any other.
    QTest::newRow("break tag with a blank inside is an ordinary tag") << "a<BR />b"
                                                                      << "ab";
    QTest::newRow("a < without > keeps the rest") << "ab <c d"
                                                  << "ab <c d";
    // The "<" near the end has no ">" after it, so it and everything after it stays, and the text
    // before it is not repeated.
    QTest::newRow("text before an open < is kept once") << "x<b>y</b> 1 < 2"
                                                        << "xy 1 < 2";
    QTest::newRow("a stray > before tags stays") << "a > b <i>c</i>"
                                                 << "a > b c";
    // The tag runs from the first "<" to the first ">", so "<a<b>" goes and "c>" is left.
    QTest::newRow("a tag ends at the first >") << "<a<b>c>"
                                               << "c>";
    QTest::newRow("an empty tag goes") << "a<>b"
                                       << "ab";
    // Entities stay as written: "&lt;b&gt;" is not turned into a tag.
    QTest::newRow("entities are not decoded") << "&amp;&lt;b&gt;"
                                              << "&amp;&lt;b&gt;";
}

void TestLogText::stripHTML() {
    QFETCH(QString, text);
    QFETCH(QString, stripped);
    QCOMPARE(StripHTML(text), stripped);
}

// A name off the network in a log entry, under either rule a system may choose.
void TestLogText::untrustedLogValue_data() {
    QTest::addColumn<QString>("Value");
    QTest::addColumn<TLogControls>("Controls");
    QTest::addColumn<QString>("Logged");

    constexpr auto Decoded = TLogControls::DecodedControls;
    constexpr auto HighBytes = TLogControls::HighBytes;
    // 256 is exactly the limit that untrustedLogValue passes, so this value is the longest one
    // kept whole.
    const QString A256(256, u'a');
    const QString Ellipsis = QStringLiteral("...");
    QTest::newRow("a computer name stays whole") << "PC-07" << HighBytes << "PC-07";
    QTest::newRow("256 characters stay whole") << A256 << HighBytes << A256;
    // At 257 characters the first 256 are kept, and "..." shows where the cut was made.
    QTest::newRow("257 characters are cut, and the cut shows")
        << A256 + "b" << HighBytes << A256 + Ellipsis;
    QTest::newRow("60 KB are cut")
        << QString(60000, u'x') << Decoded << QString(256, u'x') + Ellipsis;
    // 255 letters and an emoji of two UTF-16 units make 257 units; keeping 256 would split the
    // surrogate pair, so the whole emoji goes with the tail.
    QTest::newRow("the cut never halves a character beyond the plane")
        << QString(255, u'a') + QStringLiteral(u"\U0001F600") + "zz" << HighBytes
        << QString(255, u'a') + Ellipsis;
    // Every control row runs under both rules, and its name is prefixed with the rule.
    for (const auto& [Rule, Controls] :
         {std::pair{"decoded", Decoded}, std::pair{"high bytes", HighBytes}}) {
        // The lambda returns the new row's QTestData, so that the row's columns can be streamed
        // onto it.
        const auto Row = [Rule](const char* Name) -> QTestData& {
            return QTest::addRow("%s: %s", Rule, Name);
        };
        // ESC and BEL each become "?", and the printable characters between them stay.
        Row("OSC title") << "pc\x1b]0;owned\x07" << Controls << "pc?]0;owned?";
        Row("screen clear") << "\x1b[2J\x1b[H" << Controls << "?[2J?[H";
        Row("OSC 52 clipboard") << "\x1b]52;c;cm0gLXJm\x1b\\" << Controls << "?]52;c;cm0gLXJm?\\";
        // Tab is masked as well, just like bell, backspace and DEL.
        Row("tab, bell, backspace, DEL") << "a\tb\ac\bd\x7f" << Controls << "a?b?c?d?";
        // The C1 codes U+009B, U+009D and U+0081 each become "?" under both rules.
        Row("C1 CSI and OSC, and what 1252 leaves undefined")
            << QStringLiteral(u"a\u009b2Jb\u009d0;x\u0081") << Controls << "a?2Jb?0;x?";
        // Latin-1 letters, the inverted marks, y with diaeresis and the no-break space are not
        // controls, so they stay.
        Row("Latin-1 letters and signs stay")
            << QStringLiteral(u"Caf\u00e9 J\u00f6rg \u00a1\u00bf \u00ff\u00a0") << Controls
            << QStringLiteral(u"Caf\u00e9 J\u00f6rg \u00a1\u00bf \u00ff\u00a0");
        // Markup is left untouched here, because stripping is StripHTML's job.
        Row("markup stays for the log's own rule") << "<b>pc</b>" << Controls << "<b>pc</b>";
    }
    // The euro sign, the typographic quotes and the single angle quote sit at
    // 0x80, 0x93, 0x94 and 0x9B in 1250, 1251 and 1252 alike.
    const QString Signs = QStringLiteral(u"\u20ac \u201cq\u201d \u203a");
    // Under HighBytes every one of these signs becomes "?", although the blanks and the letter q
    // stay.
    QTest::newRow("high bytes: the code page's printable 0x80-0x9F, C1 to 8-bit terminals")
        << Signs << HighBytes << "? ?q? ?";
    QTest::newRow("decoded: the euro sign and the typographic quotes stay")
        << Signs << Decoded << Signs;
    // Under Decoded, the Central European and Cyrillic letters stay as they are.
    const QString Letters = QStringLiteral(u"\u0160\u017d\u015b \u0402\u0409");
    QTest::newRow("decoded: the letters of 1250 and 1251 at 0x80-0x9F stay")
        << Letters << Decoded << Letters;
}

void TestLogText::untrustedLogValue() {
    QFETCH(QString, Value);
    QFETCH(TLogControls, Controls);
    QFETCH(QString, Logged);
    QCOMPARE(UntrustedLogValue(Value, 256, Controls), Logged);
}

void TestLogText::memoryUsageText_data() {
    QTest::addColumn<quint64>("bytes");
    QTest::addColumn<QString>("decimalPoint");
    QTest::addColumn<QString>("text");

    // The units step by 1024, not by 1000.
    const quint64 K = 1024;
    QTest::newRow("nothing") << quint64(0) << "."
                             << "Memory usage: 0 Bytes";
    QTest::newRow("1023 stays in bytes") << quint64(1023) << "."
                                         << "Memory usage: 1023 Bytes";
    // Every figure from KB upward shows two decimals.
    QTest::newRow("1024 is one KB") << K << "."
                                    << "Memory usage: 1.00 KB";
    QTest::newRow("1536 is 1.50 KB") << quint64(1536) << "."
                                     << "Memory usage: 1.50 KB";
    // 1048575 bytes are 1023.999 KB, which is still below a MB and rounds to 1024.00.
    QTest::newRow("just under a MB") << K * K - 1 << "."
                                     << "Memory usage: 1024.00 KB";
    QTest::newRow("a MB and a half") << K * K * 3 / 2 << "."
                                     << "Memory usage: 1.50 MB";
    // 4294967295 bytes are just under 4 GB, and with two decimals that rounds to 4.00.
    QTest::newRow("largest 32-bit count") << quint64(0xFFFFFFFF) << "."
                                          << "Memory usage: 4.00 GB";
    QTest::newRow("a TB") << K * K * K * K << "."
                          << "Memory usage: 1.00 TB";
    // With no larger unit, 1024 TB is shown as 1024.00 TB.
    QTest::newRow("TB is the last unit") << K * K * K * K * K << "."
                                         << "Memory usage: 1024.00 TB";
    // The separator comes from the caller, not from the process's locale.
    QTest::newRow("the host's decimal separator") << quint64(1536) << ","
                                                  << "Memory usage: 1,50 KB";
}

void TestLogText::memoryUsageText() {
    QFETCH(quint64, bytes);
    QFETCH(QString, decimalPoint);
    QFETCH(QString, text);
    QCOMPARE(MemoryUsageText(bytes, decimalPoint), text);
}

void TestLogText::systemInformationText_data() {
    QTest::addColumn<QString>("product");
    QTest::addColumn<QString>("kernel");
    QTest::addColumn<QString>("architecture");
    QTest::addColumn<QString>("text");

    // From "6.1.0-18-amd64", the first two numbers give Version 6.1, the third gives Build 0, and
    // the suffix after the dash is ignored.
    QTest::newRow("distribution kernel on x86_64")
        << "Debian GNU/Linux 12 (bookworm)"
        << "6.1.0-18-amd64"
        << "x86_64"
        << "Debian GNU/Linux 12 (bookworm) (Version 6.1, Build 0, 64-bit Edition)";
    QTest::newRow("third number is the build")
        << "Ubuntu 22.04"
        << "5.15.167.4-microsoft-standard-WSL2"
        << "x86_64"
        << "Ubuntu 22.04 (Version 5.15, Build 167, 64-bit Edition)";
    // "6.8-rc3" has no third number, so the build is 0; the "3" after "rc" does not count.
    QTest::newRow("two-part release has build 0")
        << "Arch Linux"
        << "6.8-rc3"
        << "x86_64"
        << "Arch Linux (Version 6.8, Build 0, 64-bit Edition)";
    // Only x86_64 gives the 64-bit edition, so even a 64-bit arm64 is listed as 32-bit.
    QTest::newRow("anything but x86_64 is the 32-bit edition")
        << "Debian"
        << "6.1.0"
        << "arm64"
        << "Debian (Version 6.1, Build 0, 32-bit Edition)";
    QTest::newRow("i386 is the 32-bit edition") << "Debian"
                                                << "4.19.0"
                                                << "i386"
                                                << "Debian (Version 4.19, Build 0, 32-bit Edition)";
    // The product name is not used as a format string, so its markers are never filled in.
    QTest::newRow("a place marker in the name stays literal")
        << "Odd %1 %2"
        << "6.1.2"
        << "x86_64"
        << "Odd %1 %2 (Version 6.1, Build 2, 64-bit Edition)";
    // An empty kernel release gives zero for the version and zero for the build, while the edition
    // still comes from the architecture.
    QTest::newRow("unreadable release gives zeros")
        << "Unknown"
        << ""
        << "x86_64"
        << "Unknown (Version 0.0, Build 0, 64-bit Edition)";
}

void TestLogText::systemInformationText() {
    QFETCH(QString, product);
    QFETCH(QString, kernel);
    QFETCH(QString, architecture);
    QFETCH(QString, text);
    // The three raw strings go through SystemVersionOf first, and the text is then built from its
    // result.
    QCOMPARE(SystemInformationText(SystemVersionOf(product, kernel, architecture)), text);
}

QTEST_APPLESS_MAIN(TestLogText)
#include "tst_logtext.moc"
