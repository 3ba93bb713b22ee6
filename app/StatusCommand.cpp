// `status [--json]`: one line per profile with its last check, the result of that run
// and the messages moved today, from the record of runs.
#include "CommandVerbs.h"

#include "ProfileRecords.h"
#include "RunRecords.h"
#include "Translation.h"
#include "U_dm.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace brivelo {

namespace {

void status(const ParsedCommand& parsed, const CommandRequest&, CommandContext& context, CommandDone done) {
  CommandResult result;
  // On failure ReadProfiles fills `result`, which is handed back unchanged with no per-profile
  // output.
  const auto profiles = ReadProfiles(*context.dm, &result);
  if (!profiles) {
    done(result);
    return;
  }
  // The one flag picks the output form for every profile: a JSON array, or tab-separated text
  // lines.
  const bool asJson = parsed.flags.contains(QStringLiteral("json"));
  QJsonArray array;
  try {
    for (const Profile& p : *profiles) {
      // Each profile's summary is read separately from the main connection, so an exception from
      // any profile ends the whole loop.
      const RunSummary summary = LoadRunSummary(context.dm->ZConnection_main, p.accountId);
      const qint64 today = summary.movedToday;
      // The pointer aims into `summary`, which lives only for this iteration, and is null for a
      // profile that has never run.
      const RunRecord* run = summary.last ? &*summary.last : nullptr;
      const QDateTime checked = run ? QDateTime::fromMSecsSinceEpoch(run->endedMs) : QDateTime();
      if (asJson) {
        QJsonObject o;
        o[QStringLiteral("name")] = p.accountName;
        // Only the exact value 1 counts as enabled. Any other stored value reports false.
        o[QStringLiteral("enabled")] = p.accountActive == 1;
        // Converting to a fixed offset equal to the local one makes the ISO text carry that offset
        // explicitly.
        o[QStringLiteral("lastCheck")] = run ? QJsonValue(checked.toOffsetFromUtc(checked.offsetFromUtc())
                                                              .toString(Qt::ISODate))
                                             : QJsonValue();
        // Error code 0 becomes "ok". Any other code reports the run's own detail text.
        o[QStringLiteral("lastResult")] =
            run ? QJsonValue(run->errorCode == 0 ? QStringLiteral("ok") : run->detail) : QJsonValue();
        // A profile without a run reports 0 here but null for lastCheck and lastResult.
        o[QStringLiteral("movedLastRun")] = run ? run->moved : 0;
        o[QStringLiteral("movedToday")] = today;
        array << o;
      } else {
        // Tab-separated like `profile list`: name, state, last check, result, moved today.
        result.out += QStringList{p.accountName, p.accountActive == 1 ? _("enabled") : _("disabled"),
                                  run ? checked.toString(QStringLiteral("yyyy-MM-dd HH:mm")) : _("never"),
                                  !run ? QString() : run->errorCode == 0 ? _("OK") : run->detail,
                                  FormatText(_("%s moved today"), {QString::number(today)})}
                          .join(QLatin1Char('\t')) +
                      QLatin1Char('\n');
      }
    }
  } catch (const std::exception& e) {
    // In text mode the lines already built for earlier profiles stay in `out` together with the
    // failure.
    result.fail(FormatText(_("The record of runs cannot be read: %s"), {QString::fromStdString(e.what())}));
  }
  // The JSON array replaces `out` only when no failure was recorded, so a partly read array is
  // never printed.
  if (asJson && result.status == 0) result.out = QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Indented));
  done(result);
}

}  // namespace

QList<CommandVerb> StatusVerbs() {
  CommandVerb v;
  v.words = QStringList{QStringLiteral("status")};
  v.arguments = "[--json]";
  // Marked for translation without being translated here, so the summary can follow the language
  // chosen when it is shown.
  v.summary = gettext_noop("show each profile's last check, its result and the messages moved today");
  v.options = {{"json", false}};
  v.run = status;
  return {v};
}

}  // namespace brivelo
