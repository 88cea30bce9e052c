#include "StandardStreams.h"

#include <cstdio>
#include <fcntl.h>
#include <initializer_list>
#include <io.h>

// The C runtime opens them in text mode, which turns CR LF into LF on input, ends
// input at a Ctrl+Z byte and writes LF as CR LF.
void UseBinaryStandardStreams() {
    for (std::FILE* Stream : {stdin, stdout, stderr})
        _setmode(_fileno(Stream), _O_BINARY);
}
