/*
 * Runs the profile SELECT once, copies every row into memory, then serves values of the current
 * row by column name, turning NULL and text into what callers expect.
 */
#include "FbQuery.h"

#include "FbStatement.h"
#include "FbTransaction.h"

namespace brivelo::fb {

void FbReadOnlyQuery::open(FbTransaction& transaction) {
  // Closing first means a select that throws leaves the query closed and empty.
  close();
  FbStatement statement(transaction.connection(), sql_);
  rows_ = statement.select(transaction, {});
  open_ = true;
  current_ = 0;
}

void FbReadOnlyQuery::close() {
  open_ = false;
  rows_.clear();
  current_ = 0;
}

bool FbReadOnlyQuery::locate(const QString& column, qint64 value) {
  for (qsizetype i = 0; i < rows_.size(); ++i) {
    const int c = rows_[i].indexOf(column);
    // Only checked against a row, so on an empty result an unknown column returns false instead of
    // throwing.
    if (c < 0) throw DbError(QStringLiteral("Unknown column %1").arg(column));
    bool ok = false;
    // Needs ok, since a value that is not a number also converts to 0.
    if (rows_[i].values[c].toLongLong(&ok) == value && ok) {
      current_ = i;
      return true;
    }
  }
  return false;
}

const QVariant& FbReadOnlyQuery::value(const QString& column) const {
  if (!open_ || eof()) throw DbError(QStringLiteral("No current row"));
  const Row& row = rows_[current_];
  const int c = row.indexOf(column);
  if (c < 0) throw DbError(QStringLiteral("Unknown column %1").arg(column));
  return row.values[c];
}

QByteArray FbReadOnlyQuery::asBytes(const QString& column) const {
  const QVariant& v = value(column);
  if (v.typeId() == QMetaType::QByteArray) return v.toByteArray();
  return v.isValid() ? QByteArray::number(v.toLongLong()) : QByteArray();
}

qint64 FbReadOnlyQuery::asInt(const QString& column) const {
  const QVariant& v = value(column);
  // NULL reads as 0.
  if (!v.isValid()) return 0;
  bool ok = false;
  // Trimmed so padded text such as "12   " reads as 12.
  const qint64 n = v.typeId() == QMetaType::QByteArray ? v.toByteArray().trimmed().toLongLong(&ok) : v.toLongLong(&ok);
  if (!ok) throw DbError(QStringLiteral("Column %1 is not a number").arg(column));
  return n;
}

}  // namespace brivelo::fb
