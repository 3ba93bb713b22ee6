// The one database connection of the program: an embedded attachment to a local file,
// shared by the main thread and every transfer task. Each transaction bracket takes
// the connection's bracket lock (see FbTransaction), so brackets never interleave.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <mutex>

namespace Firebird {
class IAttachment;
}

namespace brivelo::fb {

class FbConnection {
  Q_GADGET

 public:
  FbConnection() = default;
  ~FbConnection();
  FbConnection(const FbConnection&) = delete;
  FbConnection& operator=(const FbConnection&) = delete;

  void setDatabase(const QString& path) { database_ = path; }
  const QString& database() const { return database_; }
  void setUser(const QByteArray& user) { user_ = user; }
  void setPassword(const QByteArray& password) { password_ = password; }
  void setCharset(const QByteArray& charset) { charset_ = charset; }

  // A create request: when set, connect() first executes this CREATE DATABASE statement.
  void setCreateStatement(const QByteArray& statement) { createStatement_ = statement; }
  void clearProperties() { createStatement_.clear(); }

  void connect();     // throws DbError
  void disconnect();  // throws DbError; the connection counts as closed afterwards
  bool isConnected() const { return attachment_ != nullptr; }

  // Increases with every connect, so that prepared statements know when they are stale.
  quint64 generation() const { return generation_; }
  Firebird::IAttachment* attachment() const { return attachment_; }
  std::recursive_mutex& bracketLock() { return bracketLock_; }

 private:
  QString database_;
  QByteArray user_ = "SYSDBA";
  QByteArray password_;
  QByteArray charset_ = "ISO8859_1";
  QByteArray createStatement_;
  Firebird::IAttachment* attachment_ = nullptr;
  quint64 generation_ = 0;
  std::recursive_mutex bracketLock_;
};

// Writes `value` as an SQL string literal: single quotes, inner quotes doubled.
QByteArray sqlQuoted(const QByteArray& value);

}  // namespace brivelo::fb
