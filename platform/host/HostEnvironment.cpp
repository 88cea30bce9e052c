#include "platform/host/HostEnvironment.h"

QString ShortComputerName(const QString& HostName) {
    // What the kernel holds until a name has been set: no name at all.
    if (HostName == u"(none)")
        return QString();
    QString Name = HostName.left(HostName.indexOf(u'.'));
    if (Name.size() > 15) {
        // Never leave half of a surrogate pair behind.
        Name.truncate(Name[14].isHighSurrogate() ? 14 : 15);
    }
    return Name;
}
