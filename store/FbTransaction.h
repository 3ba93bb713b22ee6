// One transaction bracket on the shared connection: holds the connection's bracket
// lock from start to commit or rollback, and rolls back unless commit() was called.
#pragma once

#include <mutex>

namespace Firebird {
class ITransaction;
}

namespace brivelo::fb {

class FbConnection;

class FbTransaction {
 public:
  enum class Kind {
    ReadWrite,  // read-write snapshot that waits on conflicts: every bracket that writes
    ReadOnly,   // read-only read-committed: a lookup whose commit writes nothing to disk
  };

  // Takes the bracket lock and starts the transaction; throws DbError (with the lock
  // released) when the start fails.
  explicit FbTransaction(FbConnection& connection, Kind kind = Kind::ReadWrite);
  ~FbTransaction();
  FbTransaction(const FbTransaction&) = delete;
  FbTransaction& operator=(const FbTransaction&) = delete;

  void commit();    // throws DbError; the transaction is over either way
  void rollback();  // throws DbError; the transaction is over either way
  bool isActive() const { return handle_ != nullptr; }

  FbConnection& connection() { return connection_; }
  Firebird::ITransaction* handle() const { return handle_; }

 private:
  FbConnection& connection_;
  std::unique_lock<std::recursive_mutex> lock_;
  Firebird::ITransaction* handle_ = nullptr;
};

}  // namespace brivelo::fb
