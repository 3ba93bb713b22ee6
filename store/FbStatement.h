// A statement prepared once on the shared connection and run in any transaction.
#pragma once

#include "FbCore.h"

#include <QByteArray>
#include <QList>

namespace Firebird {
class IStatement;
}

namespace brivelo::fb {

class FbConnection;
class FbTransaction;

class FbStatement {
 public:
  FbStatement(FbConnection& connection, QByteArray sql);
  ~FbStatement();
  FbStatement(const FbStatement&) = delete;
  FbStatement& operator=(const FbStatement&) = delete;

  // Runs the statement with `inputs` (in parameter order) and returns up to `maxRows`
  // rows (all when negative). Throws DbError.
  QList<Row> select(FbTransaction& transaction, const QVariantList& inputs, int maxRows = -1);

 private:
  void prepare(FbTransaction& transaction);
  void release();

  FbConnection& connection_;
  QByteArray sql_;
  Firebird::IStatement* statement_ = nullptr;
  quint64 preparedGeneration_ = 0;
};

}  // namespace brivelo::fb
