// `check [NAME]`: a run now. In a running copy its tasks start their runs at once (the
// activity log reports how they went); with no copy running, the runs happen here, one
// profile after the other, and the command ends when they have.
#include "CommandVerbs.h"

#include "ActivityLog.h"
#include "ProfileRecords.h"
#include "TaskSetManager.h"
#include "Translation.h"
#include "U_dm.h"
#include "U_mailmovethread.h"

namespace brivelo {

namespace {

void runHere(const QList<Profile>& profiles, Tfrm_dm& dm, CommandResult* result) {
  for (const Profile& p : profiles) {
    TMailMoveThread task;
    task.WriteHandOver(HandOverOf(p, dm.secrets().passwordPassPhrase));
    task.MainConnection = &dm.ZConnection_main;
    // The run's own report goes to standard error, time-stamped, as in a service.
    task.AddLogLine = [](const QString& profile, const QString& message) { ActivityLog::WriteLine(profile, message); };
    if (task.RunOnce() == 0) {
      result->out += FormatText(_("%s: run done."), {p.accountName}) + QLatin1Char('\n');
    } else {
      result->err += FormatText(_("%s: the run failed: %s"), {p.accountName, task.ErrorText()}) + QLatin1Char('\n');
      result->status = 1;
    }
  }
}

void check(const ParsedCommand& parsed, const CommandRequest&, CommandContext& context, CommandDone done) {
  CommandResult result;
  QList<Profile> chosen;
  if (!parsed.positional.isEmpty()) {
    const auto p = FindProfile(*context.dm, parsed.positional.first(), &result);
    if (p && p->accountActive != 1) result.fail(FormatText(_("The profile \"%s\" is disabled."), {p->accountName}));
    else if (p) chosen << *p;
  } else if (const auto all = ReadProfiles(*context.dm, &result)) {
    for (const Profile& p : *all)
      if (p.accountActive == 1) chosen << p;
    if (chosen.isEmpty()) result.fail(_("No profile is enabled."));
  }
  if (result.status != 0) {
    done(result);
    return;
  }
  if (!context.tasks) {
    runHere(chosen, *context.dm, &result);
  } else {
    for (const Profile& p : chosen) {
      if (context.tasks->RunNow(p.accountId))
        result.out += FormatText(_("%s: a run starts now."), {p.accountName}) + QLatin1Char('\n');
      else
        result.fail(FormatText(_("%s: the running program has no task for this profile."), {p.accountName}));
    }
  }
  done(result);
}

}  // namespace

QList<CommandVerb> CheckVerbs() {
  CommandVerb v;
  v.words = QStringList{QStringLiteral("check")};
  v.arguments = "[NAME]";
  v.summary = gettext_noop("start a run now, for the named profile or for every enabled one");
  v.minPositional = 0;
  v.maxPositional = 1;
  v.run = check;
  return {v};
}

}  // namespace brivelo
