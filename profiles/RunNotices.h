// A word to the user when it matters: a profile that worked and has now failed twice in
// a row, and the same profile once it works again; never one word per failing run.
#pragma once

#include "RunRecords.h"

#include <QHash>
#include <QString>

namespace brivelo {

struct RunNotice {
  enum class Kind { Failing, Recovered };
  Kind kind = Kind::Failing;
  qint32 accountId = 0;
  QString profileName;
  QString title;  // for a desktop notification
  QString body;   // the reason in plain words; also the log line of a window-less run
};

class FailureWatch {
 public:
  // Learns where a profile stands from its earlier runs, so that a restart neither
  // repeats a word already given nor misses a recovery.
  void Learn(qint32 accountId, const FailureStreak& streak);
  bool Knows(qint32 accountId) const { return states_.contains(accountId); }
  // Takes a finished run into account (a cancelled one changes nothing); true with
  // *notice filled when it calls for a word.
  bool Observe(const RunRecord& run, const QString& profileName, RunNotice* notice);

 private:
  struct State {
    bool worked = false;  // a run has succeeded since the last word, or ever
    int failures = 0;     // failed runs in a row, up to the latest
    bool told = false;    // the user was told that it fails
  };
  QHash<qint32, State> states_;
};

}  // namespace brivelo
