/*
 * Supplies the reason aloha reports for a busy port on Linux.
 */
#include "BusyPort.h"

QString BusyPortReason() {
    return QStringLiteral("The bound address is already in use");
}
