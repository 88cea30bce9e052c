#pragma once
// Points the activity logs a test writes at a folder of its own. On Linux that
// is the system's own rule (XDG_STATE_HOME), which the test's child processes
// follow too; on Windows it is the test hook, which holds for this process only
// (LogHome_unix.cpp, LogHome_win.cpp).

#include <QDir>
#include <QString>

void UseLogHome(const QString& Home);

// A log folder below that home, spelt as the program spells it.
inline QString LogFolderBelow(const QString& Home, const QString& Name) {
    return QDir::toNativeSeparators(
        QDir(Home).filePath(QStringLiteral("Ternwick Software/Quillory 5/") + Name));
}
