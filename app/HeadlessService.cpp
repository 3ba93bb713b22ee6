/*
 * Runs the profiles' tasks without a window or tray. The constructor wires a TaskSetManager to
 * host callbacks that only write to the activity log, and fills the CommandContext that socket
 * commands run in. start() loads the tasks and opens the control socket, and RunHeadless builds
 * the whole program around the service. Closing goes through closeRequested_: the first signal
 * asks running tasks to stop after their run, the close timer emits finished once the set is
 * empty, and finished quits the event loop through a queued connection.
 */
#include "HeadlessService.h"

#include "ActivityLog.h"
#include "ControlChannel.h"
#include "ProgramFolders.h"
#include "TaskSetManager.h"
#include "Translation.h"
#include "U_dm.h"
#include "U_doubledem.h"
#include "U_global.h"
#include "UnixSignals.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

namespace brivelo {

namespace {

// Line breaks are folded so each message stays on one line of standard error: "a\r\nb" prints as
// "a b". A lone '\n' is left as it is.
void printError(const QString& text) {
  QString line = text;
  line.replace(QLatin1String("\r\n"), QLatin1String(" ")).remove(QLatin1Char('\r'));
  std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
  std::fflush(stderr);
}

}  // namespace

HeadlessService::HeadlessService(Tfrm_dm* dataModule, QObject* parent) : QObject(parent), dm_(dataModule) {
  TaskSetHost host;
  host.AddLogLine = [](const QString& profile, const QString& message) { ActivityLog::WriteLine(profile, message); };
  // No desktop to show a word on: the turn is one line of the log.
  host.Notify = [](const RunNotice& notice) { ActivityLog::WriteLine(notice.profileName, notice.body); };
  // The task set reads this to learn that a close was asked for; once set, the flag never goes
  // back to false.
  host.CloseRequested = [this] { return closeRequested_; };
  // Called as a task ends: on when the last one ended after a close request.
  host.SetCloseTimer = [this](bool on) {
    // Deferred by a zero timer so count() is read after the ending task has left the set; finished
    // is emitted only when none is left.
    if (on) QTimer::singleShot(0, this, [this] { if (taskSet_->count() == 0) emit finished(); });
  };
  taskSet_ = std::make_unique<TaskSetManager>(dm_, nullptr, std::move(host));
  context_.dm = dm_;
  context_.tasks = taskSet_.get();
  // Commands that change profiles call this, so a change made through the socket reaches the
  // running tasks (unless a close was asked for).
  context_.refreshTaskSet = [this] { reload(); };
}

HeadlessService::~HeadlessService() {
  // The socket goes first, so no command can reach a task set that is being torn down.
  control_.reset();
  taskSet_.reset();  // a task still running is stopped here
}

bool HeadlessService::start(QString* error) {
  taskSet_->RefreshTaskSet();
  control_ = std::make_unique<ControlServer>([this](const QJsonObject& request, std::function<void(const QJsonObject&)> reply) {
    // No showWindow function is passed, since this mode has no window to show.
    AnswerControlRequest(request, context_, {}, reply);
  });
  return control_->listen(error);
}

// No task left: end at once. First signal with tasks running: let each finish its run. Any later
// signal: stop them at once.
void HeadlessService::closeBySignal() {
  if (taskSet_->count() == 0) {
    emit finished();
  } else if (!closeRequested_) {
    taskSet_->StopAllTasks(false);
    closeRequested_ = true;
  } else {
    taskSet_->StopAllTasks(true);
  }
}

void HeadlessService::reload() {
  // Once closing, no task starts again.
  if (!closeRequested_) taskSet_->RefreshTaskSet();
}

int RunHeadless(int argc, char** argv) {
  UnixSignals::HoldUntilHandled(true);
  QCoreApplication app(argc, argv);
  AppVars().AppPath = QCoreApplication::applicationDirPath() + QLatin1Char('/');
  l10n::SetLocaleRoot(LocateProgramFolders(AppVars().AppPath).readOnly);
  LoadSettings();
  l10n::SelectLanguage(AppVars().Language);

  SingleInstanceGuard guard;
  if (!guard.refusal().isEmpty()) {
    printError(guard.refusal());
    return 1;
  }
  // A second copy hands nothing over to the running one; it reports and exits with 1.
  if (guard.alreadyRunning()) {
    printError(_("The application is already running"));
    return 1;
  }
  Tfrm_dm dataModule(AppVars().AppPath, LoadStoreSecrets(), [](const QString&, const QString& text) { printError(text); });
  // The data module reports its own errors through the callback above, so failure needs no further
  // message.
  if (!dataModule.DataModuleCreate()) return 1;
  HeadlessService service(&dataModule);
  UnixSignals unixSignals([&service] { service.closeBySignal(); });
  unixSignals.setReloadHandler([&service] { service.reload(); });
  // Queued, so quit runs from the event loop rather than inside closeBySignal or the timer's
  // callback.
  QObject::connect(&service, &HeadlessService::finished, &app, &QCoreApplication::quit, Qt::QueuedConnection);
  QString error;
  // A socket that cannot be opened is reported but does not end the program: the tasks keep
  // running.
  if (!service.start(&error))
    printError(FormatText(_("Commands cannot reach this copy: its socket could not be opened (%s)."), {error}));
  return QCoreApplication::exec();
}

}  // namespace brivelo
