#pragma once
// Starting the program again as the user started it, for a restart after an
// exception.

#include <QString>

// Copies the command line before QApplication takes its own options out of it.
void RememberStartCommand(int argc, char** argv);

// Starts a new instance with the remembered command (or, when none was remembered,
// the running program's own); false with the program's name when it can't be started.
bool StartProgramAgain(QString& Program);
