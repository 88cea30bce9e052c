// The host queries: the local address, the shell folders and the version text of
// program files, each asked of this machine.

#include "HostInfo.h"
#include "TestedSystem.h"
#include "platform/host/IPWatch.h"
#include "platform/host/LocalAddress.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

namespace {

// Sets or clears environment variables for one test and puts them back afterwards.
class TEnvironment {
public:
    // Puts back every variable that Set touched to what it held before the first Set of that name:
    // the saved value is restored, or the variable is unset if it had none. A name set twice in
    // one test returns to its first state, not to the middle value.
    ~TEnvironment() {
        for (auto it = FSaved.cbegin(); it != FSaved.cend(); ++it) {
            if (it.value())
                qputenv(it.key(), *it.value());
            else
                qunsetenv(it.key());
        }
    }
    // Records the variable's prior state only on the first call for a name, so later calls cannot
    // overwrite the restore point. A nullopt Value unsets the variable instead of setting it to
    // empty text.
    void Set(const char* Name, const std::optional<QByteArray>& Value) {
        if (!FSaved.contains(Name))
            FSaved.insert(Name, qEnvironmentVariableIsSet(Name)
                                    ? std::optional<QByteArray>(qgetenv(Name))
                                    : std::nullopt);
        if (Value)
            qputenv(Name, *Value);
        else
            qunsetenv(Name);
    }

private:
    // Prior state per variable name; nullopt means the variable was not set before the test
    // touched it.
    QMap<const char*, std::optional<QByteArray>> FSaved;
};

} // namespace

class TestHostInfo : public QObject {
    Q_OBJECT

private slots:
    void localAddressQuery();
    void noAddressHistory();
    void commonDocumentsFolder_data();
    void commonDocumentsFolder();
    void otherFoldersAreEmpty();
    void documentsFolderOverride();
    void fileVersionText_data();
    void fileVersionText();
};

// Whatever this machine has, the query's answer is the rule's answer over its adapters,
// and never a loopback address.
void TestHostInfo::localAddressQuery() {
    // The query must agree with the selection rule applied to the same adapter list. An empty
    // answer is allowed, for a machine with no usable IPv4 adapter.
    const QString Address = GetLocalIPAddress();
    QCOMPARE(Address, PickLocalIPv4Address(QueryLocalAdapters()));
    QVERIFY(!Address.startsWith("127."));
    // Only a non-empty answer is parsed, since an empty string is not an address.
    if (!Address.isEmpty())
        QCOMPARE(QHostAddress(Address).protocol(), QAbstractSocket::IPv4Protocol);
}

void TestHostInfo::noAddressHistory() {
    // Running inside a fresh temporary folder means a history file written under a relative name
    // would land there, and nothing left over from earlier runs can be mistaken for it.
    QTemporaryDir Dir;
    QVERIFY(Dir.isValid());
    const QString Previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(Dir.path()));
    GetLocalIPAddress();
    {
        TIPWatch Watch; // even one that was asked to keep a history
        Watch.SetHistoryEnabled(true);
        Watch.LocalIP();
    }
    // The existence check uses a relative name, so it must run before the working folder is
    // switched back.
    const bool Written = QFile::exists("iphist.dat");
    // The folder is restored before the verdict, because a failing QVERIFY returns at once and
    // would otherwise leave the process inside the folder that Dir deletes.
    QVERIFY(QDir::setCurrent(Previous));
    QVERIFY(!Written);
}

void TestHostInfo::commonDocumentsFolder_data() {
    using TValue = std::optional<QByteArray>;
    // nullopt in these columns means the variable is unset, as TEnvironment::Set reads it.
    QTest::addColumn<TValue>("StateHome");
    QTest::addColumn<TValue>("Home");
    QTest::addColumn<QString>("Expected");

    QTest::newRow("state home wins") << TValue("/srv/state") << TValue("/home/ann") << "/srv/state";
    QTest::newRow("home's state folder")
        << TValue() << TValue("/home/ann") << "/home/ann/.local/state";
    // An empty or relative XDG_STATE_HOME falls back to HOME; "/home/ann" becomes
    // "/home/ann/.local/state".
    QTest::newRow("empty state home counts as unset")
        << TValue("") << TValue("/home/ann") << "/home/ann/.local/state";
    QTest::newRow("relative state home is ignored")
        << TValue("state") << TValue("/home/ann") << "/home/ann/.local/state";
    // A trailing slash in HOME gives no doubled separator, and "/" as HOME gives "/.local/state".
    QTest::newRow("home with a trailing slash")
        << TValue() << TValue("/home/ann/") << "/home/ann/.local/state";
    QTest::newRow("root as home") << TValue() << TValue("/") << "/.local/state";
    QTest::newRow("neither set") << TValue() << TValue() << "";
    // With no absolute base at all, the answer is the empty string.
    QTest::newRow("relative home only") << TValue() << TValue("ann") << "";
}

void TestHostInfo::commonDocumentsFolder() {
    QFETCH(std::optional<QByteArray>, StateHome);
    QFETCH(std::optional<QByteArray>, Home);
    QFETCH(QString, Expected);
    SKIP_ON_WINDOWS("the XDG rule is Linux's; tst_windows_host checks the system's folder");

    QTemporaryDir Dir;
    QVERIFY(Dir.isValid());
    // Environment restores both variables when the test function returns, whether it passes or
    // fails.
    TEnvironment Environment;
    Environment.Set("XDG_STATE_HOME", StateHome);
    Environment.Set("HOME", Home);
    QCOMPARE(GetCommonDocumentsFolder(), Expected);
    // Folder 46 must give the same answer as the dedicated query.
    QCOMPARE(GetSpecialFolder(46), Expected);

    // Asking never creates the folder.
    const QByteArray Missing = Dir.path().toLocal8Bit() + "/not/there";
    // A second Set of the same name keeps the restore point taken by the first one.
    Environment.Set("XDG_STATE_HOME", Missing);
    QCOMPARE(GetCommonDocumentsFolder(), QString::fromLocal8Bit(Missing));
    QVERIFY(!QFileInfo::exists(QString::fromLocal8Bit(Missing)));
}

void TestHostInfo::otherFoldersAreEmpty() {
    SKIP_ON_WINDOWS("Windows has every shell folder");
    TEnvironment Environment;
    // XDG_STATE_HOME is set, so the empty answers below cannot come from a missing environment.
    Environment.Set("XDG_STATE_HOME", QByteArray("/srv/state"));
    // 45 and 47 sit on either side of the one answered id, and -1 lies outside the range.
    for (int Folder : {0, 5, 35, 45, 47, -1})
        QCOMPARE(GetSpecialFolder(Folder), QString());
}

// The tests' hook: the folder given, for this process, until cleared.
void TestHostInfo::documentsFolderOverride() {
    // The unoverridden answer is captured first, so clearing can be checked against it.
    const QString System = GetCommonDocumentsFolder();
    const QString Mine = QDir::toNativeSeparators(QDir::tempPath() + QStringLiteral("/mine"));
    OverrideCommonDocumentsFolder(Mine);
    QCOMPARE(GetCommonDocumentsFolder(), Mine);
    // An empty string clears the override.
    OverrideCommonDocumentsFolder(QString());
    QCOMPARE(GetCommonDocumentsFolder(), System);
}

void TestHostInfo::fileVersionText_data() {
    QTest::addColumn<QString>("FileName");
    QTest::addColumn<QString>("Expected");

    QTest::newRow("the aloha tool") << ALOHA_BINARY << "5.2.0";
    QTest::newRow("the running program by name")
        << QCoreApplication::applicationFilePath() << "5.2.0";
    // An empty name gives the same answer as the running program's own path.
    QTest::newRow("the running program by empty name") << ""
                                                       << "5.2.0";
    // Every file without a version, a missing path and a folder all give "0.0.0" rather than an
    // error.
    QTest::newRow("a text file") << "/etc/hostname"
                                 << "0.0.0";
    QTest::newRow("an ELF file without the note") << "/bin/true"
                                                  << "0.0.0";
    QTest::newRow("a missing file") << "/nonexistent/lanfinder"
                                    << "0.0.0";
    QTest::newRow("a folder") << "/etc"
                              << "0.0.0";
}

void TestHostInfo::fileVersionText() {
    QFETCH(QString, FileName);
    QFETCH(QString, Expected);
    // Only this row depends on the host having the file; the missing-file row is meant to be
    // missing.
    if (FileName == "/etc/hostname" && !QFile::exists(FileName))
        QSKIP("this host has no /etc/hostname");
    QCOMPARE(GetFileVersionText(FileName), Expected);
}

QTEST_GUILESS_MAIN(TestHostInfo)
#include "tst_hostinfo.moc"
