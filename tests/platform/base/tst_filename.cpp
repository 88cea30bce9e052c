// File names as bytes: whatever the system hands over goes back to it unchanged.

#include "platform/base/FileName.h"

#include <QTest>

class TestFileName : public QObject {
    Q_OBJECT

private slots:
    void fileNamesGoBackAsTheyCame_data();
    void fileNamesGoBackAsTheyCame();
};

// Utf8 marks names that are valid UTF-8; the rest hold bytes that UTF-8 decoding would reject.
void TestFileName::fileNamesGoBackAsTheyCame_data() {
    QTest::addColumn<QByteArray>("Bytes");
    QTest::addColumn<bool>("Utf8");

    QTest::newRow("plain ASCII") << QByteArray("/home/joerg/.local/state") << true;
    QTest::newRow("UTF-8 letters") << QByteArray("/home/j\xc3\xb6rg") << true;
    QTest::newRow("beyond the basic plane") << QByteArray("/srv/\xf0\x9f\x98\x80") << true;
    QTest::newRow("a Latin-1 byte") << QByteArray("/home/j\xe9rg") << false;
    QTest::newRow("a lone continuation byte") << QByteArray("/a\x80z") << false;
    // C0 AF is an overlong form of "/", invalid as UTF-8, so it must not be decoded as a slash.
    QTest::newRow("an overlong slash") << QByteArray("/a\xc0\xafz") << false;
    // ED B3 A9 encodes a UTF-16 surrogate, which UTF-8 does not allow.
    QTest::newRow("an encoded surrogate") << QByteArray("/a\xed\xb3\xa9z") << false;
    QTest::newRow("a sequence cut at the end") << QByteArray("/a\xe2\x82") << false;
    QTest::newRow("bytes 0xFE and 0xFF") << QByteArray("/\xfe\xff") << false;
}

void TestFileName::fileNamesGoBackAsTheyCame() {
    QFETCH(QByteArray, Bytes);
    QFETCH(bool, Utf8);
    const QString Name = DecodeFileName(Bytes);
    // Whatever the decoded name holds, encoding it must give back the exact original bytes.
    QCOMPARE(EncodeFileName(Name), Bytes);
    // Valid UTF-8 decodes exactly as Qt's own UTF-8 decoder does; for other bytes no U+FFFD may
    // appear, since it would not encode back to the byte it replaced.
    if (Utf8)
        QCOMPARE(Name, QString::fromUtf8(Bytes));
    else
        QVERIFY(!Name.contains(QChar::ReplacementCharacter));
}

QTEST_APPLESS_MAIN(TestFileName)
#include "tst_filename.moc"
