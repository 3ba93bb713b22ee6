/*
 * Writes and reads the RUNLOG table of a profile's transfer runs over an FbConnection. Each call
 * opens its own transaction, runs its statements through FbStatement::select and commits before it
 * returns. WriteRunRecord hands a RunRecord to the INSERT_RUNLOG procedure. selectRecords turns
 * rows in RECORD_COLUMNS order back into RunRecords for LoadRunRecords and LoadRunSummary.
 * MovedSince sums MOVED in an EXECUTE BLOCK that walks runs newest first, and LoadFailureStreak
 * counts the failures after the last clean run with two queries in one read-only transaction.
 */
#include "RunRecords.h"

#include "FbConnection.h"
#include "FbCore.h"
#include "FbStatement.h"
#include "FbTransaction.h"
#include "Profile.h"

#include <QDateTime>

namespace brivelo {

namespace {

// The column is sized in bytes: a detail is cut at a character boundary to fit.
QByteArray detailForDb(const QString& detail) {
  QString text = detail;
  QByteArray bytes = toDbText(text);
  // The text is encoded again after each chop because a character's byte size depends on toDbText.
  // With two-byte characters at the end, 4003 bytes become 4001 and then 3999, where the loop
  // stops.
  while (bytes.size() > 4000) {
    text.chop(1);
    bytes = toDbText(text);
  }
  return bytes;
}

}  // namespace

// The ten values follow INSERT_RUNLOG's parameter order, and runId is not passed. A missing
// onServer or an empty detail goes in as a null QVariant, so the column holds NULL rather than 0
// or an empty text.
void WriteRunRecord(fb::FbConnection& connection, const RunRecord& r) {
  fb::FbTransaction transaction(connection, fb::FbTransaction::Kind::ReadWrite);
  fb::FbStatement statement(connection, "SELECT RESULT FROM INSERT_RUNLOG(?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  statement.select(transaction,
                   {r.accountId, r.startedMs, r.endedMs, r.onServer ? QVariant(*r.onServer) : QVariant(), r.moved,
                    r.skipped, r.deleted, r.bytesMoved, r.errorCode,
                    r.detail.isEmpty() ? QVariant() : QVariant(detailForDb(r.detail))},
                   1);
  transaction.commit();
}

namespace {

// The columns a record is read from, in the order selectRecords reads them.
#define RECORD_COLUMNS                                                                          \
  "RUNID, ACCOUNTID, STARTEDMS, ENDEDMS, ONSERVER, MOVED, SKIPPED, DELETED, BYTESMOVED, ERRORCODE, " \
  "DETAIL"

// All rows are fetched and the transaction committed before any record is built. Indexes 0 to 10
// must match RECORD_COLUMNS. A missing index gives a default QVariant, which toLongLong reads as
// 0.
QList<RunRecord> selectRecords(fb::FbConnection& connection, const char* sql, const QVariantList& params) {
  fb::FbTransaction transaction(connection, fb::FbTransaction::Kind::ReadOnly);
  fb::FbStatement statement(connection, sql);
  const QList<fb::Row> rows = statement.select(transaction, params);
  transaction.commit();
  QList<RunRecord> records;
  for (const fb::Row& row : rows) {
    const QVariantList& v = row.values;
    RunRecord r;
    r.runId = v.value(0).toLongLong();
    r.accountId = qint32(v.value(1).toLongLong());
    r.startedMs = v.value(2).toLongLong();
    r.endedMs = v.value(3).toLongLong();
    // A column that comes back as an invalid QVariant leaves onServer empty instead of setting it
    // to 0.
    if (v.value(4).isValid()) r.onServer = int(v.value(4).toLongLong());
    r.moved = int(v.value(5).toLongLong());
    r.skipped = int(v.value(6).toLongLong());
    r.deleted = int(v.value(7).toLongLong());
    r.bytesMoved = v.value(8).toLongLong();
    r.errorCode = int(v.value(9).toLongLong());
    r.detail = fromDbText(v.value(10).toByteArray());
    records << r;
  }
  return records;
}

}  // namespace

// The limit feeds FIRST ?, and a negative one is raised to 0, which returns no rows. With
// ACCOUNTID fixed by the WHERE, the order is newest RUNID first.
QList<RunRecord> LoadRunRecords(fb::FbConnection& connection, qint32 accountId, int limit) {
  return selectRecords(connection,
                       "SELECT FIRST ? " RECORD_COLUMNS " FROM RUNLOG WHERE ACCOUNTID = ? "
                       "ORDER BY ACCOUNTID DESC, RUNID DESC",
                       {qMax(limit, 0), accountId});
}

qint64 MovedSince(fb::FbConnection& connection, qint32 accountId, qint64 sinceMs) {
  fb::FbTransaction transaction(connection, fb::FbTransaction::Kind::ReadOnly);
  // Newest first along the profile's index, up to the first run that ended before: the
  // day's runs only, however many the profile keeps.
  fb::FbStatement statement(connection,
                            "EXECUTE BLOCK (ACCOUNT INTEGER = ?, SINCE BIGINT = ?) RETURNS (TOTAL BIGINT) AS "
                            "DECLARE VARIABLE M INTEGER; DECLARE VARIABLE E BIGINT; BEGIN TOTAL = 0; "
                            "FOR SELECT MOVED, ENDEDMS FROM RUNLOG WHERE ACCOUNTID = :ACCOUNT "
                            "ORDER BY ACCOUNTID DESC, RUNID DESC INTO :M, :E DO BEGIN "
                            "IF (E < SINCE) THEN LEAVE; TOTAL = TOTAL + M; END SUSPEND; END");
  // The block stops at the first run, newest first, whose ENDEDMS is before sinceMs. For example,
  // RUNIDs 9, 8 and 7 ending at 1200, 1100 and 900 with sinceMs 1000 sum the MOVED of 9 and 8 and
  // stop at 7.
  const QList<fb::Row> rows = statement.select(transaction, {accountId, sinceMs});
  transaction.commit();
  // SUSPEND yields one row holding TOTAL, which is 0 for a profile with no runs; the empty check
  // covers a missing row.
  return rows.isEmpty() ? 0 : rows.first().values.value(0).toLongLong();
}

qint64 StartOfTodayMs() { return QDate::currentDate().startOfDay().toMSecsSinceEpoch(); }

RunSummary LoadRunSummary(fb::FbConnection& connection, qint32 accountId) {
  RunSummary summary;
  // ERRORCODE >= 0 leaves out cancelled runs (kRunCancelled is -1) and keeps both clean (0) and
  // failed (above 0) ones.
  const QList<RunRecord> last = selectRecords(connection,
                                              "SELECT FIRST 1 " RECORD_COLUMNS " FROM RUNLOG "
                                              "WHERE ACCOUNTID = ? AND ERRORCODE >= 0 "
                                              "ORDER BY ACCOUNTID DESC, RUNID DESC",
                                              {accountId});
  if (!last.isEmpty()) summary.last = last.first();
  // This read uses a separate transaction from the one above, so a run written in between can
  // count in movedToday without being the last run.
  summary.movedToday = MovedSince(connection, accountId, StartOfTodayMs());
  return summary;
}

FailureStreak LoadFailureStreak(fb::FbConnection& connection, qint32 accountId) {
  // Both queries share this transaction, so they see the same rows.
  fb::FbTransaction transaction(connection, fb::FbTransaction::Kind::ReadOnly);
  // However long the streak, two look-ups: the last run that worked, and the failures since.
  fb::FbStatement lastWorked(connection,
                             "SELECT FIRST 1 RUNID FROM RUNLOG WHERE ACCOUNTID = ? AND ERRORCODE = 0 "
                             "ORDER BY ACCOUNTID DESC, RUNID DESC");
  const QList<fb::Row> worked = lastWorked.select(transaction, {accountId});
  FailureStreak streak;
  streak.worked = !worked.isEmpty();
  fb::FbStatement failures(connection,
                           "SELECT COUNT(*) FROM RUNLOG WHERE ACCOUNTID = ? AND RUNID > ? AND ERRORCODE > 0");
  // When no run ever worked, -1 is the RUNID bound, so every failed run with a nonnegative RUNID
  // counts. ERRORCODE > 0 leaves cancelled runs out. For example, runs 1 clean, 2 failed, 3
  // cancelled and 4 failed give worked true and failures 2.
  const QList<fb::Row> count =
      failures.select(transaction, {accountId, streak.worked ? worked.first().values.value(0).toLongLong() : qint64(-1)});
  streak.failures = count.isEmpty() ? 0 : int(count.first().values.value(0).toLongLong());
  transaction.commit();
  return streak;
}

}  // namespace brivelo
