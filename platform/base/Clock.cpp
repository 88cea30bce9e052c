/*
 * Keeps one optional replacement clock for the whole process, created empty on first use; Now
 * prefers it.
 */
#include "platform/base/Clock.h"

namespace {

std::unique_ptr<TClock>& Instance() {
    static std::unique_ptr<TClock> Clock;
    return Clock;
}

} // namespace

TLocalDateTime TClock::Now() {
    const auto& Clock = Instance();
    // With no replacement set, Now reads the system clock directly.
    return Clock ? Clock->LocalNow() : SystemLocalNow();
}

void TClock::SetInstance(std::unique_ptr<TClock> Clock) {
    Instance() = std::move(Clock);
}
