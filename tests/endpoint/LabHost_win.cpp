#include "LabHost.h"

bool NameLabHost(const QString&) {
    return true; // named by the lab host it runs as
}

int ReceiveBufferOnPort(quint16) {
    return 0;
}

qint64 QueuedBytesOnPort(quint16) {
    return -1;
}
