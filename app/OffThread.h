// Blocking work (a server's answer may take up to its timeout) done on a thread of its
// own, with its result handed back on the main thread, so a window or service that runs
// the command stays responsive.
#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <functional>
#include <memory>

namespace brivelo {

template <typename Result>
void RunOffThread(std::function<Result()> work, std::function<void(const Result&)> then) {
  auto result = std::make_shared<Result>();
  QThread* thread = QThread::create([work, result] { *result = work(); });
  QObject::connect(thread, &QThread::finished, QCoreApplication::instance(), [thread, result, then] {
    thread->deleteLater();
    then(*result);
  }, Qt::QueuedConnection);
  thread->start();
}

}  // namespace brivelo
