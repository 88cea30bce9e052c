// The Windows side of the host queries and of logging, against the system itself.

#include "HostInfo.h"
#include "MyActivityLog.h"
#include "platform/base/AnsiCodePage.h"
#include "platform/host/ShellFolder.h"
#include "platform/host/SystemInfo.h"
#include "platform/log/LogText.h"

#include <QDir>
#include <QRegularExpression>
#include <QTest>

#include <memory>
#include <vector>

#include <windows.h>

namespace {

QString UnixPathToWindows(const char* Path) {
    return QStringLiteral("Z:") + QString::fromUtf8(Path).replace(u'/', u'\\');
}

} // namespace

class TestWindowsHost : public QObject {
    Q_OBJECT

private slots:
    void commonDocumentsFolder();
    void logFolderLiesBelowIt();
    void codePageIsTheSystems();
    void codePageRoundTrip_data();
    void codePageRoundTrip();
    void missingCharactersAsTheSystemConvertsThem();
    void versionFromTheResource_data();
    void versionFromTheResource();
    void systemInformationNamesTheSystem();
    void heapInUseFollowsAllocations();
};

// The shell's all-users documents folder, as reported; the one a wine prefix has.
void TestWindowsHost::commonDocumentsFolder() {
    const QString Folder = GetCommonDocumentsFolder();
    QVERIFY2(!Folder.isEmpty(), "the shell reported no common documents folder");
    QVERIFY2(QDir(Folder).isAbsolute() && !Folder.contains(u'/'), qPrintable(Folder));
    QCOMPARE(Folder, GetSpecialFolder(CSIDL_COMMON_DOCUMENTS));
    if (qEnvironmentVariableIsSet("WINEPREFIX"))
        QCOMPARE(Folder, QStringLiteral("C:\\users\\Public\\Documents"));
    // An unknown folder number gives empty text, not an error.
    QCOMPARE(GetSpecialFolder(0x7fff), QString());
}

void TestWindowsHost::logFolderLiesBelowIt() {
    const TActivityLog Log(QStringLiteral("WorkstationLogs"), QStringLiteral("Aloha"));
    QCOMPARE(Log.LogFolder(), GetCommonDocumentsFolder() +
                                  QStringLiteral("\\Ternwick Software\\Quillory 5\\WorkstationLogs"));
    QVERIFY(QFileInfo(Log.LogFolder()).isDir());
}

void TestWindowsHost::codePageIsTheSystems() {
    // wine's default, and that of the Western European Windows this tool talks to.
    if (qEnvironmentVariableIsSet("WINEPREFIX"))
        QCOMPARE(GetACP(), 1252u);
    QCOMPARE(AnsiEncode(u"protocol=aloha\r\n"), QByteArray("protocol=aloha\r\n"));
}

void TestWindowsHost::codePageRoundTrip_data() {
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

void TestWindowsHost::codePageRoundTrip() {
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(AnsiEncode(text), bytes);
    QCOMPARE(AnsiDecode(bytes), text);
}

// Characters outside the code page come out as the system writes them (a best fit
// or its default character), never as several bytes or not at all.
void TestWindowsHost::missingCharactersAsTheSystemConvertsThem() {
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

void TestWindowsHost::versionFromTheResource_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("version");
    QTest::newRow("the running program") << QString() << QStringLiteral("5.2.0");
    QTest::newRow("lanfinder.exe") << UnixPathToWindows(LANFINDER_EXE) << QStringLiteral("5.2.0");
    QTest::newRow("a file without a resource")
        << UnixPathToWindows(LANFINDER_SOURCE_FILE) << QStringLiteral("0.0.0");
    QTest::newRow("a file that is not there")
        << QStringLiteral("C:\\nowhere\\nothing.exe") << QStringLiteral("0.0.0");
}

void TestWindowsHost::versionFromTheResource() {
    QFETCH(QString, file);
    QFETCH(QString, version);
    QCOMPARE(GetFileVersionText(file), version);
}

void TestWindowsHost::systemInformationNamesTheSystem() {
    const QString Text = SystemInformationText(CurrentSystemVersion());
    static const QRegularExpression Form(QStringLiteral(
        R"(^\S.* \(Version \d+\.\d+, Build \d+, 64-bit Edition\)$)"));
    QVERIFY2(Form.match(Text).hasMatch(), qPrintable(Text));
    QVERIFY2(Text.startsWith(u"Windows") || Text.startsWith(u"Microsoft"), qPrintable(Text));
}

void TestWindowsHost::heapInUseFollowsAllocations() {
    const quint64 Before = HeapBytesInUse();
    QVERIFY(Before > 0);
    std::vector<std::unique_ptr<char[]>> Blocks;
    for (int i = 0; i < 64; ++i) {
        Blocks.push_back(std::make_unique<char[]>(64 * 1024));
        Blocks.back()[0] = char(i);
    }
    const quint64 During = HeapBytesInUse();
    QVERIFY2(During >= Before + 64 * 64 * 1024 - 64 * 1024,
             qPrintable(QStringLiteral("%1 -> %2").arg(Before).arg(During)));
    Blocks.clear();
    QVERIFY(HeapBytesInUse() < During);
}

QTEST_GUILESS_MAIN(TestWindowsHost)
#include "tst_windows_host.moc"
