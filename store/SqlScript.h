// The schema script format: SQL statements separated by the word GO, in any letter
// case, standing as a token of its own (never inside a word, a quoted text or a
// comment). A semicolon separates nothing here.
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>

namespace brivelo::fb {

class FbTransaction;

// The statements of `script`, in order, without the separators; blank ones dropped.
QList<QByteArray> splitSqlScript(const QByteArray& script);

// The SQL script processor: runs every statement of a script in one transaction; the
// first statement that fails aborts the script with DbError.
class FbScriptRunner {
  Q_GADGET

 public:
  void setScript(const QByteArray& script) { script_ = script; }
  void execute(FbTransaction& transaction);

 private:
  QByteArray script_;
};

}  // namespace brivelo::fb
