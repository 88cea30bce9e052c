#include "StandardStreams.h"

#include <QFile>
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

// A write that fails or falls short fails the file, and so the stream on it.
std::unique_ptr<QIODevice> OpenStandardOutput() {
    auto Output = std::make_unique<QFile>();
    Output->open(stdout, QIODevice::WriteOnly | QIODevice::Unbuffered);
    return Output;
}
