#pragma once
// Points the activity logs a test writes at a folder of its own. On Linux that
// is the system's own rule (XDG_STATE_HOME), which the test's child processes
// follow too; on Windows it is the test hook, which holds for this process only.

#include "HostInfo.h"

#include <QDir>
#include <QFile>
#include <QString>

inline void UseLogHome(const QString& Home) {
#ifdef Q_OS_WIN
    OverrideCommonDocumentsFolder(QDir::toNativeSeparators(Home));
#else
    qputenv("XDG_STATE_HOME", QFile::encodeName(Home));
#endif
}

// A log folder below that home, spelt as the program spells it.
inline QString LogFolderBelow(const QString& Home, const QString& Name) {
    return QDir::toNativeSeparators(
        QDir(Home).filePath(QStringLiteral("Ternwick Software/Quillory 5/") + Name));
}
