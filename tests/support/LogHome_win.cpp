/*
 * Passes the home, with native separators, to OverrideCommonDocumentsFolder.
 */
#include "LogHome.h"

#include "HostInfo.h"

void UseLogHome(const QString& Home) {
    OverrideCommonDocumentsFolder(QDir::toNativeSeparators(Home));
}
