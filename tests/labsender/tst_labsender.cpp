// The sender's rules: what it accepts on its command line, what it puts on the
// wire, where it agrees to run, and what its report says.
#include "LabSender.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTest>
#include <set>
#include <stdexcept>

using namespace labsender;
using namespace lab;

Q_DECLARE_METATYPE(std::vector<std::string>)
Q_DECLARE_METATYPE(std::vector<lab::TInterfaceAddress>)

namespace {

// Runs of spaces yield no empty arguments, and empty text yields an empty argument list.
std::vector<std::string> Split(const char* Text) {
    std::vector<std::string> Out;
    for (const QString& Part : QString::fromLatin1(Text).split(' ', Qt::SkipEmptyParts))
        Out.push_back(Part.toStdString());
    return Out;
}

TInterfaceAddress Iface(const char* Name, const char* Address, const char* Mask,
                        const char* Broadcast) {
    TInterfaceAddress a;
    a.Name = Name;
    a.Address = ParseDotted(Address);
    a.Mask = ParseDotted(Mask);
    if (Broadcast != nullptr)
        a.Broadcast = ParseDotted(Broadcast);
    return a;
}

// Field value of a CR LF text, as a receiver of this system reads it.
QString Field(const std::string& Datagram, const QString& Name) {
    // The size is passed explicitly, so text holding NUL bytes is not cut short.
    const QString Text = QString::fromLatin1(Datagram.data(), qsizetype(Datagram.size()));
    // The first line whose name before '=' matches, ignoring case, wins. Eq > 0 skips lines
    // starting with '='. No match returns a null QString, which the sets below count as one empty
    // name.
    for (const QString& Line : Text.split("\r\n")) {
        const qsizetype Eq = Line.indexOf('=');
        if (Eq > 0 && Line.left(Eq).compare(Name, Qt::CaseInsensitive) == 0)
            return Line.mid(Eq + 1);
    }
    return {};
}

} // namespace

class TestLabSender : public QObject {
    Q_OBJECT
private slots:
    void parseGoodOptions_data();
    void parseGoodOptions();
    void parseBadOptions_data();
    void parseBadOptions();
    void responseIsTheWireFormat();
    void responsesOfOneRunAreDistinctAndEqualInSize();
    void labInterface_data();
    void labInterface();
    void floodHoldsEveryKind();
    void floodRepeatsEveryNameInTurn();
    void floodIsReproducible();
    void randomPoolBoundsTheJunkNames();
    void reportIsOneJsonObject();
    void profilesSendWhatTheySay();
};

void TestLabSender::parseGoodOptions_data() {
    QTest::addColumn<QString>("Args");
    QTest::addColumn<int>("Mode");
    QTest::addColumn<double>("Rate");
    QTest::addColumn<qlonglong>("Count");
    // Names is 1000 unless --names is given; Rate and Count stay 0 when their option is absent.
    QTest::addColumn<int>("Names");
    using M = TOptions::EMode;
    QTest::newRow("paced rate, default names")
        << "--rate 5000 --seconds 3" << int(M::Rate) << 5000.0 << 0LL << 1000;
    QTest::newRow("a burst of K distinct servers")
        << "--burst 2000 --names 2000" << int(M::Burst) << 0.0 << 2000LL << 2000;
    QTest::newRow("flood at full speed")
        << "--mix flood --count 1000000" << int(M::Flood) << 0.0 << 1000000LL << 1000;
    // Options may come in any order; --rate also paces a flood, and --seed is accepted.
    QTest::newRow("flood, paced, options in any order")
        << "--count 10 --rate 100 --mix flood --seed 9" << int(M::Flood) << 100.0 << 10LL << 1000;
    QTest::newRow("one hostile host for a while")
        << "--profile distinct --seconds 33" << int(M::Profile) << 0.0 << 0LL << 1000;
}

void TestLabSender::parseGoodOptions() {
    QFETCH(QString, Args);
    QFETCH(int, Mode);
    QFETCH(double, Rate);
    QFETCH(qlonglong, Count);
    QFETCH(int, Names);
    // Mode is compared as an int because the enum is not a registered column type.
    const TOptions o = ParseOptions(Split(Args.toLatin1().constData()));
    QCOMPARE(int(o.Mode), Mode);
    QCOMPARE(o.Rate, Rate);
    QCOMPARE(o.Count, Count);
    QCOMPARE(o.Names, Names);
}

void TestLabSender::parseBadOptions_data() {
    QTest::addColumn<QString>("Args");
    QTest::addColumn<QString>("Message");
    // Each row expects the exact text of the std::invalid_argument thrown by ParseOptions.
    QTest::newRow("nothing to send")
        << ""
        << "say what to send: --rate N --seconds S, --burst K or --mix flood --count N";
    QTest::newRow("rate without seconds") << "--rate 10"
                                          << "--rate and --seconds go together";
    QTest::newRow("value missing") << "--burst"
                                   << "--burst needs a value";
    QTest::newRow("burst of zero") << "--burst 0"
                                   << "--burst wants a whole number from 1 to 100000000, not '0'";
    // A count is rejected when any characters follow its digits.
    QTest::newRow("trailing junk in a count")
        << "--burst 12x"
        << "--burst wants a whole number from 1 to 100000000, not '12x'";
    QTest::newRow("negative rate") << "--rate -5 --seconds 1"
                                   << "--rate wants a number above 0 and up to 100000000, not '-5'";
    // NaN fails the range check, so it is not accepted as a rate.
    QTest::newRow("rate that is not a number")
        << "--rate nan --seconds 1"
        << "--rate wants a number above 0 and up to 100000000, not 'nan'";
    QTest::newRow("zero names") << "--burst 5 --names 0"
                                << "--names wants a whole number from 1 to 1000000, not '0'";
    QTest::newRow("unknown mix") << "--mix storm --count 5"
                                 << "--mix knows only 'flood', not 'storm'";
    QTest::newRow("flood without count") << "--mix flood"
                                         << "--mix flood needs --count N";
    // Burst mode rejects every pacing and count option.
    QTest::newRow("burst with a rate") << "--burst 5 --rate 10"
                                       << "--burst goes alone: no --rate, --seconds or --count";
    QTest::newRow("unknown profile") << "--profile storm --seconds 1"
                                     << "unknown profile 'storm'";
    QTest::newRow("profile without seconds")
        << "--profile junk" << "--profile takes --seconds S (and --rate), nothing else";
    QTest::newRow("profile with a count")
        << "--profile junk --seconds 1 --count 5"
        << "--profile takes --seconds S (and --rate), nothing else";
    // Options outside the known set are rejected by name.
    QTest::newRow("unknown option") << "--to 10.0.0.255"
                                    << "unknown option '--to'";
}

void TestLabSender::parseBadOptions() {
    QFETCH(QString, Args);
    QFETCH(QString, Message);
    try {
        ParseOptions(Split(Args.toLatin1().constData()));
        QFAIL("accepted");
    } catch (const std::invalid_argument& e) {
        QCOMPARE(QString::fromLatin1(e.what()), Message);
    }
}

void TestLabSender::responseIsTheWireFormat() {
    // The exact bytes on the wire are checked, with every line ending in CR LF, the last one
    // included.
    QCOMPARE(QByteArray::fromStdString(FindServerResponse(7, 1000)),
             QByteArray("protocol=aloha\r\napplication=quillory\r\n"
                        "message_type=find_server_response\r\nserver_name=SRV-0007\r\n"
                        "server_ip_address=198.18.100.107\r\nserver_port=15350\r\n"));
}

void TestLabSender::responsesOfOneRunAreDistinctAndEqualInSize() {
    const int Names = 20000;
    QSet<QString> Seen;
    // Every response must match the size of index 0's, so the datagram length does not depend on
    // the index in one run.
    const std::size_t Size = FindServerResponse(0, Names).size();
    for (int i = 0; i < Names; ++i) {
        const std::string d = FindServerResponse(i, Names);
        QCOMPARE(d.size(), Size);
        Seen.insert(Field(d, "server_name"));
    }
    // A set as large as the loop count shows no two indexes share a name.
    QCOMPARE(Seen.size(), Names);
    // The last index of a 20000-name run.
    QCOMPARE(ServerName(19999, Names), std::string("SRV-19999"));
}

void TestLabSender::labInterface_data() {
    QTest::addColumn<std::vector<TInterfaceAddress>>("Addresses");
    QTest::addColumn<QString>("Found");
    const auto Lo = Iface("lo", "127.0.0.1", "255.0.0.0", nullptr);
    QTest::newRow("the lab link beside loopback")
        << std::vector{Lo, Iface("lab0", "198.18.0.1", "255.255.255.0", "198.18.0.255")} << "lab0";
    QTest::newRow("loopback only") << std::vector{Lo} << "";
    QTest::newRow("the machine's own network")
        << std::vector{Lo, Iface("eth0", "10.4.0.17", "255.255.0.0", "10.4.255.255")} << "";
    // The other rows change one of those three, or give no broadcast, and must find nothing; an
    // empty Found stands for nullopt.
    QTest::newRow("lab address with a wider mask broadcasts beyond the lab")
        << std::vector{Iface("lab0", "198.18.0.1", "255.254.0.0", "198.19.255.255")} << "";
    QTest::newRow("another host of the lab subnet")
        << std::vector{Iface("lab0", "198.18.0.2", "255.255.255.0", "198.18.0.255")} << "";
    QTest::newRow("point-to-point link without broadcast")
        << std::vector{Iface("tun0", "198.18.0.1", "255.255.255.0", nullptr)} << "";
}

void TestLabSender::labInterface() {
    QFETCH(std::vector<TInterfaceAddress>, Addresses);
    QFETCH(QString, Found);
    const auto Name = FindLabInterface(Addresses);
    // value_or maps "no interface" to the empty string that the rows expect.
    QCOMPARE(QString::fromStdString(Name.value_or("")), Found);
}

void TestLabSender::floodHoldsEveryKind() {
    // The seed is 42, with 1000 names and a pool of 1000 junk names.
    TFloodGenerator g(42, 1000, 1000);
    std::array<int, FloodKindCount> Counts{};
    std::string d;
    bool SawNul = false;
    // Over 20000 draws each datagram must be non-empty and at most MaxDatagram bytes, and
    // Oversized ones exactly MaxDatagram bytes.
    for (int i = 0; i < 20000; ++i) {
        const EFloodKind k = g.Next(d);
        ++Counts[int(k)];
        QVERIFY(!d.empty());
        QVERIFY(d.size() <= MaxDatagram);
        if (k == EFloodKind::Oversized)
            QCOMPARE(d.size(), MaxDatagram);
        if (k == EFloodKind::NulText)
            SawNul = SawNul || d.find('\0') != std::string::npos;
    }
    for (int k = 0; k < FloodKindCount; ++k)
        QVERIFY2(Counts[k] > 0, FloodKindName(EFloodKind(k)));
    QVERIFY(SawNul);
}

void TestLabSender::floodRepeatsEveryNameInTurn() {
    // The flood check lists each of the names exactly once; that only holds if
    // every name keeps coming back among the junk.
    const int Names = 1000;
    // The third constructor argument bounds the junk names, as randomPoolBoundsTheJunkNames
    // checks.
    TFloodGenerator g(7, Names, 1000);
    std::string d;
    int Valid = 0;
    // Valid responses come in index order 0, 1, …, 999 and then start over; three full rounds are
    // checked.
    while (Valid < 3 * Names) {
        if (g.Next(d) != EFloodKind::ValidResponse)
            continue;
        QCOMPARE(d, FindServerResponse(Valid % Names, Names));
        ++Valid;
    }
}

void TestLabSender::floodIsReproducible() {
    // a and b share seed 5, while c has seed 6.
    TFloodGenerator a(5, 1000, 100), b(5, 1000, 100), c(6, 1000, 100);
    std::string da, db, dc;
    bool Differs = false;
    for (int i = 0; i < 2000; ++i) {
        a.Next(da);
        b.Next(db);
        c.Next(dc);
        // The same seed gives the same datagram at every step.
        QCOMPARE(da, db);
        Differs = Differs || da != dc;
    }
    // A different seed must differ at least once within 2000 draws.
    QVERIFY(Differs);
}

void TestLabSender::randomPoolBoundsTheJunkNames() {
    TFloodGenerator g(3, 1000, 50);
    QSet<QString> Junk;
    std::string d;
    for (int i = 0; i < 50000; ++i) {
        const EFloodKind k = g.Next(d);
        if (k == EFloodKind::FindServerResponse || k == EFloodKind::ServerAnnounce)
            Junk.insert(Field(d, "server_name"));
    }
    // The pool's values, and the empty name of a message that lacks the field.
    QVERIFY(Junk.size() <= 50 + 1);
    // The lower bound shows that junk names vary, not one value repeated.
    QVERIFY(Junk.size() > 10);
}

void TestLabSender::reportIsOneJsonObject() {
    TReport r;
    r.Mode = "flood";
    // The quote in the interface name checks that strings are escaped inside the JSON.
    r.Interface = "lab\"0";
    r.Sent = 12;
    r.Bytes = 1440;
    r.Seconds = 0.5;
    r.Names = 1000;
    r.Kinds = {{"valid_response", 10}, {"oversized", 2}};
    const std::string Line = FormatReport(r);
    // The report is a single line, so a reader can take one JSON object per line.
    QVERIFY(Line.find('\n') == std::string::npos);
    QJsonParseError Error{};
    const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(Line), &Error).object();
    QCOMPARE(Error.error, QJsonParseError::NoError);
    QCOMPARE(o["interface"].toString(), QString("lab\"0"));
    // The destination is filled in by FormatReport; the test never sets it.
    QCOMPARE(o["destination"].toString(), QString("198.18.0.255:15350"));
    QCOMPARE(o["sent"].toInteger(), 12);
    // achieved_rate is Sent divided by Seconds: 12 / 0.5 = 24.
    QCOMPARE(o["achieved_rate"].toDouble(), 24.0);
    QCOMPARE(o["kinds"].toObject()["oversized"].toInteger(), 2);
}

// Distinct names never repeat, long ones still fit a message, one repeated
// name is one datagram over and over, and junk carries no accepted header.
void TestLabSender::profilesSendWhatTheySay() {
    const auto Take = [](EProfile Profile, int Count) {
        // Each profile runs with 1000 names and seed 1; the vector is pre-sized and filled in
        // place.
        TProfileGenerator Generator(Profile, 1000, 1);
        std::vector<std::string> Out(static_cast<std::size_t>(Count));
        for (std::string& Datagram : Out)
            Generator.Next(Datagram);
        return Out;
    };
    const auto Distinct = Take(EProfile::Distinct, 2000);
    // 2000 Distinct datagrams give 2000 set entries, so none repeats.
    QCOMPARE(std::set<std::string>(Distinct.begin(), Distinct.end()).size(), std::size_t(2000));
    for (const std::string& Datagram : Take(EProfile::Long, 10)) {
        // Long datagrams stay between 1900 and 2048 bytes.
        QVERIFY(Datagram.size() > 1900);
        QVERIFY(Datagram.size() <= 2048);
    }
    const auto Repeated = Take(EProfile::Repeated, 50);
    // All 50 Repeated datagrams collapse to one set entry.
    QCOMPARE(std::set<std::string>(Repeated.begin(), Repeated.end()).size(), std::size_t(1));
    // A junk datagram may only start with the accepted header if it is over 2048 bytes.
    for (const std::string& Datagram : Take(EProfile::Junk, 200))
        QVERIFY(Datagram.rfind("protocol=aloha\r\napplication=quillory\r\n", 0) != 0 ||
                Datagram.size() > 2048);
}

// Builds a main that runs the tests without creating any application object.
QTEST_APPLESS_MAIN(TestLabSender)
#include "tst_labsender.moc"
