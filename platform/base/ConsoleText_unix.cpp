#include "platform/base/ConsoleText.h"

#include <cstdio>

// Terminals here read UTF-8 bytes.
std::unique_ptr<QIODevice> OpenConsoleText(TStandardStream) {
    return nullptr;
}

// A program started from a terminal has it as its standard output.
void ShowStartText(const QString&, const QString& Text) {
    std::fputs(Text.toUtf8().constData(), stdout);
    std::fflush(stdout);
}
