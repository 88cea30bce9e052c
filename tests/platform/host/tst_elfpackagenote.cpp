// The package note of ELF files, read from bytes alone: the Windows build reads
// the Linux program of the same tree.

#include "platform/host/ElfPackageNote.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestElfPackageNote : public QObject {
    Q_OBJECT

private slots:
    void brokenElfFiles_data();
    void brokenElfFiles();
    void notAProgram_data();
    void notAProgram();
};

// Truncated and corrupted copies of a real Linux program: never a crash, never a
// made-up version.
void TestElfPackageNote::brokenElfFiles_data() {
    // Number of leading bytes the copy keeps; -1 keeps the whole program, and then the Header
    // column is written over its start instead.
    QTest::addColumn<int>("Cut");
    // Bytes written over the start of the whole program; an empty array changes nothing, because
    // replacing zero bytes with zero bytes leaves the copy as it was.
    QTest::addColumn<QByteArray>("Header");
    QTest::addColumn<QString>("Expected");

    const QString Version = QStringLiteral(PROGRAM_VERSION);
    // A default QString is what the reader must give whenever no version can be read.
    const QString None;
    // The unaltered program gives PROGRAM_VERSION, so an empty result in a later row comes from
    // that row's damage, not from a program without a note.
    QTest::newRow("the whole program") << -1 << QByteArray() << Version;

    QTest::newRow("only the magic") << 4 << QByteArray() << None;
    QTest::newRow("cut inside the header") << 40 << QByteArray() << None;
    QTest::newRow("cut after the header") << 64 << QByteArray() << None;
    // The section table is gone, but the note segment at the front is still whole.
    QTest::newRow("cut after 4 KiB: found through the segments") << 4096 << QByteArray() << Version;
    // Only the header's opening bytes are overwritten; everything after them is still the real
    // program.
    QTest::newRow("unknown class") << -1
                                   << QByteArray("\x7f"
                                                 "ELF\x03\x01")
                                   << None;
    QTest::newRow("unknown byte order") << -1
                                        << QByteArray("\x7f"
                                                      "ELF\x02\x07")
                                        << None;
    // The explicit length of 48 is needed because the literal holds zero bytes, at which the plain
    // char pointer constructor would stop; the rest of the file after these 48 bytes is untouched.
    QTest::newRow("section table far beyond the end: found through the segments")
        << -1
        << QByteArray("\x7f"
                      "ELF\x02\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00"
                      "\x02\x00\x3e\x00\x01\x00\x00\x00"
                      "\x00\x00\x00\x00\x00\x00\x00\x00"
                      "\x40\x00\x00\x00\x00\x00\x00\x00"
                      "\xff\xff\xff\xff\xff\xff\xff\x7f",
                      48)
        << Version;
    QTest::newRow("no section table, segments beyond the end")
        << -1
        << QByteArray("\x7f"
                      "ELF\x02\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00"
                      "\x02\x00\x3e\x00\x01\x00\x00\x00"
                      "\x00\x00\x00\x00\x00\x00\x00\x00"
                      "\x00\x00\x00\x00\x00\x00\x01\x00"
                      "\x00\x00\x00\x00\x00\x00\x00\x00",
                      48)
        << None;
}

// Builds each broken copy in a fresh temporary folder, so the real program file is only ever read.
void TestElfPackageNote::brokenElfFiles() {
    QFETCH(int, Cut);
    QFETCH(QByteArray, Header);
    QFETCH(QString, Expected);
    QFile Program(ELF_PROGRAM);
    QVERIFY(Program.open(QIODevice::ReadOnly));
    QByteArray Bytes = Program.readAll();
    // For example, Cut 64 keeps bytes 0 to 63 and drops all the rest.
    if (Cut >= 0)
        Bytes.truncate(Cut);
    else
        Bytes.replace(0, Header.size(), Header);

    QTemporaryDir Dir;
    QVERIFY(Dir.isValid());
    QFile Copy(Dir.filePath("broken"));
    QVERIFY(Copy.open(QIODevice::WriteOnly));
    // A short write would leave a different file than the row describes, so the byte count is
    // checked before the reader is judged.
    QCOMPARE(Copy.write(Bytes), Bytes.size());
    Copy.close();
    QCOMPARE(ReadElfPackageVersion(Copy.fileName()), Expected);
}

void TestElfPackageNote::notAProgram_data() {
    QTest::addColumn<QByteArray>("Bytes");

    QTest::newRow("an empty file") << QByteArray();
    QTest::newRow("a text file") << QByteArray("SRV-ONE\n");
    // The length of 8 is given because the bytes contain zeros; without it the array would end
    // after the third byte.
    QTest::newRow("a Windows program's header") << QByteArray("MZ\x90\x00\x03\x00\x00\x00", 8);
}

void TestElfPackageNote::notAProgram() {
    QFETCH(QByteArray, Bytes);
    QTemporaryDir Dir;
    QVERIFY(Dir.isValid());
    QFile File(Dir.filePath("file"));
    QVERIFY(File.open(QIODevice::WriteOnly));
    QCOMPARE(File.write(Bytes), Bytes.size());
    File.close();
    QCOMPARE(ReadElfPackageVersion(File.fileName()), QString());
    // A path that does not exist must give the same empty result as unreadable content, not an
    // error.
    QCOMPARE(ReadElfPackageVersion(Dir.filePath("missing")), QString());
}

QTEST_GUILESS_MAIN(TestElfPackageNote)
#include "tst_elfpackagenote.moc"
