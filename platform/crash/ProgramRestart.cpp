/*
 * Keeps the start command's arguments and working directory in one function-local static that
 * RememberStartCommand fills; StartProgramAgain works on a copy, falls back to the running
 * program's path and, when nothing was remembered, to Qt's arguments and current directory, then
 * starts it detached.
 */
#include "platform/crash/ProgramRestart.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QStringList>

namespace {

struct TOriginalCommand {
    QString Program;
    QStringList Arguments;
    QString WorkingDirectory;
};

TOriginalCommand& OriginalCommand() {
    static TOriginalCommand Command;
    return Command;
}

} // namespace

void RememberStartCommand(int argc, char** argv) {
    TOriginalCommand& Command = OriginalCommand();
    Command.Arguments.clear();
    for (int i = 1; i < argc; ++i)
        Command.Arguments << QString::fromLocal8Bit(argv[i]);
    Command.WorkingDirectory = QDir::currentPath();
}

bool StartProgramAgain(QString& Program) {
    // A copy, so the fallbacks below never change the remembered command.
    TOriginalCommand Command = OriginalCommand();
    if (Command.Program.isEmpty())
        Command.Program = QCoreApplication::applicationFilePath();
    if (Command.WorkingDirectory.isEmpty()) {
        // mid(1) drops the program's own name, as the loop above skips argv[0].
        Command.Arguments = QCoreApplication::arguments().mid(1);
        Command.WorkingDirectory = QDir::currentPath();
    }
    Program = Command.Program;
    return QProcess::startDetached(Command.Program, Command.Arguments, Command.WorkingDirectory);
}
