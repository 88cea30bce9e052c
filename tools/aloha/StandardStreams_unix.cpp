#include "StandardStreams.h"

// POSIX streams carry bytes unchanged already.
void UseBinaryStandardStreams() {}
