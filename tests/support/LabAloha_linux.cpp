/*
 * On Linux, each TLabAloha wraps one QProcess that runs the aloha binary from LANFINDER_BIN_DIR,
 * either directly or inside scripts/netlab as a named lab host.
 */
#include "LabAloha.h"

#include <QFile>
#include <QProcess>

namespace {

QString AlohaBinary() {
    return qEnvironmentVariable("LANFINDER_BIN_DIR") + QStringLiteral("/aloha");
}

QString Netlab() {
    return qEnvironmentVariable("LANFINDER_SOURCE_DIR") + QStringLiteral("/scripts/netlab");
}

} // namespace

QString LabAlohaProblem() {
    // The result is empty only when both the binary and netlab exist.
    if (!QFile::exists(AlohaBinary()))
        return "no aloha at " + AlohaBinary();
    if (!QFile::exists(Netlab()))
        return "no netlab at " + Netlab();
    return {};
}

struct TLabAloha::TState {
    QProcess Process;
};

TLabAloha::TLabAloha(const QStringList& Arguments, const QString& HostName)
    : FState(std::make_unique<TState>()) {
    // With a host name, the command becomes netlab host NAME -- aloha ARGS.
    if (HostName.isEmpty())
        FState->Process.start(AlohaBinary(), Arguments);
    else
        FState->Process.start(Netlab(),
                              QStringList{"host", HostName, "--", AlohaBinary()} + Arguments);
}

TLabAloha::~TLabAloha() {
    // A process that is still running is killed and waited for up to 5 seconds.
    if (FState->Process.state() != QProcess::NotRunning) {
        FState->Process.kill();
        FState->Process.waitForFinished(5000);
    }
}

QByteArray TLabAloha::ReadOutput() {
    return FState->Process.readAllStandardOutput();
}

QByteArray TLabAloha::ReadError() {
    return FState->Process.readAllStandardError();
}

void TLabAloha::Stop() {
    FState->Process.terminate();
}

int TLabAloha::Finish(int Timeout) {
    QProcess& Process = FState->Process;
    // A timeout and an end by signal or crash both give -1.
    if (!Process.waitForFinished(Timeout) || Process.exitStatus() != QProcess::NormalExit)
        return -1;
    return Process.exitCode();
}
