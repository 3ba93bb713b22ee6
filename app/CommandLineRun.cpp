/*
 * Runs a command-line verb in its own process. The verb is parsed and prepared here first, so
 * passwords are read on this side. The request then goes over the control socket to a running
 * copy. Only when no copy holds the single-instance lock is the database opened here and the verb
 * run in a local event loop. The printed output and the exit code come from one `CommandResult`
 * either way.
 */
#include "CommandLineRun.h"

#include "Commands.h"
#include "ControlChannel.h"
#include "ProgramFolders.h"
#include "Translation.h"
#include "U_dm.h"
#include "U_doubledem.h"
#include "U_global.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <cstdio>

namespace brivelo {

namespace {

// How long a copy that holds the lock may take to open its socket (it opens it once its
// database is open).
constexpr int kStartingCopyWaitMs = 30000;

void print(QString text, FILE* stream) {
  text.remove(QLatin1Char('\r'));
  const QByteArray bytes = text.toLocal8Bit();
  std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
  std::fflush(stream);
}

// Output goes to standard output and messages to standard error. The exit code is the result's
// status.
int finish(const CommandResult& result) {
  print(result.out, stdout);
  print(result.err, stderr);
  return result.status;
}

std::optional<CommandResult> handOver(const CommandRequest& request) {
  QString error;
  const std::optional<QJsonObject> answer = SendControlRequest(CommandRequestJson(request), &error);
  // No copy accepted the connection, so the caller may try another way.
  if (!answer) return std::nullopt;
  // A copy connected but sent nothing readable. This is reported as a failure rather than run
  // here, so the database is never opened by two processes.
  if (answer->isEmpty()) {
    CommandResult result;
    result.fail(_("The running copy of the program gave no answer."));
    return result;
  }
  return CommandResultFromJson(*answer);
}

CommandResult runHere(const CommandRequest& request) {
  CommandResult result;
  Tfrm_dm dm(AppVars().AppPath, LoadStoreSecrets(),
             [&result](const QString&, const QString& text) { result.fail(QString(text).replace(QLatin1String("\r\n"), QLatin1String(" "))); });
  // When the database cannot be opened, the collected failure is the answer.
  if (!dm.DataModuleCreate()) return result;
  CommandContext context;
  context.dm = &dm;
  bool finished = false;
  RunCommand(request, context, [&](const CommandResult& r) {
    result = r;
    finished = true;
    QCoreApplication::quit();
  });
  // A verb may call `done` before this point. `quit()` before `exec()` has no effect, so entering
  // the loop then would never return; the flag prevents that.
  if (!finished) QCoreApplication::exec();
  return result;
}

}  // namespace

int RunCommandLine(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  AppVars().AppPath = QCoreApplication::applicationDirPath() + QLatin1Char('/');
  l10n::SetLocaleRoot(LocateProgramFolders(AppVars().AppPath).readOnly);
  // The language of the window, so that a running copy and this process answer alike.
  LoadSettings();
  l10n::SelectLanguage(AppVars().Language);

  CommandRequest request;
  request.arguments = QCoreApplication::arguments().mid(1);
  ParsedCommand parsed;
  CommandResult result;
  const CommandVerb* verb = ParseCommand(request.arguments, &parsed, &result);
  if (!verb) return finish(result);
  // `prepare` runs before any hand-over because only this process has the user's terminal and
  // standard input.
  if (verb->prepare && !verb->prepare(parsed, request, result)) return finish(result);

  if (const auto answered = handOver(request)) return finish(*answered);
  SingleInstanceGuard guard;
  if (!guard.refusal().isEmpty()) {
    result.fail(guard.refusal());
    return finish(result);
  }
  // No copy holds the lock, so this process may open the database itself.
  if (!guard.alreadyRunning()) return finish(runHere(request));
  // A copy holds the lock but has no socket yet: it is starting. Wait for it.
  QDeadlineTimer deadline(kStartingCopyWaitMs);
  // The loop polls every 200 ms until a hand-over succeeds or 30 s have passed.
  while (!deadline.hasExpired()) {
    QThread::msleep(200);
    if (const auto answered = handOver(request)) return finish(*answered);
  }
  result.fail(_("A copy of the program is running but takes no commands; try again once it has started."));
  return finish(result);
}

}  // namespace brivelo
