// "aloha decode" over captured datagrams, broken ones among them, and its
// error texts; once through the built program to see streams and exit codes.
#include "AlohaCommands.h"

#include <QBuffer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

namespace {

// The exit status and the captured standard output and standard error text of one decode run.
struct TResult {
    int Status;
    QString Out;
    QString Err;
};

// Runs RunDecode in this process, with Input served as standard input through a QBuffer and both
// output streams collected into strings. "aloha decode" is prepended as the command name, so
// callers pass only options and FILE. The streams are flushed before returning because QTextStream
// buffers its text until flushed.
TResult Decode(QStringList Arguments, const QByteArray& Input = {}) {
    QBuffer In;
    In.setData(Input);
    In.open(QIODevice::ReadOnly);
    QString Out, Err;
    QTextStream OutStream(&Out), ErrStream(&Err);
    TCommandStreams Streams{In, OutStream, ErrStream};
    Arguments.prepend("aloha decode");
    const int Status = RunDecode(Arguments, Streams);
    OutStream.flush();
    ErrStream.flush();
    return {Status, Out, Err};
}

// LANFINDER_DATAGRAMS is a folder path given as a string literal, joined with the capture file's
// name.
QString Datagram(const QString& Name) {
    return QStringLiteral(LANFINDER_DATAGRAMS "/") + Name;
}

// If the file cannot be opened this returns an empty array. The check in datagrams() keeps that
// from passing silently for anything but the "empty" capture.
QByteArray Contents(const QString& Path) {
    QFile File(Path);
    return File.open(QIODevice::ReadOnly) ? File.readAll() : QByteArray();
}

} // namespace

class TestDecodeCommand : public QObject {
    Q_OBJECT

private slots:
    void datagrams_data();
    void datagrams();
    void errors_data();
    void errors();
    void program_data();
    void program();
};

// Json is the exact single line expected on standard output, and Status is the exit code: 0 when
// the datagram is decoded, 1 when it is dropped. A dropped datagram still prints {"kind":null}.
void TestDecodeCommand::datagrams_data() {
    QTest::addColumn<QString>("File");
    QTest::addColumn<QStringList>("Options");
    QTest::addColumn<QString>("Json");
    QTest::addColumn<int>("Status");
    // Why a dropped datagram was dropped, on standard error.
    QTest::addColumn<QString>("Why");
    const QStringList None;

    QTest::newRow("worked example find request")
        << "find_server-192.168.1.20.dgram" << None
        << R"({"kind":"find_server","computer_name":"","from_ip_address":"192.168.1.20"})" << 0 << QString();
    QTest::newRow("find request with a computer name")
        << "find_server-with-computer_name.dgram" << None
        << R"({"kind":"find_server","computer_name":"WS-LAB-07","from_ip_address":"10.20.30.7"})"
        << 0 << QString();
    QTest::newRow("find response with a code page 1252 name")
        << "find_server_response-cp1252-name.dgram" << None
        << QStringLiteral(
               u"{\"kind\":\"find_server_response\",\"server_name\":\"B\u00FCro-\u20ACSRV\","
               u"\"server_ip_address\":\"192.168.1.20\",\"server_port\":15350}")
        << 0 << QString();
    QTest::newRow("announce with port 0")
        << "server_announce-port0.dgram" << None
        << R"({"kind":"server_announce","server_name":"QUILLORY-SRV","server_ip_address":"192.168.1.20","server_port":0})"
        << 0 << QString();
    QTest::newRow("hello with LF line ends and no port")
        << "server_hello-lf-only.dgram" << None
        << R"({"kind":"server_hello","server_name":"QUILLORY-SRV","server_ip_address":"192.168.1.20","server_port":12600})"
        << 0 << QString();
    QTest::newRow("goodbye has no port")
        << "server_goodbye.dgram" << None
        << R"({"kind":"server_goodbye","server_name":"QUILLORY-SRV","server_ip_address":"192.168.1.20"})"
        << 0 << QString();
    // The datagram ends partway through the port, so the digits that did arrive are read as port
    // 153 and the message is still accepted.
    QTest::newRow("cut inside the port: the digits that came")
        << "broken-truncated-in-port.dgram" << None
        << R"({"kind":"find_server_response","server_name":"QUILLORY-SRV","server_ip_address":"192.168.1.20","server_port":153})"
        << 0 << QString();
    QTest::newRow("cut inside the kind is dropped")
        << "broken-truncated-in-type.dgram" << None << R"({"kind":null})" << 1
        << "an unknown message type (message_type missing)";
    // Decoding stops at the first NUL byte, so anything after the padding has no effect on the
    // result.
    QTest::newRow("what follows NUL padding is never read")
        << "broken-nul-padded.dgram" << None
        << R"({"kind":"server_announce","server_name":"QUILLORY-SRV","server_ip_address":"192.168.1.20","server_port":15350})"
        << 0 << QString();
    QTest::newRow("port with a trailing blank reads 12600")
        << "broken-port-trailing-blank.dgram" << None
        << R"({"kind":"find_server_response","server_name":"QUILLORY-SRV","server_ip_address":"192.168.1.20","server_port":12600})"
        << 0 << QString();
    QTest::newRow("control characters in a name are escaped")
        << "broken-controls-in-name.dgram" << None
        << QStringLiteral(u"{\"kind\":\"server_hello\",\"server_name\":"
                          u"\"\\u001b[2J\\\"q\\\"\\\\\\u007f\\u0081\u203A\\tx\","
                          u"\"server_ip_address\":\"192.168.1.20\",\"server_port\":12600}")
        << 0 << QString();
    // The protocol name is compared by case, so a capitalised "Aloha" is not accepted.
    QTest::newRow("protocol Aloha is dropped")
        << "broken-protocol-capital.dgram" << None << R"({"kind":null})" << 1
        << "not an aloha message (protocol 'Aloha')";
    QTest::newRow("application Quillory is dropped")
        << "broken-application-capital.dgram" << None << R"({"kind":null})" << 1
        << "for another application (application 'Quillory', expected 'quillory')";
    // --application replaces the expected application name. This row uses the separate-argument
    // form and the next one uses "=". Both keep the case-sensitive comparison.
    QTest::newRow("application Quillory accepted by an endpoint of that name")
        << "broken-application-capital.dgram" << QStringList{"--application", "Quillory"}
        << R"({"kind":"find_server","computer_name":"","from_ip_address":"192.168.1.20"})" << 0 << QString();
    QTest::newRow("another application name drops quillory's")
        << "find_server-192.168.1.20.dgram" << QStringList{"--application=lab"}
        << R"({"kind":null})" << 1
        << "for another application (application 'quillory', expected 'lab')";
    // An empty datagram and random bytes both fail at the first check and give the same reason.
    QTest::newRow("empty datagram") << "broken-empty.dgram" << None << R"({"kind":null})" << 1
        << "not an aloha message (protocol missing)";
    QTest::newRow("noise") << "broken-noise.dgram" << None << R"({"kind":null})" << 1
        << "not an aloha message (protocol missing)";
}

void TestDecodeCommand::datagrams() {
    QFETCH(QString, File);
    QFETCH(QStringList, Options);
    QFETCH(QString, Json);
    QFETCH(int, Status);
    QFETCH(QString, Why);
    const QByteArray Bytes = Contents(Datagram(File));
    // A capture file that is missing or unreadable would otherwise be decoded as empty input. Only
    // the row whose name contains "empty" may have no bytes.
    QVERIFY(Bytes.size() > 0 || File.contains("empty"));

    // The same answer from the file, from "-" and from standard input.
    const TResult Results[] = {Decode(Options + QStringList{Datagram(File)}),
                               Decode(Options + QStringList{"-"}, Bytes), Decode(Options, Bytes)};
    for (const TResult& Result : Results) {
        // When a datagram is dropped, standard error holds exactly one line: the prefix "aloha
        // decode: dropped: " followed by the row's reason.
        QCOMPARE(Result.Err, Why.isEmpty() ? QString() : "aloha decode: dropped: " + Why + "\n");
        QCOMPARE(Result.Out, Json + "\n");
        QCOMPARE(Result.Status, Status);
    }
    // The expected Json is parsed on its own as well, so a typo in a row's expectation shows up as
    // a failure rather than being compared as plain text.
    QJsonParseError Error;
    const QJsonDocument Document = QJsonDocument::fromJson(Json.toUtf8(), &Error);
    QVERIFY2(Document.isObject(), qPrintable(Error.errorString()));
}

void TestDecodeCommand::errors_data() {
    QTest::addColumn<QStringList>("Arguments");
    QTest::addColumn<QByteArray>("Input");
    QTest::addColumn<QString>("Message");

    // Opening the file is meant to fail, so that errorString() supplies the host's own wording for
    // the reason the command is expected to quote.
    QFile Missing("/nonexistent/datagram");
    Missing.open(QIODevice::ReadOnly); // fails, with the system's reason
    QTest::newRow("missing file") << QStringList{"/nonexistent/datagram"} << QByteArray()
                                  << "aloha decode: cannot read '/nonexistent/datagram': " +
                                         Missing.errorString() + "\n";
    QTest::newRow("a folder") << QStringList{LANFINDER_DATAGRAMS} << QByteArray()
                              << "aloha decode: cannot read '" LANFINDER_DATAGRAMS
                                 "': it is a folder\n";
    QTest::newRow("two files") << QStringList{"a", "b"} << QByteArray()
                               << "aloha decode: give at most one FILE. See 'aloha decode "
                                  "--help'.\n";
    QTest::newRow("unknown option") << QStringList{"--port=1"} << QByteArray()
                                    << "aloha decode: unknown option '--port'. See 'aloha decode "
                                       "--help'.\n";
    QTest::newRow("application without a name")
        << QStringList{"--application"} << QByteArray()
        << "aloha decode: missing value after '--application'. See 'aloha decode --help'.\n";
    QTest::newRow("empty application name")
        << QStringList{"--application="} << QByteArray()
        << "aloha decode: the application name must not be empty\n";
    // 65508 bytes is one more than the 65507 allowed, the smallest input that must be refused.
    QTest::newRow("more than a datagram on standard input")
        << QStringList{} << QByteArray(65508, 'x')
        << "aloha decode: standard input is longer than a datagram can be (65507 bytes)\n";
    // /dev/zero never ends, so the command has to stop reading once it is past the limit instead
    // of reading to the end.
    QTest::newRow("more than a datagram in a file")
        << QStringList{"/dev/zero"} << QByteArray()
        << "aloha decode: '/dev/zero' is longer than a datagram can be (65507 bytes)\n";
}

// Every usage or input error exits with 2, prints exactly the row's message on standard error and
// prints nothing on standard output.
void TestDecodeCommand::errors() {
    QFETCH(QStringList, Arguments);
    QFETCH(QByteArray, Input);
    QFETCH(QString, Message);
    const TResult Result = Decode(Arguments, Input);
    QCOMPARE(Result.Err, Message);
    QCOMPARE(Result.Out, QString());
    QCOMPARE(Result.Status, 2);
}

void TestDecodeCommand::program_data() {
    QTest::addColumn<QStringList>("Arguments");
    QTest::addColumn<QString>("Input");
    QTest::addColumn<QString>("OutStart");
    QTest::addColumn<int>("ExitCode");

    // The fixed lines take 16 + 22 + 27 bytes, plus 12 for "server_name=" and 2 for the final
    // CRLF, which is 79. Filling the rest with 'n' makes the input exactly 65507 bytes, the
    // largest that is accepted.
    QTest::newRow("largest datagram from standard input")
        << QStringList{"decode"}
        << "protocol=aloha\r\napplication=quillory\r\nmessage_type=server_hello\r\nserver_name=" +
               QString(65507 - 79, 'n') + "\r\n"
        << R"({"kind":"server_hello","server_name":"nnnn)" << 0;
    QTest::newRow("dropped") << QStringList{"decode", "-"} << "protocol=aloha\r\n"
                             << R"({"kind":null})" << 1;
    QTest::newRow("help") << QStringList{"decode", "--help"} << QString()
                          << "Usage: aloha decode [options] [FILE]\n"
                          << 0;
    QTest::newRow("bad option") << QStringList{"decode", "-q"} << QString() << QString() << 2;
    // The tool's own entry, around every command.
    QTest::newRow("help on a command") << QStringList{"help", "listen"} << QString()
                                       << "Usage: aloha listen " << 0;
    QTest::newRow("version, short") << QStringList{"-V"} << QString() << "aloha 5.2.0\n" << 0;
    QTest::newRow("version, long") << QStringList{"--version"} << QString() << "aloha 5.2.0\n"
                                   << 0;
    // Only -V and --version print the version. Lowercase -v is refused with exit code 2.
    QTest::newRow("-v is no version") << QStringList{"-v"} << QString() << QString() << 2;
    QTest::newRow("unknown command") << QStringList{"scan"} << QString() << QString() << 2;
}

void TestDecodeCommand::program() {
    QFETCH(QStringList, Arguments);
    QFETCH(QString, Input);
    QFETCH(QString, OutStart);
    QFETCH(int, ExitCode);
    QProcess Aloha;
    Aloha.start(ALOHA_BINARY, Arguments);
    QVERIFY(Aloha.waitForStarted());
    // The input is written as Latin-1 and the channel is then closed, so the program sees end of
    // input. The wait allows up to ten seconds.
    Aloha.write(Input.toLatin1());
    Aloha.closeWriteChannel();
    QVERIFY(Aloha.waitForFinished(10000));
    QCOMPARE(Aloha.exitStatus(), QProcess::NormalExit);
    QCOMPARE(Aloha.exitCode(), ExitCode);
    const QString Out = QString::fromUtf8(Aloha.readAllStandardOutput());
    const QString Err = QString::fromUtf8(Aloha.readAllStandardError());
    QVERIFY2(Out.startsWith(OutStart), qPrintable(Out.left(200)));
    // The checks depend on the exit code. Code 2 means one error line and no output. Code 1 means
    // one JSON line plus one "dropped" line. Code 0 means nothing on standard error.
    if (ExitCode == 2) {
        QCOMPARE(Out, QString());
        QCOMPARE(Err.count(u'\n'), 1);
        QVERIFY(Err.endsWith(u'\n'));
    } else if (ExitCode == 1) {
        QCOMPARE(Out.count(u'\n'), 1);
        QVERIFY2(Err.startsWith("aloha decode: dropped: ") && Err.count(u'\n') == 1,
                 qPrintable(Err));
    } else {
        QCOMPARE(Err, QString());
        // Help text runs over several lines, so the one-line check applies only to the decode and
        // version rows.
        if (!Arguments.contains("--help") && Arguments.first() != "help")
            QCOMPARE(Out.count(u'\n'), 1);
    }
}

QTEST_GUILESS_MAIN(TestDecodeCommand)
#include "tst_alohadecode.moc"
