// The properties of the program files as Explorer and the loader read them: the
// version record, the manifest and the icon, read back from lanfinder.exe and
// aloha.exe with the system's own calls.

#include <QFileInfo>
#include <QTest>

#include <windows.h>

#include <algorithm>
#include <vector>

namespace {

// Every slash becomes a backslash behind "Z:", so "/b/x.exe" becomes "Z:\b\x.exe".
QString UnixPathToWindows(const char* Path) {
    return QStringLiteral("Z:") + QString::fromUtf8(Path).replace(u'/', u'\\');
}

// Any name other than "aloha.exe" maps to the lanfinder program.
QString ProgramFile(const QString& Name) {
    return Name == QLatin1String("aloha.exe") ? UnixPathToWindows(ALOHA_EXE)
                                              : UnixPathToWindows(LANFINDER_EXE);
}

// The whole version record of a file, or nothing.
QByteArray VersionRecord(const QString& File) {
    const std::wstring Name = File.toStdWString();
    DWORD Ignored = 0;
    // The size is 0 when the file has no version record or cannot be read; the second out value is
    // not used.
    const DWORD Size = GetFileVersionInfoSizeW(Name.c_str(), &Ignored);
    // With Size 0 the array is empty, and the check below returns an empty record in that case
    // too.
    QByteArray Record(int(Size), '\0');
    if (Size == 0 || !GetFileVersionInfoW(Name.c_str(), 0, Size, Record.data()))
        return {};
    return Record;
}

// Returns marker texts instead of failing, so a QCOMPARE in versionTexts shows which step went
// wrong.
QString VersionString(const QByteArray& Record, const QString& Key) {
    // The first translation the record lists, as Explorer takes it.
    struct TTranslation {
        WORD Language;
        WORD CodePage;
    };
    TTranslation* Translations = nullptr;
    UINT Length = 0;
    // Length is in bytes here; fewer than the four bytes of one pair means the record lists no
    // translation.
    if (!VerQueryValueW(Record.constData(), L"\\VarFileInfo\\Translation",
                        reinterpret_cast<void**>(&Translations), &Length) ||
        Length < sizeof(TTranslation))
        return QStringLiteral("<no translation>");
    // Each number is four lower-case hex digits, padded with zeros: language 0x0409 with code page
    // 0x04b0 gives "\StringFileInfo\040904b0\CompanyName".
    const QString Path = QStringLiteral("\\StringFileInfo\\%1%2\\%3")
                             .arg(Translations[0].Language, 4, 16, QLatin1Char('0'))
                             .arg(Translations[0].CodePage, 4, 16, QLatin1Char('0'))
                             .arg(Key);
    // Value points into Record, which stays alive until the copy into a QString below.
    wchar_t* Value = nullptr;
    if (!VerQueryValueW(Record.constData(), Path.toStdWString().c_str(),
                        reinterpret_cast<void**>(&Value), &Length))
        return QStringLiteral("<missing>");
    // Length counts the terminating NUL.
    return QString::fromWCharArray(Value, Length > 0 ? int(Length) - 1 : 0);
}

// A resource of the file, loaded as data without running any of its code.
QByteArray Resource(const QString& File, LPCWSTR Type, LPCWSTR Name) {
    const HMODULE Module = LoadLibraryExW(File.toStdWString().c_str(), nullptr,
                                          LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (!Module)
        return {};
    QByteArray Data;
    if (HRSRC Found = FindResourceW(Module, Name, Type))
        if (HGLOBAL Loaded = LoadResource(Module, Found))
            Data = QByteArray(static_cast<const char*>(LockResource(Loaded)),
                              int(SizeofResource(Module, Found)));
    // The module is freed only after Data holds its own copy of the bytes that LockResource
    // pointed to inside it.
    FreeLibrary(Module);
    return Data;
}

// Stores the first name it is given into the LPCWSTR that Out points to, and returns FALSE to stop
// after that one.
BOOL CALLBACK FirstName(HMODULE, LPCWSTR, LPWSTR Name, LONG_PTR Out) {
    *reinterpret_cast<LPCWSTR*>(Out) = Name;
    return FALSE;
}

// The sides of the images in the file's first icon group (0 stands for 256).
std::vector<int> IconSides(const QString& File) {
    const HMODULE Module = LoadLibraryExW(File.toStdWString().c_str(), nullptr,
                                          LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    std::vector<int> Sides;
    if (!Module)
        return Sides;
    LPCWSTR Group = nullptr;
    // The return value is not checked; Group stays null when the file has no icon group.
    EnumResourceNamesW(Module, RT_GROUP_ICON, FirstName, reinterpret_cast<LONG_PTR>(&Group));
    if (Group) {
        if (HRSRC Found = FindResourceW(Module, Group, RT_GROUP_ICON)) {
            const auto* Data = static_cast<const BYTE*>(LockResource(LoadResource(Module, Found)));
            // GRPICONDIR: reserved, type, count; then 14-byte entries, width first.
            const WORD Count = *reinterpret_cast<const WORD*>(Data + 4);
            // Entry i starts at byte 6 + 14 * i, with the width as its first byte, so entry 2
            // starts at byte 34; only widths are read.
            for (WORD i = 0; i < Count; ++i)
                Sides.push_back(Data[6 + 14 * i] == 0 ? 256 : Data[6 + 14 * i]);
        }
    }
    FreeLibrary(Module);
    return Sides;
}

} // namespace

class TestProgramFile : public QObject {
    Q_OBJECT

private slots:
    void fixedVersion_data();
    void fixedVersion();
    void versionTexts_data();
    void versionTexts();
    void manifest_data();
    void manifest();
    void icon();
};

void TestProgramFile::fixedVersion_data() {
    QTest::addColumn<QString>("File");
    QTest::newRow("lanfinder.exe") << QStringLiteral("lanfinder.exe");
    QTest::newRow("aloha.exe") << QStringLiteral("aloha.exe");
}

void TestProgramFile::fixedVersion() {
    QFETCH(QString, File);
    const QByteArray Record = VersionRecord(ProgramFile(File));
    QVERIFY2(!Record.isEmpty(), "no version record");
    VS_FIXEDFILEINFO* Fixed = nullptr;
    UINT Length = 0;
    QVERIFY(VerQueryValueW(Record.constData(), L"\\", reinterpret_cast<void**>(&Fixed), &Length));
    // The signature is checked first, so the fields below are read from a fixed-info block and not
    // from misread bytes.
    QCOMPARE(Fixed->dwSignature, DWORD(0xFEEF04BD));
    QCOMPARE(HIWORD(Fixed->dwFileVersionMS), WORD(5));
    QCOMPARE(LOWORD(Fixed->dwFileVersionMS), WORD(2));
    QCOMPARE(HIWORD(Fixed->dwFileVersionLS), WORD(0));
    QCOMPARE(LOWORD(Fixed->dwFileVersionLS), WORD(0));
    QCOMPARE(Fixed->dwProductVersionMS, Fixed->dwFileVersionMS);
    QCOMPARE(Fixed->dwProductVersionLS, Fixed->dwFileVersionLS);
    QCOMPARE(Fixed->dwFileType, DWORD(VFT_APP));
    // A flag counts only where the mask marks it valid, so any valid flag that is set fails here.
    QCOMPARE(Fixed->dwFileFlags & Fixed->dwFileFlagsMask, DWORD(0));
}

void TestProgramFile::versionTexts_data() {
    QTest::addColumn<QString>("File");
    QTest::addColumn<QString>("Key");
    QTest::addColumn<QString>("Value");
    for (const QString& File : {QStringLiteral("lanfinder.exe"), QStringLiteral("aloha.exe")}) {
        // Row names are the file and then the key, such as "aloha.exe CompanyName", so each row is
        // reported on its own.
        const QByteArray Row = File.toUtf8() + ' ';
        QTest::newRow(Row + "CompanyName") << File << "CompanyName" << "Ternwick Software";
        QTest::newRow(Row + "ProductName") << File << "ProductName" << "Quillory 5 Lanfinder";
        QTest::newRow(Row + "FileDescription")
            << File << "FileDescription" << "Checks for Quillory 5 Servers on Your Network.";
        QTest::newRow(Row + "FileVersion") << File << "FileVersion" << "5.2.0.0";
        QTest::newRow(Row + "ProductVersion") << File << "ProductVersion" << "5.2.0.0";
        // The expected value is the file's own name, so aloha.exe must name itself "aloha.exe".
        QTest::newRow(Row + "OriginalFilename") << File << "OriginalFilename" << File;
    }
}

void TestProgramFile::versionTexts() {
    QFETCH(QString, File);
    QFETCH(QString, Key);
    QFETCH(QString, Value);
    QCOMPARE(VersionString(VersionRecord(ProgramFile(File)), Key), Value);
}

void TestProgramFile::manifest_data() {
    QTest::addColumn<QString>("File");
    QTest::newRow("lanfinder.exe") << QStringLiteral("lanfinder.exe");
    QTest::newRow("aloha.exe") << QStringLiteral("aloha.exe");
}

// No elevation, themed controls, every system from Vista to 10, no DPI awareness.
void TestProgramFile::manifest() {
    QFETCH(QString, File);
    // Type 24 is RT_MANIFEST, and id 1 is the manifest the loader reads for an executable.
    const QByteArray Manifest =
        Resource(ProgramFile(File), MAKEINTRESOURCEW(24), MAKEINTRESOURCEW(1));
    QVERIFY2(!Manifest.isEmpty(), "no manifest with id 1");
    // These match exact bytes, so the attribute order and spacing in the manifest matter.
    QVERIFY(Manifest.contains(R"(<requestedExecutionLevel level="asInvoker" uiAccess="false"/>)"));
    QVERIFY(Manifest.contains(R"(name="Microsoft.Windows.Common-Controls" version="6.0.0.0")"));
    for (const char* Id : {"{e2011457-1546-43c5-a5fe-008deee3d3f0}",   // Vista
                           "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",   // 7
                           "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",   // 8
                           "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",   // 8.1
                           "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"})  // 10
        QVERIFY2(Manifest.contains(QByteArray(R"(<supportedOS Id=")") + Id + "\"/>"), Id);
    // Together with the five checks above, this leaves no other supportedOS entry.
    QCOMPARE(Manifest.count("<supportedOS "), 5);
    // Any mention of dpiAware fails, whatever value it is given.
    QVERIFY(!Manifest.contains("dpiAware"));
}

// The artwork at the sizes Explorer and the task bar ask for, up to 256.
void TestProgramFile::icon() {
    const std::vector<int> Sides = IconSides(ProgramFile(QStringLiteral("lanfinder.exe")));
    // Sides already turned a width byte of 0 into 256, so 256 is searched for as such.
    for (int Side : {16, 24, 32, 48, 256})
        QVERIFY2(std::find(Sides.begin(), Sides.end(), Side) != Sides.end(),
                 qPrintable(QStringLiteral("no %1 x %1 image").arg(Side)));
    // ExtractIconW gives null when the file has no icon and 1 when the file is not an executable,
    // DLL or icon file; the check below fails on both.
    const HICON Large = ExtractIconW(GetModuleHandleW(nullptr),
                                     ProgramFile(QStringLiteral("lanfinder.exe")).toStdWString().c_str(), 0);
    QVERIFY(Large != nullptr && Large != reinterpret_cast<HICON>(1));
    DestroyIcon(Large);
}

QTEST_GUILESS_MAIN(TestProgramFile)
#include "tst_windows_program_file.moc"
