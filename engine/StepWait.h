// The one rule for waiting on a socket without blocking for ever: wait in short steps
// until the awaited state is there; end early when the socket failed, the connection
// went, the time is up or a stop was asked for. Qt's own waits also return false when
// their time ran out while the socket only wrote or only handled TLS records, and then
// report no error of their own: such a step is no failure, the checks here decide.
#pragma once

#include <QtGlobal>
#include <functional>

namespace brivelo {

enum class WaitEnd { Done, Failed, Closed, TimedOut, Stopped };

struct StepWait {
  std::function<bool()> done;
  std::function<bool()> failed;     // the socket reported an error of its own
  std::function<bool()> connected;
  std::function<bool()> stopped;    // may be empty: a stop does not end this wait
  std::function<qint64()> left;     // milliseconds the wait may still last
  std::function<void(int)> step;    // waits at most the given milliseconds
  int longestStepMs = 200;
};

WaitEnd waitInSteps(const StepWait& wait);

}  // namespace brivelo
