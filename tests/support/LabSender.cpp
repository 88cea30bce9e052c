/*
 * Builds lab_sender's options, datagrams and report. ParseOptions turns arguments into TOptions
 * and picks exactly one mode. TProfileGenerator and TFloodGenerator each hand out one datagram per
 * Next call: the first by profile and a running index, the second by drawing a weighted kind from
 * a seeded generator, so equal seeds repeat a run. FormatReport renders the totals as one JSON
 * line. Every message is a run of name=value lines ending in CR LF.
 */
#include "LabSender.h"

#include <arpa/inet.h>
#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace labsender {

namespace {

const std::string CrLf = "\r\n";

// stoll throws on no digits or on overflow, and the catch turns that into Used = 0, which the
// check below rejects. Used must cover the whole text, so "12x" fails; stoll skips leading white
// space, so " 12" passes.
long long ParseCount(const std::string& Option, const std::string& Text, long long Min,
                     long long Max) {
    std::size_t Used = 0;
    long long Value = 0;
    try {
        Value = std::stoll(Text, &Used, 10);
    } catch (const std::exception&) {
        Used = 0;
    }
    if (Text.empty() || Used != Text.size() || Value < Min || Value > Max)
        throw std::invalid_argument(Option + " wants a whole number from " + std::to_string(Min) +
                                    " to " + std::to_string(Max) + ", not '" + Text + "'");
    return Value;
}

// Max appears in the message as a whole number: the --rate limit 1e8 prints as 100000000.
double ParsePositive(const std::string& Option, const std::string& Text, double Max) {
    std::size_t Used = 0;
    double Value = 0;
    try {
        Value = std::stod(Text, &Used);
    } catch (const std::exception&) {
        Used = 0;
    }
    if (Text.empty() || Used != Text.size() || !std::isfinite(Value) || Value <= 0 || Value > Max)
        throw std::invalid_argument(Option + " wants a number above 0 and up to " +
                                    std::to_string(static_cast<long long>(Max)) + ", not '" + Text +
                                    "'");
    return Value;
}

// Line("server_port", "15350") gives "server_port=15350\r\n".
std::string Line(const std::string& Name, const std::string& Value) {
    return Name + "=" + Value + CrLf;
}

std::string JsonString(const std::string& Text) {
    std::string Out = "\"";
    for (unsigned char c : Text) {
        if (c == '"' || c == '\\') {
            Out += '\\';
            Out += static_cast<char>(c);
        } else if (c < 0x20) {
            char Buffer[8];
            std::snprintf(Buffer, sizeof Buffer, "\\u%04x", c);
            Out += Buffer;
        } else {
            Out += static_cast<char>(c);
        }
    }
    return Out + "\"";
}

// Fixed decimals: 1234.5678 gives "1234.6" by default and "1234.5678" with 4.
std::string JsonNumber(double Value, int Decimals = 1) {
    char Buffer[64];
    std::snprintf(Buffer, sizeof Buffer, "%.*f", Decimals, Value);
    return Buffer;
}

// Share of each kind in a flood, in hundredths. The valid responses are the
// largest share so that every name keeps coming back; the oversized ones are
// few because each costs as much as four hundred of the others.
constexpr std::array<int, FloodKindCount> FloodWeights = {40, 8, 8, 1, 8, 9, 9, 9, 8};

// Indexes FPools, one value pool per field; FieldCount sizes it.
enum EField { FServerName, FServerIP, FServerPort, FComputerName, FFromIP, FieldCount };

} // namespace

std::string UsageText() {
    return "Usage: lab_sender --rate N --seconds S [--names N]\n"
           "       lab_sender --burst K [--names N]\n"
           "       lab_sender --mix flood --count N [--rate N] [--names N] [--random-pool P]\n"
           "                  [--seed S]\n"
           "       lab_sender --profile cycling|distinct|long|repeated|junk|find --seconds S\n"
           "                  [--rate N] [--names N] [--seed S]\n"
           "\n"
           "Sends \"aloha\" datagrams to 198.18.0.255:15350, and only inside the network lab\n"
           "(an interface holding 198.18.0.1/24); anywhere else it refuses to start.\n"
           "Valid find_server_response datagrams go round --names distinct servers\n"
           "(default 1000). --rate paces the sending; --burst sends K back to back;\n"
           "--mix flood mixes valid responses with junk of every kind; --profile keeps up\n"
           "one hostile host's stream for S seconds. Prints what it sent\n"
           "as one JSON line.\n";
}

// Value takes the argument after an option and moves i past it, so each option consumes its value.
// A repeated option overwrites the earlier one, and --burst and --count both write Count. The
// combinations are checked only after every argument is read.
TOptions ParseOptions(const std::vector<std::string>& Args) {
    TOptions Options;
    bool HaveRate = false, HaveSeconds = false, HaveBurst = false, HaveFlood = false,
         HaveCount = false, HaveProfile = false;
    for (std::size_t i = 0; i < Args.size(); ++i) {
        const std::string& Option = Args[i];
        auto Value = [&]() -> const std::string& {
            if (i + 1 >= Args.size())
                throw std::invalid_argument(Option + " needs a value");
            return Args[++i];
        };
        if (Option == "--rate") {
            Options.Rate = ParsePositive(Option, Value(), 1e8);
            HaveRate = true;
        } else if (Option == "--seconds") {
            Options.Seconds = ParsePositive(Option, Value(), 86400);
            HaveSeconds = true;
        } else if (Option == "--burst") {
            Options.Count = ParseCount(Option, Value(), 1, 100000000);
            HaveBurst = true;
        } else if (Option == "--count") {
            Options.Count = ParseCount(Option, Value(), 1, 1000000000);
            HaveCount = true;
        } else if (Option == "--names") {
            Options.Names = static_cast<int>(ParseCount(Option, Value(), 1, 1000000));
        } else if (Option == "--random-pool") {
            Options.RandomPool = static_cast<int>(ParseCount(Option, Value(), 0, 1000000));
        } else if (Option == "--seed") {
            Options.Seed =
                static_cast<std::uint64_t>(ParseCount(Option, Value(), 0, 9223372036854775807LL));
        } else if (Option == "--profile") {
            const std::string& Name = Value();
            bool Known = false;
            // Matching against ProfileName means the --profile spellings are the same ones the
            // generator's names use.
            for (EProfile Profile : {EProfile::Cycling, EProfile::Distinct, EProfile::Long,
                                     EProfile::Repeated, EProfile::Junk, EProfile::Find})
                if (Name == ProfileName(Profile)) {
                    Options.Profile = Profile;
                    Known = true;
                }
            if (!Known)
                throw std::invalid_argument("unknown profile '" + Name + "'");
            HaveProfile = true;
        } else if (Option == "--mix") {
            const std::string& Mix = Value();
            if (Mix != "flood")
                throw std::invalid_argument("--mix knows only 'flood', not '" + Mix + "'");
            HaveFlood = true;
        } else {
            throw std::invalid_argument("unknown option '" + Option + "'");
        }
    }
    // Modes are tried in the order profile, flood, burst, rate, and conflicting options throw.
    // "--rate 100 --seconds 5" gives Rate mode; "--burst 10 --rate 5" throws.
    if (HaveProfile) {
        if (HaveFlood || HaveBurst || HaveCount || !HaveSeconds)
            throw std::invalid_argument("--profile takes --seconds S (and --rate), nothing else");
        Options.Mode = TOptions::EMode::Profile;
    } else if (HaveFlood) {
        if (HaveBurst || HaveSeconds)
            throw std::invalid_argument("--mix flood takes --count, not --burst or --seconds");
        if (!HaveCount)
            throw std::invalid_argument("--mix flood needs --count N");
        Options.Mode = TOptions::EMode::Flood;
    } else if (HaveBurst) {
        if (HaveRate || HaveSeconds || HaveCount)
            throw std::invalid_argument("--burst goes alone: no --rate, --seconds or --count");
        Options.Mode = TOptions::EMode::Burst;
    } else if (HaveRate || HaveSeconds) {
        if (!HaveRate || !HaveSeconds)
            throw std::invalid_argument("--rate and --seconds go together");
        if (HaveCount)
            throw std::invalid_argument("--count belongs to --mix flood");
        Options.Mode = TOptions::EMode::Rate;
    } else {
        // No mode was asked for.
        throw std::invalid_argument("say what to send: --rate N --seconds S, --burst K or "
                                    "--mix flood --count N");
    }
    return Options;
}

// The width grows with the largest index so that every name of a run has the same length. Names
// 1000 tops at 999, width 4, "SRV-0042". Names 100000 tops at 99999, width 5, "SRV-00042".
std::string ServerName(int Index, int Names) {
    int Width = 4;
    for (int Top = Names - 1; Top >= 10000; Top /= 10)
        ++Width;
    char Buffer[32];
    std::snprintf(Buffer, sizeof Buffer, "SRV-%0*d", Width, Index);
    return Buffer;
}

std::string ServerAddress(int Index) {
    // Three digits in each varying octet keep every response of a run the same
    // size. The addresses repeat after 24,336 servers; only the names must differ.
    const int Host = 100 + Index % 156;
    // Index 200 gives Host 100 + 44 = 144 and Net 100 + 1 = 101, so 198.18.101.144. 156 × 156 =
    // 24,336 is the period.
    const int Net = 100 + (Index / 156) % 156;
    return "198.18." + std::to_string(Net) + "." + std::to_string(Host);
}

// The six lines always come in this order, with port 15350 and application quillory.
std::string FindServerResponse(int Index, int Names) {
    return Line("protocol", "aloha") + Line("application", "quillory") +
           Line("message_type", "find_server_response") +
           Line("server_name", ServerName(Index, Names)) +
           Line("server_ip_address", ServerAddress(Index)) + Line("server_port", "15350");
}

// "unknown" covers a value outside the named enumerators.
const char* ProfileName(EProfile Profile) {
    switch (Profile) {
    case EProfile::Cycling:
        return "cycling";
    case EProfile::Distinct:
        return "distinct";
    case EProfile::Long:
        return "long";
    case EProfile::Repeated:
        return "repeated";
    case EProfile::Junk:
        return "junk";
    case EProfile::Find:
        return "find";
    }
    return "unknown";
}

TProfileGenerator::TProfileGenerator(EProfile Profile, int Names, std::uint64_t Seed)
    : FProfile(Profile), FNames(Names), FRandom(Seed) {}

// FIndex counts the calls made so far and drives every profile except Junk. Cycling wraps with
// Index % FNames, so Names 3 gives servers 0, 1, 2, 0, and so on. Repeated always sends server 0
// of a one-name run.
void TProfileGenerator::Next(std::string& Datagram) {
    const long long Index = FIndex++;
    switch (FProfile) {
    case EProfile::Cycling:
        Datagram = FindServerResponse(static_cast<int>(Index % FNames), FNames);
        return;
    case EProfile::Repeated:
        Datagram = FindServerResponse(0, 1);
        return;
    case EProfile::Distinct:
    case EProfile::Long: {
        char Name[32];
        // A ten-digit zero-padded index, so each call gets a new name up to 10^10 calls. Long pads
        // the name with 'x' to exactly 1900 characters. Index % 24336 stays inside ServerAddress's
        // period.
        std::snprintf(Name, sizeof Name, "SRV-%010lld", Index);
        std::string Server = Name;
        // Long names still fit the 2,048 bytes a message may have.
        if (FProfile == EProfile::Long)
            Server.append(1900 - Server.size(), 'x');
        Datagram = Line("protocol", "aloha") + Line("application", "quillory") +
                   Line("message_type", "find_server_response") + Line("server_name", Server) +
                   Line("server_ip_address", ServerAddress(static_cast<int>(Index % 24336))) +
                   Line("server_port", "15350");
        return;
    }
    case EProfile::Find:
        // A find_server request rather than a response; its computer_name cycles through the run's
        // names as Cycling does.
        Datagram = Line("protocol", "aloha") + Line("application", "quillory") +
                   Line("message_type", "find_server") +
                   Line("computer_name", ServerName(static_cast<int>(Index % FNames), FNames)) +
                   Line("from_ip_address", "198.18.0.1");
        return;
    case EProfile::Junk:
        // Four cases drawn evenly: 1 to 512 random bytes, a response for another application, a
        // protocol spelled "Aloha", and MaxDatagram bytes of 'x'.
        switch (FRandom() % 4) {
        case 0:
            Datagram.resize(1 + FRandom() % 512);
            for (char& c : Datagram)
                c = static_cast<char>(FRandom());
            return;
        case 1:
            Datagram = Line("protocol", "aloha") + Line("application", "other") +
                       Line("message_type", "find_server_response") +
                       Line("server_name", ServerName(static_cast<int>(Index % FNames), FNames));
            return;
        case 2:
            Datagram = Line("protocol", "Aloha") + Line("application", "quillory") +
                       Line("message_type", "find_server_response") +
                       Line("server_name", "SRV-0000");
            return;
        default:
            Datagram.assign(MaxDatagram, 'x');
            return;
        }
    }
}

// These strings become the keys of the report's kinds object.
const char* FloodKindName(EFloodKind Kind) {
    switch (Kind) {
    case EFloodKind::ValidResponse:
        return "valid_response";
    case EFloodKind::RandomBytes:
        return "random_bytes";
    case EFloodKind::NulText:
        return "nul_text";
    case EFloodKind::Oversized:
        return "oversized";
    case EFloodKind::FindServer:
        return "random_find_server";
    case EFloodKind::FindServerResponse:
        return "random_find_server_response";
    case EFloodKind::ServerAnnounce:
        return "random_server_announce";
    case EFloodKind::ServerHello:
        return "random_server_hello";
    case EFloodKind::ServerGoodbye:
        return "random_server_goodbye";
    }
    return "unknown";
}

// One empty pool per field. The pools fill only when RandomPool is above 0.
TFloodGenerator::TFloodGenerator(std::uint64_t Seed, int Names, int RandomPool)
    : FRandom(Seed), FNames(Names), FRandomPool(RandomPool) {
    FPools.resize(FieldCount);
}

std::string TFloodGenerator::RandomText(std::size_t MaxLength) {
    // Mostly printable, with the characters that break things: separators, line
    // breaks, markup, control characters and bytes above 127.
    static const std::string Nasty = "=\r\n<>&\"'\t\x01\x1b\x7f";
    // The modulus uses MaxLength + 1, so both the empty text and the full length can come out.
    const std::size_t Length = FRandom() % (MaxLength + 1);
    std::string Text;
    Text.reserve(Length);
    for (std::size_t i = 0; i < Length; ++i) {
        // 80 in 100 characters are printable ASCII from ' ' to '~' (95 choices), 12 come from
        // Nasty, and 8 are bytes from 0x80 to 0xFF.
        const unsigned Pick = FRandom() % 100;
        if (Pick < 80)
            Text += static_cast<char>(' ' + FRandom() % 95);
        else if (Pick < 92)
            Text += Nasty[FRandom() % Nasty.size()];
        else
            Text += static_cast<char>(0x80 + FRandom() % 128);
    }
    return Text;
}

std::string TFloodGenerator::FieldValue(int Field) {
    std::vector<std::string>& Pool = FPools[Field];
    // With a pool size P above 0, the first P values of each field are new and get stored. After
    // that, every call returns one of those P, so a long flood repeats a bounded set. With P = 2,
    // calls 1 and 2 make new values and call 3 on picks from them. With 0, every value is new and
    // none is kept.
    if (FRandomPool > 0 && static_cast<int>(Pool.size()) >= FRandomPool)
        return Pool[FRandom() % Pool.size()];
    std::string Value;
    switch (Field) {
    case FServerPort: {
        static const char* const Odd[] = {"$3BF6",       "0x3bf6", " 42", "42 ", "abc", "",
                                          "99999999999", "-1",     "0",   "+7",  "$",   "0x"};
        // Half are decimal renderings of a random signed 32-bit value; the other half are odd
        // spellings taken from the table.
        if (FRandom() % 2)
            Value = std::to_string(static_cast<std::int32_t>(FRandom()));
        else
            Value = Odd[FRandom() % std::size(Odd)];
        break;
    }
    case FServerIP:
    case FFromIP:
        // Two in three look dotted, with a first octet up to 299; the rest are random text of up
        // to 20 characters.
        if (FRandom() % 3) {
            Value = std::to_string(FRandom() % 300) + "." + std::to_string(FRandom() % 256) + "." +
                    std::to_string(FRandom() % 256) + "." + std::to_string(FRandom() % 256);
        } else {
            Value = RandomText(20);
        }
        break;
    default:
        Value = RandomText(40);
        break;
    }
    if (FRandomPool > 0)
        Pool.push_back(Value);
    return Value;
}

std::string TFloodGenerator::Header(const char* Kind) {
    // Nine in ten carry a header this system accepts, so the fields behind it
    // reach the handlers; the rest are near misses the classifier must drop.
    switch (FRandom() % 20) {
    // 1 in 20 spells the protocol "Aloha" and 1 in 20 leaves the protocol line out. The other 18
    // use the lowercase value, and a quarter of those write the key as "PROTOCOL".
    case 0:
        return Line("protocol", "Aloha") + Line("application", "quillory") +
               Line("message_type", Kind);
    case 1:
        return Line("application", "quillory") + Line("message_type", Kind);
    default:
        return Line(FRandom() % 4 ? "protocol" : "PROTOCOL", "aloha") +
               Line("application", "quillory") + Line("message_type", Kind);
    }
}

std::string TFloodGenerator::RandomMessage(EFloodKind Kind) {
    // Each pair gives the line's name and the FPools index its value comes from.
    std::vector<std::pair<const char*, int>> Fields;
    const char* Type = "";
    switch (Kind) {
    case EFloodKind::FindServer:
        Type = "find_server";
        Fields = {{"computer_name", FComputerName}, {"from_ip_address", FFromIP}};
        break;
    case EFloodKind::FindServerResponse:
        Type = "find_server_response";
        Fields = {{"server_name", FServerName},
                  {"server_ip_address", FServerIP},
                  {"server_port", FServerPort}};
        break;
    case EFloodKind::ServerAnnounce:
        Type = "server_announce";
        Fields = {{"server_ip_address", FServerIP},
                  {"server_port", FServerPort},
                  {"server_name", FServerName}};
        break;
    case EFloodKind::ServerHello:
        Type = "server_hello";
        Fields = {{"server_name", FServerName}, {"server_ip_address", FServerIP}};
        break;
    default:
        Type = "server_goodbye";
        Fields = {{"server_name", FServerName}, {"server_ip_address", FServerIP}};
        break;
    }
    std::string Text = Header(Type);
    for (const auto& [Name, Field] : Fields) {
        if (FRandom() % 10 == 0)
            continue; // a missing field reads as empty text
        Text += Line(Name, FieldValue(Field));
    }
    return Text;
}

EFloodKind TFloodGenerator::Next(std::string& Datagram) {
    // The weights sum to 100 and Pick is below 100, so the loop always stops inside the array.
    // Pick 45 passes the first weight (40) and stops at index 1; Pick 56 passes 40 and 8, has 8
    // left against the next 8, and stops at index 3.
    int Pick = static_cast<int>(FRandom() % 100);
    int Index = 0;
    while (Pick >= FloodWeights[Index]) {
        Pick -= FloodWeights[Index];
        ++Index;
    }
    const auto Kind = static_cast<EFloodKind>(Index);
    switch (Kind) {
    case EFloodKind::ValidResponse:
        // Valid responses visit the names in order and wrap around, so every name keeps coming
        // back.
        Datagram = FindServerResponse(FNextName, FNames);
        FNextName = (FNextName + 1) % FNames;
        break;
    case EFloodKind::RandomBytes: {
        const std::size_t Length = 1 + FRandom() % 512;
        Datagram.resize(Length);
        for (char& c : Datagram)
            c = static_cast<char>(FRandom());
        break;
    }
    case EFloodKind::NulText: {
        Datagram = FindServerResponse(static_cast<int>(FRandom() % FNames), FNames);
        // One to three NULs go in at random positions, the end included. Inserting one shifts the
        // later bytes but leaves the response otherwise intact.
        const int Nuls = 1 + static_cast<int>(FRandom() % 3);
        for (int i = 0; i < Nuls; ++i)
            Datagram.insert(FRandom() % (Datagram.size() + 1), 1, '\0');
        break;
    }
    case EFloodKind::Oversized:
        if (FRandom() % 2) {
            Datagram.resize(MaxDatagram);
            for (char& c : Datagram)
                c = static_cast<char>(FRandom());
        } else {
            // A well-formed response for a known name, carried in a huge datagram.
            Datagram = FindServerResponse(static_cast<int>(FRandom() % FNames), FNames);
            const std::string Padding = "padding=";
            Datagram += Padding;
            // Makes the total exactly MaxDatagram bytes: the response, then "padding=", then 'x'
            // up to the room left for the final CR LF.
            Datagram.append(MaxDatagram - Datagram.size() - CrLf.size(), 'x');
            Datagram += CrLf;
        }
        break;
    default:
        Datagram = RandomMessage(Kind);
        break;
    }
    return Kind;
}

// The fields come out in a fixed order. The destination is built from the lab constants, and
// requested_rate appears only when positive. Achieved rate is Sent divided by Seconds: 5000 sent
// in 2.5 s gives 2000.0, and zero seconds gives 0.
std::string FormatReport(const TReport& Report) {
    std::string Out = "{\"mode\":" + JsonString(Report.Mode) +
                      ",\"interface\":" + JsonString(Report.Interface) + ",\"destination\":" +
                      JsonString(std::string(lab::Broadcast) + ":" + std::to_string(lab::AlohaPort)) +
                      ",\"sent\":" + std::to_string(Report.Sent) +
                      ",\"bytes\":" + std::to_string(Report.Bytes) +
                      ",\"seconds\":" + JsonNumber(Report.Seconds, 4);
    // The figure the benchmarks read: how fast the datagrams really went out.
    const double Achieved = Report.Seconds > 0 ? Report.Sent / Report.Seconds : 0;
    if (Report.RequestedRate > 0)
        Out += ",\"requested_rate\":" + JsonNumber(Report.RequestedRate);
    Out += ",\"achieved_rate\":" + JsonNumber(Achieved);
    Out += ",\"names\":" + std::to_string(Report.Names) + ",\"kinds\":{";
    bool First = true;
    // Kinds are written in the container's own order, with a comma before every entry but the
    // first.
    for (const auto& [Kind, Count] : Report.Kinds) {
        Out += (First ? "" : ",") + JsonString(Kind) + ":" + std::to_string(Count);
        First = false;
    }
    return Out + "}}";
}

} // namespace labsender
