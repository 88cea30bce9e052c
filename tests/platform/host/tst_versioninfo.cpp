// The version record of the running program, and of a file that has none.

#include "platform/host/VersionInfo.h"

#include <QTest>

class TestVersionInfo : public QObject {
    Q_OBJECT

private slots:
    void versionOfTheRunningProgram();
};

void TestVersionInfo::versionOfTheRunningProgram() {
    TVersionInfo Info;
    QCOMPARE(Info.FilePath(), QString());
    QCOMPARE(Info.MajorVersion(), 5);
    QCOMPARE(Info.MinorVersion(), 2);
    QCOMPARE(Info.Release(), 0);
    QCOMPARE(Info.Build(), 0);
    Info.SetFilePath("/nonexistent/lanfinder");
    QCOMPARE(Info.MajorVersion(), 0);
    // Back to the running program's record.
    Info.SetFilePath("");
    QCOMPARE(Info.MajorVersion(), 5);
}

QTEST_GUILESS_MAIN(TestVersionInfo)
#include "tst_versioninfo.moc"
