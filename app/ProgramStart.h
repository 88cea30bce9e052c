#pragma once
// What the program does before its window exists: the command-line options it
// answers on its own, and a plain word when there is no display to show on.

#include <QString>
#include <QStringList>

enum class TProgramAction { ShowWindow, ShowHelp, ShowVersion };

// From the arguments after the program's name. Anything else, Qt's own options
// among them, is left to the toolkit and the window is shown.
TProgramAction ProgramActionOf(const QStringList& Arguments);

QString ProgramHelpText(const QString& LogFolder);
QString ProgramVersionText(const QString& Version);

// The one line for a window that could not be opened, from the display
// variables of the environment (empty: not set).
QString NoDisplayText(const QString& Display, const QString& WaylandDisplay);

// Until the returned guard is released, a toolkit that finds no display ends
// the program with NoDisplayText and exit status 1 instead of aborting, and
// the toolkit's own display warnings are held back.
class TNoDisplayGuard {
public:
    TNoDisplayGuard();
    ~TNoDisplayGuard();
    TNoDisplayGuard(const TNoDisplayGuard&) = delete;
    TNoDisplayGuard& operator=(const TNoDisplayGuard&) = delete;
};
