/*
 * Reads the record at construction and again whenever the path changes.
 */
#include "platform/host/VersionInfo.h"

TVersionInfo::TVersionInfo() {
    Read();
}

void TVersionInfo::SetFilePath(const QString& Value) {
    if (Value == FFilePath)
        return;
    FFilePath = Value;
    Read();
}
