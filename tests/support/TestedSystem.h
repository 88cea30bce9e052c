#pragma once
// What a test expects of the system it runs on, where Linux and Windows answer
// differently: one answer per system (TestedSystem_unix.cpp, TestedSystem_win.cpp,
// chosen in CMake), so that no test body asks which system it runs on.

#include <QByteArray>
#include <QString>

// Skips the calling test function on Windows, where what it checks does not apply.
#define SKIP_ON_WINDOWS(Reason)                                                                    \
    do {                                                                                           \
        if (RunsOnWindows())                                                                       \
            QSKIP(Reason);                                                                         \
    } while (false)

bool RunsOnWindows();
// A Windows program under wine, which differs from Windows in a few details.
bool RunsUnderWine();

// The system's reason texts for a file that can't be opened: the C library's on
// Unix, the system's messages on Windows.
QString NoSuchFolderReason();
QString NotAFolderReason();
QString IsAFolderReason();

// What the ANSI code page writes for a character it lacks: "?" in the Unix stand-in
// table; on Windows the code page's best-fit look-alike, else "?" for each UTF-16
// unit, as every program there writes it.
QByteArray LackedCharacter(char BestFit, int Utf16Units = 1);

// The computer name the system reports for a host of the given short name:
// Windows keeps the NetBIOS name, which is in capitals.
QString ReportedComputerName(const QString& ShortName);

// Output of a child process as text; a Windows console writes its lines in text mode.
QString ConsoleText(const QByteArray& Output);

// The reason the UDP port gives when another socket holds its port alone: Windows
// refuses a port held for exclusive use as access to a protected address.
QString PortHeldReason();
