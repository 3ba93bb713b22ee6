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
  static QString lockPath();

 private:
  int fd_ = -1;
  bool alreadyRunning_ = false;
};

}  // namespace brivelo
