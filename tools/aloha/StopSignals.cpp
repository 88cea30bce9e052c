/*
 * Holds the stop state that the stop handling and waiting code share: a flag a signal handler may
 * set and a deadline, both reset by BeginWait.
 */
#include "StopSignals.h"

#include <atomic>

namespace AlohaCommand {

namespace {

std::atomic<bool> StopRequested{false};
// Only a lock-free atomic may be touched from a signal handler.
static_assert(std::atomic<bool>::is_always_lock_free);
QDeadlineTimer Deadline(QDeadlineTimer::Forever);

} // namespace

bool StopDue() {
    return StopRequested.load() || Deadline.hasExpired();
}

void BeginWait(QDeadlineTimer Due) {
    StopRequested.store(false);
    Deadline = Due;
}

void NoteStopRequest() {
    StopRequested.store(true);
}

} // namespace AlohaCommand
