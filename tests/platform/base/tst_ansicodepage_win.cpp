// The ANSI code page of Windows: the system's own, and its conversions as the
// system makes them (tst_ansicodepage_unix.cpp checks the Unix stand-in table).
#include "platform/base/AnsiCodePage.h"

#include <QTest>

#include <windows.h>

class TestAnsiCodePage : public QObject {
    Q_OBJECT

private slots:
    void codePageIsTheSystems();
    void codePageRoundTrip_data();
    void codePageRoundTrip();
    void missingCharactersAsTheSystemConvertsThem();
};

void TestAnsiCodePage::codePageIsTheSystems() {
    // wine's default, and that of the Western European Windows this tool talks to.
    if (qEnvironmentVariableIsSet("WINEPREFIX"))
        QCOMPARE(GetACP(), 1252u);
    QCOMPARE(AnsiEncode(u"protocol=aloha\r\n"), QByteArray("protocol=aloha\r\n"));
}

void TestAnsiCodePage::codePageRoundTrip_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("plain ASCII") << QStringLiteral("QUILLORY-SRV") << QByteArray("QUILLORY-SRV");
    QTest::newRow("empty") << QString() << QByteArray();
    QTest::newRow("NUL inside") << QStringLiteral("a\u0000b") << QByteArray("a\0b", 3);
    if (GetACP() == 1252) {
        QTest::newRow("Latin-1 letters") << QStringLiteral("Caf\u00e9 M\u00fcller")
                                         << QByteArray("Caf\xe9 M\xfcller");
        QTest::newRow("euro sign and quotes") << QStringLiteral("\u20ac \u201cX\u201d")
                                              << QByteArray("\x80 \x93X\x94");
    }
}

void TestAnsiCodePage::codePageRoundTrip() {
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(AnsiEncode(text), bytes);
    QCOMPARE(AnsiDecode(bytes), text);
}

// Characters outside the code page come out as the system writes them (a best fit
// or its default character), never as several bytes or not at all.
void TestAnsiCodePage::missingCharactersAsTheSystemConvertsThem() {
    if (GetACP() != 1252)
        QSKIP("the expected bytes are those of Windows-1252");
    const QByteArray Polish = AnsiEncode(u"\u0141\u00f3d\u017a");
    QCOMPARE(Polish.size(), 4);
    QCOMPARE(Polish.at(1), '\xf3');
    QVERIFY2(Polish.at(0) == 'L' || Polish.at(0) == '?', Polish.toHex().constData());
    const QByteArray Emoji = AnsiEncode(u"x\U0001F600y");
    QVERIFY2(Emoji.startsWith('x') && Emoji.endsWith('y') && !Emoji.contains('\0'),
             Emoji.toHex().constData());
    // Every byte that Windows-1252 defines comes back as itself.
    QByteArray All;
    for (int b = 1; b < 256; ++b)
        if (b != 0x81 && b != 0x8d && b != 0x8f && b != 0x90 && b != 0x9d)
            All.append(char(b));
    QCOMPARE(AnsiEncode(AnsiDecode(All)), All);
}

QTEST_GUILESS_MAIN(TestAnsiCodePage)
#include "tst_ansicodepage_win.moc"
