#include "BusyPort.h"

// An unshared holder binds with SO_EXCLUSIVEADDRUSE here, which refuses even a
// bind that asks to share the address, with WSAEACCES rather than WSAEADDRINUSE.
QString BusyPortReason() {
    return QStringLiteral("The address is protected");
}
