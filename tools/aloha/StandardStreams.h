#pragma once
// Standard input, output and error as plain bytes: a datagram read from a pipe
// arrives unchanged, and a line ends in "\n" on every system, as scripts expect.

void UseBinaryStandardStreams();
