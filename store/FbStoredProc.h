// A stored-procedure call object: the procedure's name and its declared parameters
// (RESULT first, then the inputs in order), inputs set by name, run as
// "SELECT * FROM NAME(?, ...)", its first result row readable until close().
#pragma once

#include "FbCore.h"

#include <QByteArray>
#include <QObject>
#include <memory>
#include <optional>

namespace brivelo::fb {

class FbConnection;
class FbStatement;
class FbTransaction;

class FbStoredProc {
  Q_GADGET

 public:
  enum class ParamType { Integer, String };
  enum class ParamDirection { Input, Output };

  explicit FbStoredProc(FbConnection& connection);
  ~FbStoredProc();
  FbStoredProc(const FbStoredProc&) = delete;
  FbStoredProc& operator=(const FbStoredProc&) = delete;

  void setProcedureName(const QByteArray& name);
  const QByteArray& procedureName() const { return name_; }
  void clearParams();
  void addParam(const QString& name, ParamType type, ParamDirection direction);

  void setInt(const QString& name, qint64 value);       // throws DbError for an unknown name
  void setString(const QString& name, const QByteArray& value);
  void setNull(const QString& name);

  // Executes the procedure with the inputs set and keeps its first row.
  void open(FbTransaction& transaction);
  bool isOpen() const { return open_; }
  bool hasRow() const { return hasRow_; }
  void close();
  // The named column of the first row; throws DbError when there is no row or no value.
  qint64 fieldInt(const QString& name) const;
  // The same, or nullopt where the value is NULL.
  std::optional<qint64> fieldIntOrNull(const QString& name) const;

 private:
  struct Param {
    QString name;
    ParamType type;
    ParamDirection direction;
    QVariant value;
  };
  Param& input(const QString& name);

  FbConnection& connection_;
  QByteArray name_;
  QList<Param> params_;
  std::unique_ptr<FbStatement> statement_;
  bool open_ = false;
  bool hasRow_ = false;
  Row row_;
};

}  // namespace brivelo::fb
