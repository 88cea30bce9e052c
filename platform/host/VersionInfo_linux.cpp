#include "platform/host/VersionInfo.h"

#include "platform/host/ElfPackageNote.h"

#include <QStringList>

// Linux programs carry no version resource: the package-metadata note that the build
// links into every executable stands in for it.
void TVersionInfo::Read() {
    FMajorVersion = FMinorVersion = FRelease = FBuild = 0;
    const QString Path = FFilePath.isEmpty() ? QStringLiteral("/proc/self/exe") : FFilePath;
    const QStringList Parts = ReadElfPackageVersion(Path).split(u'.');
    // Up to four decimal numbers of 16 bits; anything else is no usable record at all.
    if (Parts.size() > 4)
        return;
    quint16 Numbers[4] = {};
    for (qsizetype i = 0; i < Parts.size(); ++i) {
        bool Ok = false;
        const uint Number = Parts[i].toUInt(&Ok, 10);
        const bool Decimal =
            !Parts[i].isEmpty() && Parts[i].front().isDigit() && Parts[i].back().isDigit();
        if (!Ok || !Decimal || Number > 0xFFFF)
            return;
        Numbers[i] = quint16(Number);
    }
    FMajorVersion = Numbers[0];
    FMinorVersion = Numbers[1];
    FRelease = Numbers[2];
    FBuild = Numbers[3];
}
