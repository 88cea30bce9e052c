// bench_flood_window: the window's side of bench_flood, a program of its own so
// that the driver can run the Windows build under wine as well.
//
//   bench_flood_window CLOSE-AT-MS escape|exit
//
// Shows the window, presses Scan and prints "scan" on standard output; the
// driver starts the flood then. With CLOSE-AT-MS > 0, Escape is pressed (or
// Exit clicked) that long after Scan, queued from another thread as input
// arrives from outside. Ends with one JSON line: the tick times after Scan, when
// the completion box came, and how long the close took.
#include "Main.h"
#include "platform/widgets/FlatButton.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

int main(int argc, char* argv[]) {
    if (argc != 3 || (std::strcmp(argv[2], "escape") != 0 && std::strcmp(argv[2], "exit") != 0)) {
        std::fputs("Usage: bench_flood_window CLOSE-AT-MS escape|exit (run by bench_flood)\n",
                   stderr);
        return 2;
    }
    const int CloseAtMs = std::atoi(argv[1]);
    const bool ByExit = std::strcmp(argv[2], "exit") == 0;
    QApplication Application(argc, argv);
    TfrmMain Form;
    Form.show();
    QElapsedTimer Clock;
    std::vector<qint64> Ticks;
    std::atomic<qint64> ClosePosted{-1};
    qint64 Closed = -1, Box = -1;

    struct TFilter : QObject {
        std::function<bool(QObject*, QEvent*)> Fn;
        bool eventFilter(QObject* O, QEvent* E) override { return Fn(O, E); }
    } Filter;
    Filter.Fn = [&](QObject* O, QEvent* E) {
        if (O == Form.tmrScan && E->type() == QEvent::Timer)
            Ticks.push_back(Clock.elapsed());
        if (O == &Form && E->type() == QEvent::Close && Closed < 0)
            Closed = Clock.elapsed();
        return false;
    };
    Form.tmrScan->installEventFilter(&Filter);
    Form.installEventFilter(&Filter);
    QTimer BoxPoll;
    QObject::connect(&BoxPoll, &QTimer::timeout, [&] {
        if (auto* Shown = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            if (Box < 0)
                Box = Clock.elapsed();
            Shown->done(QMessageBox::Ok);
        }
    });
    BoxPoll.start(5);
    while (!Form.windowHandle() || !Form.windowHandle()->isExposed())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);

    Clock.start();
    Form.btnScan->click();
    std::fputs("scan\n", stdout);
    std::fflush(stdout);
    std::thread Presser;
    if (CloseAtMs > 0)
        Presser = std::thread([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(CloseAtMs));
            ClosePosted = Clock.elapsed();
            QMetaObject::invokeMethod(
                &Form,
                [&Form, ByExit] {
                    if (ByExit)
                        QTest::mouseClick(Form.btnExit, Qt::LeftButton);
                    else
                        QTest::keyClick(&Form, Qt::Key_Escape);
                },
                Qt::QueuedConnection);
        });
    QEventLoop Loop;
    QTimer Check;
    QObject::connect(&Check, &QTimer::timeout, [&] {
        if ((CloseAtMs > 0 && Closed >= 0) || (CloseAtMs == 0 && Box >= 0) ||
            Clock.elapsed() > 120000)
            Loop.quit();
    });
    Check.start(20);
    Loop.exec();
    if (Presser.joinable())
        Presser.join();
    std::string Json = "{\"ticks\":[";
    for (std::size_t i = 0; i < Ticks.size(); ++i)
        Json += (i ? "," : "") + std::to_string(Ticks[i]);
    Json += "],\"box_ms\":" + std::to_string(Box) + ",\"close_ms\":" +
            std::to_string(ClosePosted >= 0 && Closed >= 0 ? Closed - ClosePosted : -1) + "}";
    std::printf("%s\n", Json.c_str());
    std::fflush(stdout);
    return 0;
}
