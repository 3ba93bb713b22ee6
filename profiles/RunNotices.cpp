/*
 * Tracks each account's failure streak: Learn seeds it from recorded runs, and Observe updates it
 * per run and fills a notice at the second failure in a row after a success, and at the next
 * success after that.
 */
#include "RunNotices.h"

#include "Translation.h"

namespace brivelo {

namespace {

// One failure may be a server's bad minute; two in a row are worth a word.
constexpr int kFailuresWorthAWord = 2;

}  // namespace

void FailureWatch::Learn(qint32 accountId, const FailureStreak& streak) {
  State state;
  state.worked = streak.worked;
  state.failures = streak.failures;
  // A streak already at two failures after a success counts as told, so no word is repeated, yet
  // its next success still gives a recovery notice.
  state.told = state.worked && state.failures >= kFailuresWorthAWord;
  states_.insert(accountId, state);
}

bool FailureWatch::Observe(const RunRecord& run, const QString& profileName, RunNotice* notice) {
  if (run.cancelled()) return false;
  // An account never learned starts as never worked, so its failures stay silent until one of its
  // runs succeeds.
  State& state = states_[run.accountId];
  notice->accountId = run.accountId;
  notice->profileName = profileName;
  if (run.errorCode == 0) {
    const bool recovered = state.told;
    state = State{true, 0, false};
    if (!recovered) return false;
    notice->kind = RunNotice::Kind::Recovered;
    notice->title = FormatText(_("%s: mail is moving again"), {profileName});
    notice->body = _("Mail is moving again: the last check worked.");
    return true;
  }
  ++state.failures;
  if (!state.worked || state.told || state.failures < kFailuresWorthAWord) return false;
  state.told = true;
  notice->kind = RunNotice::Kind::Failing;
  notice->title = FormatText(_("%s: mail is not being moved"), {profileName});
  notice->body = FormatText(_("Two checks in a row failed: %s"), {run.detail});
  return true;
}

}  // namespace brivelo
