#include "platform/log/LogText.h"

// Logs here are read in the code page they are written in, where the bytes
// 0x80-0x9F are letters and signs ("€" in 1252, "Š" in 1250, "Ђ" in 1251): only
// what decodes to a control character is one.
TLogControls HostLogControls() {
    return TLogControls::DecodedControls;
}
