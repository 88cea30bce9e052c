#include "platform/host/HostEnvironment.h"

#include <windows.h>

// The NetBIOS name as the system reports it. The buffer holds the longest such
// name and its terminator; the call's result is not examined, so a failure leaves
// the cleared buffer, an empty name.
QString THostEnvironment::ComputerName() const {
    wchar_t Buffer[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD Size = MAX_COMPUTERNAME_LENGTH + 1;
    GetComputerNameW(Buffer, &Size);
    return QString::fromWCharArray(Buffer);
}
