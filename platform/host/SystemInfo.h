#pragma once
// What the system-information and memory-usage log entries report about the
// running system. One implementation per operating system.

#include <QString>
#include <QtGlobal>

// The product name, version, build and edition of the running system, in the
// form of SystemInformationText.
QString SystemInformationText();
// Bytes the program holds from its heap now; 0 where the allocator can't say.
quint64 HeapBytesInUse();
