/*
 * Sets XDG_STATE_HOME for this process, and so for its child processes.
 */
#include "LogHome.h"

#include <QFile>

void UseLogHome(const QString& Home) {
    qputenv("XDG_STATE_HOME", QFile::encodeName(Home));
}
