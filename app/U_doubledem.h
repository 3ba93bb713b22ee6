// The single-instance guard: a lock named Brivelo per user, held for the whole run.
// The kernel releases it when the holder ends, however it ends.
#pragma once

#include <QString>

namespace brivelo {

class SingleInstanceGuard {
 public:
  SingleInstanceGuard();
  ~SingleInstanceGuard();
  SingleInstanceGuard(const SingleInstanceGuard&) = delete;
  SingleInstanceGuard& operator=(const SingleInstanceGuard&) = delete;

  // True when another running copy of this user holds the lock.
  bool alreadyRunning() const { return alreadyRunning_; }
  // Why there is no folder of this user's for the lock (empty when there is one); the
  // program must then not start.
  const QString& refusal() const { return refusal_; }
  // Empty when there is no such folder.
  static QString lockPath();

 private:
  int fd_ = -1;
  bool alreadyRunning_ = false;
  QString refusal_;
};

}  // namespace brivelo
