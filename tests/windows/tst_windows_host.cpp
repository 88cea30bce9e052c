// The Windows side of the host queries and of logging, against the system itself;
// the code page is tested with its unit (tests/platform/base).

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
    void aLogValueKeepsWhatTheCodePagePrints();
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

// A name off the network, through the log's rule and back to the file's bytes:
// what Windows-1252 prints stays, "€" included; only what decodes to a control
// character (C0, DEL, and the five bytes 1252 leaves undefined) becomes "?".
void TestWindowsHost::aLogValueKeepsWhatTheCodePagePrints() {
    if (GetACP() != 1252)
        QSKIP("the expected bytes are those of Windows-1252");
    const QByteArray Name("Caf\xe9-\xdc \x80");
    QCOMPARE(AnsiEncode(UntrustedLogValue(AnsiDecode(Name))), Name);

    QByteArray Every;
    for (int b = 0; b < 256; ++b)
        Every += char(b);
    const QByteArray Written = AnsiEncode(UntrustedLogValue(AnsiDecode(Every)));
    QCOMPARE(Written.size(), 256);
    const QList<int> Undefined{0x81, 0x8D, 0x8F, 0x90, 0x9D};
    for (int b = 0; b < 256; ++b) {
        const bool Kept = b >= 0x20 && b != 0x7F && !Undefined.contains(b);
        QCOMPARE(static_cast<unsigned char>(Written[b]), Kept ? b : '?');
    }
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
