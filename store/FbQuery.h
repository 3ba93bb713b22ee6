// The read-only profile query: runs a SELECT and keeps all its rows in memory, so they
// stay readable after the transaction that read them is over. One current row.
#pragma once

#include "FbCore.h"

#include <QObject>

namespace brivelo::fb {

class FbTransaction;

class FbReadOnlyQuery {
  Q_GADGET

 public:
  void setSql(const QByteArray& sql) { sql_ = sql; }
  void open(FbTransaction& transaction);  // throws DbError; the query stays closed then
  void close();
  bool isOpen() const { return open_; }

  void first() { current_ = 0; }
  void next() { if (current_ < rows_.size()) ++current_; }
  bool eof() const { return current_ >= rows_.size(); }
  int rowCount() const { return int(rows_.size()); }
  // Makes the row whose `column` equals `value` current; false (row unchanged) when none.
  bool locate(const QString& column, qint64 value);

  // Values of the current row by column name; throw DbError for a missing column or row.
  QByteArray asBytes(const QString& column) const;
  qint64 asInt(const QString& column) const;

 private:
  const QVariant& value(const QString& column) const;

  QByteArray sql_;
  bool open_ = false;
  QList<Row> rows_;
  qsizetype current_ = 0;
};

// The data source over the profile query; kept for the shape of the data module.
class FbDataSource {
  Q_GADGET
};

}  // namespace brivelo::fb
