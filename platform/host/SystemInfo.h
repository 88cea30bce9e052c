#pragma once
// What the running system is and how much heap the program holds: plain values for
// the system-information and memory-usage log entries. One query per system.

#include <QString>
#include <QtGlobal>

struct TSystemVersion {
    QString ProductName;
    int Major = 0;
    int Minor = 0;
    int Build = 0;
    int ServicePack = 0; // 0: none installed
    bool SixtyFourBit = false;
};

// The product name, version, build and edition of the running system.
TSystemVersion CurrentSystemVersion();
// From the product name, the kernel release ("6.1.0-18-amd64": version 6.1,
// build 0) and the CPU architecture.
TSystemVersion SystemVersionOf(const QString& ProductName, const QString& KernelRelease,
                               const QString& Architecture);

// Bytes the program holds from its heap now; 0 where the allocator can't say.
quint64 HeapBytesInUse();
