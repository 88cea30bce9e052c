#include "LabAloha.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTest>

// The host starter and the test meet in a folder (LANFINDER_LAB_HOSTS): the test
// asks for a process with ID.start (its host name, then one argument a line) and
// for a signal with ID.signal; the starter writes what the process says to ID.out
// and ID.err and, once it has ended, its exit status to ID.status. Whole files
// appear by renaming, so neither side reads one half written.

namespace {

QString Spool() {
    QString Folder = qEnvironmentVariable("LANFINDER_LAB_HOSTS");
    if (Folder.startsWith(u'/'))
        Folder.prepend(QStringLiteral("Z:")); // wine's drive for the Linux root
    return Folder;
}

bool WriteWhole(const QString& Path, const QByteArray& Content) {
    QSaveFile File(Path);
    return File.open(QIODevice::WriteOnly) && File.write(Content) == Content.size() &&
           File.commit();
}

QByteArray NewPart(const QString& Path, qint64& Read) {
    QFile File(Path);
    if (!File.open(QIODevice::ReadOnly) || !File.seek(Read))
        return {};
    const QByteArray Part = File.readAll();
    Read += Part.size();
    return Part;
}

int NextId = 0;

} // namespace

QString LabAlohaProblem() {
    if (Spool().isEmpty() || !QDir(Spool()).exists())
        return QStringLiteral("no host starter: run the test through tests/support/lab_hosts.sh "
                              "(ctest does)");
    return {};
}

struct TLabAloha::TState {
    QString Path; // of its files, without the ending
    bool Host = false;
    qint64 OutputRead = 0;
    qint64 ErrorRead = 0;
    int Status = -2; // -2: not known to have ended
};

TLabAloha::TLabAloha(const QStringList& Arguments, const QString& HostName)
    : FState(std::make_unique<TState>()) {
    FState->Path = QDir(Spool()).filePath(QString::number(++NextId));
    FState->Host = !HostName.isEmpty();
    WriteWhole(FState->Path + QStringLiteral(".start"),
               (QStringList{HostName} + Arguments).join(u'\n').toUtf8() + '\n');
}

// Gone once this returns, as on Linux: the next test may want its port.
TLabAloha::~TLabAloha() {
    if (FState->Status != -2 || QFile::exists(FState->Path + QStringLiteral(".status")))
        return;
    WriteWhole(FState->Path + QStringLiteral(".signal"), "KILL");
    Finish(5000);
}

QByteArray TLabAloha::ReadOutput() {
    return NewPart(FState->Path + QStringLiteral(".out"), FState->OutputRead);
}

QByteArray TLabAloha::ReadError() {
    return NewPart(FState->Path + QStringLiteral(".err"), FState->ErrorRead);
}

// Wine hands SIGINT to a Windows program as Ctrl+C.
void TLabAloha::Stop() {
    WriteWhole(FState->Path + QStringLiteral(".signal"), FState->Host ? "TERM" : "INT");
}

int TLabAloha::Finish(int Timeout) {
    if (FState->Status != -2)
        return FState->Status;
    QFile File(FState->Path + QStringLiteral(".status"));
    if (!QTest::qWaitFor([&] { return File.exists(); }, Timeout))
        return -1;
    if (!File.open(QIODevice::ReadOnly))
        return -1;
    bool Number = false;
    const int Status = File.readAll().trimmed().toInt(&Number);
    // 128 and above: ended by a signal.
    FState->Status = Number && Status < 128 ? Status : -1;
    return FState->Status;
}
