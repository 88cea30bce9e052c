#include "platform/host/HostEnvironment.h"

#include <climits>
#include <unistd.h>

// The nearest thing to a NetBIOS name: the host name's first label, at most 15 characters.
QString THostEnvironment::ComputerName() const {
    char Buffer[HOST_NAME_MAX + 1] = {};
    if (gethostname(Buffer, sizeof Buffer - 1) != 0)
        return QString();
    return ShortComputerName(QString::fromLocal8Bit(Buffer));
}
