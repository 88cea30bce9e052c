// bench_firstrow: from a Scan press to the first row of one server.
//
// One "aloha serve" host answers in the lab. Trials alternate between
//   window:  a shown TfrmMain (offscreen), btnScan clicked;
//   minimal: the least Qt program that does the same: a button whose click binds
//            a UDP socket to 15350, broadcasts a find request, and puts the first
//            find response it gets into a QTableWidget row.
// Timed is the click to the row's insertion into the list's model, in this
// process, each trial with a fresh window; the two see the same server, the same
// event loop and the same machine load. Before each click the benchmark asks
// access("/bench_firstrow:press"), a mark to count system calls from with
// strace (see bench/README.md). Prints every trial, both medians and the
// ratio window/minimal, and a JSON line.
#include "AlohaMessages.h"
#include "LabCheck.h"
#include "LabReceivers.h"
#include "LabRun.h"
#include "LabScan.h"
#include "Main.h"
#include "platform/base/AnsiCodePage.h"
#include "platform/widgets/FlatButton.h"
#include "platform/widgets/ListGrid.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkDatagram>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QUdpSocket>
#include <QVBoxLayout>
#include <QWindow>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const QString Application = QStringLiteral("quillory");
const QHostAddress LabBroadcast(QString::fromLatin1(lab::Broadcast));
constexpr quint16 AlohaPort = lab::AlohaPort;

const char* const Usage =
    "Usage: scripts/netlab -- build/bin/bench_firstrow [--repeats R]\n"
    "\n"
    "Scan press to the first row of one server ('aloha serve' in the lab), in the\n"
    "window and in a minimal Qt program, R trials each (default 15), alternating.\n";

// Runs the loop until Done() holds; false after TimeoutMs.
template <typename Cond> bool WaitFor(Cond Done, int TimeoutMs) {
    QElapsedTimer Timer;
    Timer.start();
    while (!Done()) {
        if (Timer.elapsed() > TimeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

void Wait(int Ms) {
    QEventLoop Loop;
    QTimer::singleShot(Ms, &Loop, &QEventLoop::quit);
    Loop.exec();
}

void Expose(QWidget& Widget) {
    Widget.show();
    if (!WaitFor([&] { return Widget.windowHandle() && Widget.windowHandle()->isExposed(); }, 5000))
        throw std::runtime_error("the window was never exposed");
    Wait(50);
}

// Click to the first row inserted into Model; the caller has shown the window.
double TimeToFirstRow(QAbstractButton* Button, QAbstractItemModel* Model) {
    QElapsedTimer Clock;
    qint64 At = -1;
    const auto Connection = QObject::connect(Model, &QAbstractItemModel::rowsInserted, [&] {
        if (At < 0)
            At = Clock.nsecsElapsed();
    });
    // A mark for strace: the calls from here to the find request are the press's.
    (void)::access("/bench_firstrow:press", F_OK);
    Clock.start();
    Button->click();
    const bool Listed = WaitFor([&] { return At >= 0; }, 5000);
    QObject::disconnect(Connection);
    if (!Listed)
        throw std::runtime_error("no row within 5 s");
    return At / 1e6;
}

double WindowTrial() {
    TfrmMain Form;
    Expose(Form);
    const double Ms = TimeToFirstRow(Form.btnScan, Form.grdServers->model());
    Form.close();
    return Ms;
}

// The minimal program: what any Qt program must do to list one answering server.
class TMinimal : public QWidget {
public:
    TMinimal() {
        resize(647, 348);
        auto* Layout = new QVBoxLayout(this);
        Button = new QPushButton(QStringLiteral("Scan"), this);
        Table = new QTableWidget(0, 3, this);
        Layout->addWidget(Button);
        Layout->addWidget(Table);
        QObject::connect(Button, &QPushButton::clicked, this, [this] { Scan(); });
    }
    QPushButton* Button;
    QTableWidget* Table;

private:
    void Scan() {
        Socket = std::make_unique<QUdpSocket>();
        if (!Socket->bind(QHostAddress::AnyIPv4, AlohaPort,
                          QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint))
            return;
        QObject::connect(Socket.get(), &QUdpSocket::readyRead, this, [this] { Read(); });
        Socket->writeDatagram(
            AnsiEncode(BuildFindServerMessage(Application, QString::fromLatin1(lab::Address))),
            LabBroadcast, AlohaPort);
    }
    void Read() {
        while (Socket->hasPendingDatagrams()) {
            const auto Message =
                DecodeMessage(AnsiDecode(Socket->receiveDatagram().data()), Application);
            if (!Message || Message->Kind != TAlohaMessageKind::FindServerResponse)
                continue;
            const int Row = Table->rowCount();
            Table->insertRow(Row);
            Table->setItem(Row, 0, new QTableWidgetItem(Message->ServerName));
            Table->setItem(Row, 1, new QTableWidgetItem(Message->ServerIPAddress));
            Table->setItem(Row, 2, new QTableWidgetItem(QString::number(Message->ServerPort)));
        }
    }
    std::unique_ptr<QUdpSocket> Socket;
};

double MinimalTrial() {
    TMinimal Program;
    Expose(Program);
    return TimeToFirstRow(Program.Button, Program.Table->model());
}

} // namespace

int main(int argc, char* argv[]) {
    int Repeats = 15;
    for (int i = 1; i < argc; ++i) {
        const std::string Option = argv[i];
        if (Option == "--help" || Option == "-h") {
            std::fputs(Usage, stdout);
            return 0;
        }
        try {
            if (Option != "--repeats" || i + 1 >= argc)
                throw std::invalid_argument("unknown option or missing value '" + Option + "'");
            Repeats = static_cast<int>(labsender::WholeNumberOption(Option, argv[++i], 1, 1000));
        } catch (const std::exception& E) {
            std::fprintf(stderr, "bench_firstrow: %s\n", E.what());
            return 2;
        }
    }
    const QTemporaryDir State;
    if (const int Status = labsender::EnterLabWithTemporaryLogs("bench_firstrow", State))
        return Status;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication App(argc, argv);

    std::vector<double> Window, Minimal;
    try {
        // "aloha serve" as a host of its own, found as the tests find it.
        qputenv("LANFINDER_BIN_DIR", QFile::encodeName(QCoreApplication::applicationDirPath()));
        qputenv("LANFINDER_SOURCE_DIR", LANFINDER_SOURCE_DIR);
        labscan::TServerHosts Server;
        if (!Server.Start({QStringLiteral("SRV-FIRST")}))
            throw std::runtime_error("the server host did not come up");
        // One unmeasured trial of each warms the caches.
        WindowTrial();
        MinimalTrial();
        std::printf("%5s %12s %12s\n", "trial", "window ms", "minimal ms");
        for (int T = 0; T < Repeats; ++T) {
            // Which goes first changes every trial.
            if (T % 2 == 0) {
                Window.push_back(WindowTrial());
                Minimal.push_back(MinimalTrial());
            } else {
                Minimal.push_back(MinimalTrial());
                Window.push_back(WindowTrial());
            }
            std::printf("%5d %12.2f %12.2f\n", T + 1, Window.back(), Minimal.back());
            std::fflush(stdout);
        }
    } catch (const std::exception& E) {
        std::fprintf(stderr, "bench_firstrow: %s\n", E.what());
        return 1;
    }
    const double W = labsender::Median(Window), M = labsender::Median(Minimal);
    std::printf("median: window %.2f ms, minimal %.2f ms, ratio %.2f (goal at most 1.2)\n", W, M,
                W / M);
    std::printf("{\"window_ms\":%.3f,\"minimal_ms\":%.3f,\"ratio\":%.3f,\"repeats\":%d}\n", W, M,
                W / M, Repeats);
    return 0;
}
