/*
 * Checks completion, socket error, connection and stop, in that order, before every step, so a
 * reached state wins over a failure; no step lasts longer than longestStepMs.
 */
#include "StepWait.h"

#include <algorithm>

namespace brivelo {

WaitEnd waitInSteps(const StepWait& wait) {
  for (;;) {
    if (wait.done()) return WaitEnd::Done;
    if (wait.failed()) return WaitEnd::Failed;
    if (!wait.connected()) return WaitEnd::Closed;
    if (wait.stopped && wait.stopped()) return WaitEnd::Stopped;
    const qint64 ms = wait.left();
    if (ms <= 0) return WaitEnd::TimedOut;
    wait.step(int(std::min<qint64>(ms, wait.longestStepMs)));
  }
}

}  // namespace brivelo
