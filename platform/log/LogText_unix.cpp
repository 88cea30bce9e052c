#include "platform/log/LogText.h"

// Logs here are read with cat, tail and less in a terminal, and a terminal set to
// an 8-bit character set takes the bytes 0x80-0x9F for C1 controls (0x9B starts
// a control sequence), though the code page prints them as letters and signs.
TLogControls HostLogControls() {
    return TLogControls::HighBytes;
}
