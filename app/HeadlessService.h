// The program with no window and no tray (--headless): the enabled profiles' tasks on
// the same database, settings and register as the window's, under the same
// single-instance guard, needing no display. Each activity-log line goes to standard
// error with its time. SIGTERM or SIGINT closes as the window's Close does (the runs
// finish; a second signal stops them at once); SIGHUP reads the profiles again.
#pragma once

#include "Commands.h"

#include <QObject>
#include <memory>

namespace brivelo {

class ControlServer;
class TaskSetManager;
class Tfrm_dm;

class HeadlessService : public QObject {
  Q_OBJECT

 public:
  explicit HeadlessService(Tfrm_dm* dataModule, QObject* parent = nullptr);
  ~HeadlessService() override;

  // Starts the tasks and takes commands on the control socket; false when the socket
  // could not be opened (the tasks run all the same).
  bool start(QString* error);
  // SIGTERM or SIGINT.
  void closeBySignal();
  // SIGHUP.
  void reload();
  TaskSetManager* taskSet() const { return taskSet_.get(); }

 signals:
  // Every task has ended after a close request: the program may end.
  void finished();

 private:
  Tfrm_dm* dm_;
  std::unique_ptr<TaskSetManager> taskSet_;
  std::unique_ptr<ControlServer> control_;
  CommandContext context_;
  bool closeRequested_ = false;
};

// The whole program in this mode; returns its exit code.
int RunHeadless(int argc, char** argv);

}  // namespace brivelo
