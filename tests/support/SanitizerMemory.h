#pragma once
// Resident-size bounds under AddressSanitizer. Include once per test program,
// in the file that measures.
//
// The sanitizer keeps up to 256 MB of freed blocks resident so that a late use
// is caught; a flood frees that much within seconds, and the figure would measure
// the quarantine instead of the program, so the quarantine is kept small
// (ASAN_OPTIONS still wins). Its allocator also keeps blocks freed on one thread
// in that thread's cache, away from the UDP port's reader thread that allocates
// them: what a bound allows grows by SanitizerSlackKb.

#include <QtGlobal>

#if defined(__SANITIZE_ADDRESS__)
#define LANFINDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LANFINDER_ASAN 1
#endif
#endif

#ifdef LANFINDER_ASAN
// Defined here, not inline: the sanitizer looks the function up by name.
extern "C" __attribute__((used, visibility("default"))) const char* __asan_default_options() {
    return "quarantine_size_mb=16";
}
inline constexpr qint64 SanitizerSlackKb = 32 * 1024;
#else
inline constexpr qint64 SanitizerSlackKb = 0;
#endif
