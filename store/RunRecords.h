// The record of every run of a transfer task: written by the task at the end of each
// run, read by the window and the command line (last check, mail moved, history).
#pragma once

#include <QList>
#include <QString>
#include <optional>

namespace brivelo {

namespace fb {
class FbConnection;
}

// The error code of a run that a stop or cancel cut short before anything failed: it
// neither worked nor failed, and says nothing of the servers.
constexpr int kRunCancelled = -1;

struct RunRecord {
  qint64 runId = 0;
  qint32 accountId = 0;
  qint64 startedMs = 0;  // milliseconds since 1970, UTC
  qint64 endedMs = 0;
  std::optional<int> onServer;  // messages on the POP3 server, when the run got that far
  int moved = 0;
  int skipped = 0;
  int deleted = 0;
  qint64 bytesMoved = 0;
  int errorCode = 0;
  QString detail;  // the failure as the log told it; empty for a clean run
  bool failed() const { return errorCode > 0; }
  bool cancelled() const { return errorCode == kRunCancelled; }
};

// Each is one transaction bracket; they throw fb::DbError when the database fails.
void WriteRunRecord(fb::FbConnection& connection, const RunRecord& record);
// A profile's records, newest first, at most `limit`.
QList<RunRecord> LoadRunRecords(fb::FbConnection& connection, qint32 accountId, int limit);
// Messages a profile moved in runs that ended at or after `sinceMs`.
qint64 MovedSince(fb::FbConnection& connection, qint32 accountId, qint64 sinceMs);

// Local midnight of today (the day's first moment where a clock change skips midnight),
// in milliseconds since 1970.
qint64 StartOfTodayMs();

// What a profile's row shows at a glance: its last run that was not cancelled, and what
// all its runs moved today.
struct RunSummary {
  std::optional<RunRecord> last;
  qint64 movedToday = 0;
};
RunSummary LoadRunSummary(fb::FbConnection& connection, qint32 accountId);

// Where a profile stands: whether a run of it ever worked, and how many failed since the
// last one that did (cancelled runs do not count).
struct FailureStreak {
  bool worked = false;
  int failures = 0;
};
FailureStreak LoadFailureStreak(fb::FbConnection& connection, qint32 accountId);

}  // namespace brivelo
