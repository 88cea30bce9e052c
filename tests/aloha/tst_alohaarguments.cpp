// The aloha commands' answers to bad command lines, in-process: each ends with
// exit status 2 and one line on standard error before any socket is opened. In
// the lab all the same, so a broken check can't reach the real network.
#include "AlohaCommands.h"
#include "LabTest.h"

#include <QBuffer>
#include <QTest>

class TestAlohaArguments : public QObject {
    Q_OBJECT
private slots:
    void badArguments_data();
    void badArguments();
    void helpNamesTheCommand_data();
    void helpNamesTheCommand();
};

namespace {

using TRun = int (*)(const QStringList&, TCommandStreams&);

// What one in-process command returned, plus the full text it wrote to standard output and
// standard error once Run has flushed both streams.
struct TResult {
    int Status = -1;
    QString Out;
    QString Err;
};

// The first argument picks the command and is replaced by "aloha NAME" as the program name, so
// messages start with it: {"find", "-q"} calls RunFind with {"aloha find", "-q"}.
TResult Run(const QStringList& Arguments) {
    // Only these four names may appear as the first argument of a test row.
    static const QHash<QString, TRun> Commands{
        {"decode", RunDecode}, {"find", RunFind}, {"serve", RunServe}, {"listen", RunListen}};
    // Standard input is an empty buffer opened read-only, so a command that reads it meets end of
    // input at once.
    QBuffer In;
    In.open(QIODevice::ReadOnly);
    TResult Result;
    QTextStream Out(&Result.Out);
    QTextStream Err(&Result.Err);
    TCommandStreams Streams{In, Out, Err};
    const QString Name = Arguments.first();
    Result.Status = Commands.value(Name)(QStringList{"aloha " + Name} + Arguments.mid(1), Streams);
    // Flushing moves any text still buffered in the streams into Out and Err before they are
    // compared.
    Out.flush();
    Err.flush();
    return Result;
}

} // namespace

// Each row pairs a command line with the exact line expected on standard error, without its line
// feed.
void TestAlohaArguments::badArguments_data() {
    QTest::addColumn<QStringList>("Arguments");
    QTest::addColumn<QString>("Message");

    // Range errors quote the value as typed and state the allowed range; --wait takes 0 to 86400
    // seconds.
    QTest::newRow("find, a wait that is not a number")
        << QStringList{"find", "--wait", "soon"}
        << "aloha find: --wait needs a number of seconds from 0 to 86400, not 'soon'";
    QTest::newRow("find, a negative wait")
        << QStringList{"find", "--wait", "-1"}
        << "aloha find: --wait needs a number of seconds from 0 to 86400, not '-1'";
    QTest::newRow("find, a wait beyond a day")
        << QStringList{"find", "--wait", "86401"}
        << "aloha find: --wait needs a number of seconds from 0 to 86400, not '86401'";
    QTest::newRow("find, an unknown option")
        << QStringList{"find", "--loud"}
        << "aloha find: unknown option '--loud'. See 'aloha find --help'.";
    QTest::newRow("find, an unknown short option, as typed")
        << QStringList{"find", "-q"} << "aloha find: unknown option '-q'. See 'aloha find --help'.";
    // Unknown options are reported as typed, dashes kept, with any =value cut off, so --bogus=1
    // shows as '--bogus'.
    QTest::newRow("find, an unknown option with a value, as typed")
        << QStringList{"find", "--bogus=1"}
        << "aloha find: unknown option '--bogus'. See 'aloha find --help'.";
    QTest::newRow("find, a stray argument")
        << QStringList{"find", "SRV-ONE"}
        << "aloha find: unexpected argument 'SRV-ONE'. See 'aloha find --help'.";
    // Unlike --wait, --idle refuses 0: its range is open at the bottom.
    QTest::newRow("find, an idle time of 0")
        << QStringList{"find", "--idle", "0"}
        << "aloha find: --idle needs a number of seconds above 0 up to 86400, not '0'";
    QTest::newRow("find, an idle time that is not a number")
        << QStringList{"find", "--idle", "quiet"}
        << "aloha find: --idle needs a number of seconds above 0 up to 86400, not 'quiet'";
    // An option given last without its value gets its own message pointing to --help instead of a
    // range error.
    QTest::newRow("find, a wait without its value")
        << QStringList{"find", "--wait"}
        << "aloha find: missing value after '--wait'. See 'aloha find --help'.";
    QTest::newRow("serve, port 0")
        << QStringList{"serve", "--port", "0"}
        << "aloha serve: --port needs a port number from 1 to 65535, not '0'";
    QTest::newRow("serve, a port beyond 65535")
        << QStringList{"serve", "--port", "65536"}
        << "aloha serve: --port needs a port number from 1 to 65535, not '65536'";
    QTest::newRow("serve, an empty name")
        << QStringList{"serve", "--name", ""} << "aloha serve: --name must not be empty";
    // The range for --announce-every starts at 0.1 seconds, so fractions are allowed and 0 is
    // refused.
    QTest::newRow("serve, announcing every 0 seconds")
        << QStringList{"serve", "--announce-every", "0"}
        << "aloha serve: --announce-every needs a number of seconds from 0.1 to 86400, not '0'";
    QTest::newRow("serve, a stray argument")
        << QStringList{"serve", "SRV-ONE"}
        << "aloha serve: unexpected argument 'SRV-ONE'. See 'aloha serve --help'.";
    QTest::newRow("listen, a wait that is not a number")
        << QStringList{"listen", "--wait", "1s"}
        << "aloha listen: --wait needs a number of seconds from 0 to 86400, not '1s'";
    // --port belongs to serve only; listen rejects it as unknown.
    QTest::newRow("listen, an unknown option")
        << QStringList{"listen", "--port", "1"}
        << "aloha listen: unknown option '--port'. See 'aloha listen --help'.";
    QTest::newRow("decode, two files")
        << QStringList{"decode", "a", "b"}
        << "aloha decode: give at most one FILE. See 'aloha decode --help'.";
    QTest::newRow("decode, an unknown option")
        << QStringList{"decode", "--wait", "1"}
        << "aloha decode: unknown option '--wait'. See 'aloha decode --help'.";
}

// All of standard error is compared, so a second line or a missing line feed fails the row.
void TestAlohaArguments::badArguments() {
    QFETCH(QStringList, Arguments);
    QFETCH(QString, Message);
    const TResult Result = Run(Arguments);
    QCOMPARE(Result.Status, 2);
    QCOMPARE(Result.Err, Message + "\n");
    QCOMPARE(Result.Out, QString());
}

// Each command is asked for help both ways; a row checks only the usage line at the top and its
// line feed.
void TestAlohaArguments::helpNamesTheCommand_data() {
    QTest::addColumn<QString>("Command");
    QTest::addColumn<QString>("Switch");
    QTest::addColumn<QString>("Usage");
    // "/?" is how Windows users ask.
    for (const char* Switch : {"--help", "/?"}) {
        QTest::addRow("decode %s", Switch)
            << "decode" << Switch << "Usage: aloha decode [options] [FILE]\n";
        // The endpoint commands share -i and -v.
        QTest::addRow("find %s", Switch) << "find" << Switch
                                         << "Usage: aloha find [--wait SECONDS] [--name NAME] "
                                            "[--count N] [--idle SECONDS] [--json] [--summary] "
                                            "[-i NAME] [-v]\n";
        QTest::addRow("serve %s", Switch) << "serve" << Switch
                                          << "Usage: aloha serve [--name NAME] [--port N] "
                                             "[--announce-every SECONDS] [-i NAME] [-v]\n";
        QTest::addRow("listen %s", Switch)
            << "listen" << Switch
            << "Usage: aloha listen [--wait SECONDS] [--json] [--timestamps] [-i NAME] [-v]\n";
    }
}

// Help exits with 0 and goes to standard output only; startsWith lets the text below the usage
// line change freely.
void TestAlohaArguments::helpNamesTheCommand() {
    QFETCH(QString, Command);
    QFETCH(QString, Switch);
    QFETCH(QString, Usage);
    const TResult Result = Run({Command, Switch});
    QCOMPARE(Result.Status, 0);
    QVERIFY2(Result.Out.startsWith(Usage), qPrintable(Result.Out));
    QCOMPARE(Result.Err, QString());
}

LANFINDER_LAB_TEST_MAIN(TestAlohaArguments)
#include "tst_alohaarguments.moc"
