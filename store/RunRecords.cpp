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
  while (bytes.size() > 4000) {
    text.chop(1);
    bytes = toDbText(text);
  }
  return bytes;
}

}  // namespace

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

QList<RunRecord> LoadRunRecords(fb::FbConnection& connection, qint32 accountId, int limit) {
  fb::FbTransaction transaction(connection, fb::FbTransaction::Kind::ReadOnly);
  fb::FbStatement statement(connection,
                            "SELECT FIRST ? RUNID, ACCOUNTID, STARTEDMS, ENDEDMS, ONSERVER, MOVED, SKIPPED, DELETED, "
                            "BYTESMOVED, ERRORCODE, DETAIL FROM RUNLOG WHERE ACCOUNTID = ? "
                            "ORDER BY ACCOUNTID DESC, RUNID DESC");
  const QList<fb::Row> rows = statement.select(transaction, {qMax(limit, 0), accountId});
  transaction.commit();
  QList<RunRecord> records;
  for (const fb::Row& row : rows) {
    const QVariantList& v = row.values;
    RunRecord r;
    r.runId = v.value(0).toLongLong();
    r.accountId = qint32(v.value(1).toLongLong());
    r.startedMs = v.value(2).toLongLong();
    r.endedMs = v.value(3).toLongLong();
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

qint64 MovedSince(fb::FbConnection& connection, qint32 accountId, qint64 sinceMs) {
  fb::FbTransaction transaction(connection, fb::FbTransaction::Kind::ReadOnly);
  fb::FbStatement statement(connection,
                            "SELECT COALESCE(SUM(MOVED), 0) FROM RUNLOG WHERE ACCOUNTID = ? AND ENDEDMS >= ?");
  const QList<fb::Row> rows = statement.select(transaction, {accountId, sinceMs});
  transaction.commit();
  return rows.isEmpty() ? 0 : rows.first().values.value(0).toLongLong();
}

qint64 StartOfTodayMs() { return QDateTime(QDate::currentDate(), QTime(0, 0)).toMSecsSinceEpoch(); }

RunSummary LoadRunSummary(fb::FbConnection& connection, qint32 accountId) {
  RunSummary summary;
  const QList<RunRecord> last = LoadRunRecords(connection, accountId, 1);
  if (!last.isEmpty()) summary.last = last.first();
  summary.movedToday = MovedSince(connection, accountId, StartOfTodayMs());
  return summary;
}

}  // namespace brivelo
