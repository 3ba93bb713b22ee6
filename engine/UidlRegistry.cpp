// The task's register calls: whether a message identifier was handled before for the
// profile, recording one (in groups), ending delete marks, and marking the profile
// temporarily disabled at the end. Each call is one transaction bracket on the shared
// connection.
#include "FbConnection.h"
#include "FbCore.h"
#include "FbStatement.h"
#include "FbStoredProc.h"
#include "FbTransaction.h"
#include "Translation.h"
#include "U_mailmovethread.h"

namespace brivelo {

using fb::FbStoredProc;
using PT = FbStoredProc::ParamType;
using PD = FbStoredProc::ParamDirection;

// Builds the five procedure objects on MainConnection, each with its input parameters and Integer
// outputs; any throw, a missing connection included, sets ProcCreation and returns false, and
// objects built before the throw stay assigned.
bool TMailMoveThread::CreateStoredProcs() {
  try {
    if (!MainConnection) throw fb::DbError(QStringLiteral("No connection"));
    // Every output is declared Integer; only the inputs carry their own types.
    auto make = [this](const char* name, QList<QPair<const char*, PT>> inputs, QList<const char*> outputs) {
      auto proc = std::make_unique<FbStoredProc>(*MainConnection);
      proc->setProcedureName(name);
      proc->clearParams();
      for (const auto& [param, type] : inputs) proc->addParam(QString::fromLatin1(param), type, PD::Input);
      for (const char* param : outputs) proc->addParam(QString::fromLatin1(param), PT::Integer, PD::Output);
      return proc;
    };
    // RESULT and MESSAGESIZE are read back by IsUidlRegistered.
    CheckUidlProc = make("CHECK_UIDLDATA", {{"ACCOUNTID", PT::Integer}, {"UIDLDATA", PT::String}},
                         {"RESULT", "MESSAGESIZE"});
    InsertUidlProc = make("INSERT_UIDLDATA",
                          {{"ACCOUNTID", PT::Integer}, {"UIDLDATA", PT::String}, {"DELETEPENDING", PT::Integer},
                           {"MESSAGESIZE", PT::Integer}, {"MARKRUN", PT::Integer}},
                          {"RESULT"});
    ClearMarkProc = make("CLEAR_DELETEPENDING", {{"ACCOUNTID", PT::Integer}, {"UIDLDATA", PT::String}}, {"RESULT"});
    ClearRunMarksProc = make("CLEAR_RUN_MARKS", {{"ACCOUNTID", PT::Integer}, {"MARKRUN", PT::Integer}}, {"RESULT"});
    TempDisableProc = make("TEMPDISABLE_USRPROFILE", {{"ACCOUNTID", PT::Integer}}, {"RESULT"});
    return true;
  } catch (...) {
    ErrorCode_ = err::ProcCreation;
    return false;
  }
}

// Closes and releases each procedure object; a null one is skipped, so this may follow a
// CreateStoredProcs that stopped halfway. A throw from close ends the loop with ProcRelease set,
// leaving the later objects in place.
bool TMailMoveThread::FreeStoredProcs() {
  try {
    for (auto* proc : {&CheckUidlProc, &InsertUidlProc, &ClearMarkProc, &ClearRunMarksProc, &TempDisableProc}) {
      if (!*proc) continue;
      (*proc)->close();
      proc->reset();
    }
    return true;
  } catch (...) {
    ErrorCode_ = err::ProcRelease;
    return false;
  }
}

// On any std::exception the state is reset to all false, so a failed check answers "not
// registered" while UidlVerification carries the database's words.
bool TMailMoveThread::IsUidlRegistered(qint32 accountId, const QByteArray& uidl, RegisterState* state) {
  RegisterState found;
  FbStoredProc* proc = CheckUidlProc.get();
  try {
    if (!proc || !MainConnection) throw fb::DbError(QStringLiteral("No connection"));
    // The check only reads: its transaction then costs no write to disk at commit.
    fb::FbTransaction transaction(*MainConnection, fb::FbTransaction::Kind::ReadOnly);
    proc->setInt(QStringLiteral("ACCOUNTID"), accountId);
    proc->setString(QStringLiteral("UIDLDATA"), uidl);
    proc->open(transaction);
    // 1 not registered; 0 registered; 2 registered by a run that meant to delete it.
    const qint64 result = proc->fieldInt(QStringLiteral("RESULT"));
    // Example: RESULT 2 gives registered and marked, 0 registered only; 1 or any other value gives
    // neither.
    found.registered = result == 0 || result == 2;
    found.marked = result == 2;
    // The size is read only for a marked entry and may be null.
    if (found.marked) found.markedSize = proc->fieldIntOrNull(QStringLiteral("MESSAGESIZE"));
    proc->close();
    transaction.commit();
  } catch (const std::exception& e) {
    // Closed so the shared procedure is not left open for the next check.
    if (proc) proc->close();
    SetStepError(err::UidlVerification, QString::fromStdString(e.what()));
    found = RegisterState();
  }
  if (state) *state = found;
  return found.registered;
}

void TMailMoveThread::RegisterUidl(qint32 accountId, const QByteArray& uidl, int messageNumber, bool deletePending,
                                   std::optional<qint64> size) {
  // The age timer starts only with a group's first entry, so RegisterGroupMs counts from the
  // oldest entry waiting.
  if (registerGroup_.empty()) registerGroupAge_.start();
  registerGroup_.push_back({accountId, uidl, messageNumber, deletePending, size});
}

// The whole batch shares one ReadWrite transaction that is committed only after the last entry, so
// a throw or a nonzero RESULT leaves none of the batch committed.
std::optional<QString> TMailMoveThread::WriteRegisterEntries(const std::vector<RegisterEntry>& entries) {
  FbStoredProc* proc = InsertUidlProc.get();
  try {
    if (!proc || !MainConnection) throw fb::DbError(QStringLiteral("No connection"));
    fb::FbTransaction transaction(*MainConnection, fb::FbTransaction::Kind::ReadWrite);
    for (const RegisterEntry& e : entries) {
      proc->setInt(QStringLiteral("ACCOUNTID"), e.accountId);
      proc->setString(QStringLiteral("UIDLDATA"), e.uidl);
      proc->setInt(QStringLiteral("DELETEPENDING"), e.deletePending ? 1 : 0);
      // A size is stored only with a delete mark whose size is known; otherwise MESSAGESIZE is
      // NULL.
      if (e.deletePending && e.size) proc->setInt(QStringLiteral("MESSAGESIZE"), *e.size);
      else proc->setNull(QStringLiteral("MESSAGESIZE"));
      // markRun_ tags the entries so ClearDeleteMarks with alsoThisRunsMarks can end this
      // session's marks together.
      proc->setInt(QStringLiteral("MARKRUN"), markRun_);
      proc->open(transaction);
      const qint64 result = proc->fieldInt(QStringLiteral("RESULT"));
      proc->close();
      if (result != 0) throw fb::DbError(QStringLiteral("INSERT_UIDLDATA returned %1").arg(result));
    }
    transaction.commit();
    return std::nullopt;
  } catch (const std::exception& e) {
    if (proc) proc->close();
    return QString::fromStdString(e.what());
  }
}

// Returns true when nothing is waiting, the group is not yet due, or the group was written; false
// only when some entry still fails when written alone.
bool TMailMoveThread::FlushRegister(bool onlyWhenDue) {
  if (registerGroup_.empty()) return true;
  // Where the register holds only delete marks (every message is taken), they matter
  // only should the session end without its QUIT: the run writes them then.
  if (onlyWhenDue && !RunGetOnlyNew) return true;
  // Example: with 64 entries and 500 ms, ten entries 200 ms old stay queued; the 64th entry or the
  // 500th millisecond sends the group.
  if (onlyWhenDue && int(registerGroup_.size()) < kRegisterGroupSize && registerGroupAge_.elapsed() < RegisterGroupMs)
    return true;
  // The member is cleared after the move so the next RegisterUidl finds it empty and restarts the
  // age timer.
  const std::vector<RegisterEntry> group = std::move(registerGroup_);
  registerGroup_.clear();
  // nullopt means written, so `!` here is true on success.
  if (!WriteRegisterEntries(group)) return true;
  // One refused entry must not take its neighbours with it: each is tried on its own,
  // and the ones that still fail are told, with the database's own words.
  bool all = true;
  for (const RegisterEntry& e : group) {
    const auto failure = WriteRegisterEntries({e});
    if (!failure) continue;
    all = false;
    // This flag is set only here, when an entry of the run is not on disk.
    registerFailed_ = true;
    SetStepError(err::UidlRegistration, *failure);
    LogRunLine(FormatText(_("Message %s could not be registered and may be copied again: %s"),
                          {QString::number(e.messageNumber), OneLine(*failure)}));
  }
  return all;
}

// The map is cleared first; on a failure it may keep rows read before the throw, and a repeated
// identifier keeps its first size because emplace does not overwrite.
bool TMailMoveThread::LoadDeleteMarks(qint32 accountId, std::map<QByteArray, std::optional<qint64>>* marks) {
  marks->clear();
  try {
    if (!MainConnection) throw fb::DbError(QStringLiteral("No connection"));
    fb::FbTransaction transaction(*MainConnection, fb::FbTransaction::Kind::ReadOnly);
    fb::FbStatement statement(*MainConnection, "SELECT UIDLDATA, MESSAGESIZE FROM MARKED_UIDLDATA(?)");
    for (const fb::Row& row : statement.select(transaction, {accountId})) {
      // An invalid value (no size) becomes nullopt rather than 0.
      const QVariant size = row.values.value(1);
      marks->emplace(row.values.value(0).toByteArray(),
                     size.isValid() ? std::optional<qint64>(size.toLongLong()) : std::nullopt);
    }
    transaction.commit();
    return true;
  } catch (const std::exception& e) {
    SetStepError(err::UidlVerification, QString::fromStdString(e.what()));
    return false;
  }
}

// With nothing to end, returns true without touching the database. Missing procedure objects or
// any throw give false with no error code set; since commit comes last, a failure leaves none of
// the clears committed.
bool TMailMoveThread::ClearDeleteMarks(qint32 accountId, const QList<QByteArray>& uidls, bool alsoThisRunsMarks) {
  if (uidls.isEmpty() && !alsoThisRunsMarks) return true;
  FbStoredProc* proc = ClearMarkProc.get();
  FbStoredProc* runProc = ClearRunMarksProc.get();
  try {
    if (!proc || !runProc || !MainConnection) return false;
    fb::FbTransaction transaction(*MainConnection, fb::FbTransaction::Kind::ReadWrite);
    for (const QByteArray& uidl : uidls) {
      proc->setInt(QStringLiteral("ACCOUNTID"), accountId);
      proc->setString(QStringLiteral("UIDLDATA"), uidl);
      proc->open(transaction);
      proc->close();
    }
    if (alsoThisRunsMarks) {
      runProc->setInt(QStringLiteral("ACCOUNTID"), accountId);
      runProc->setInt(QStringLiteral("MARKRUN"), markRun_);
      runProc->open(transaction);
      runProc->close();
    }
    transaction.commit();
    return true;
  } catch (...) {
    if (proc) proc->close();
    if (runProc) runProc->close();
    return false;
  }
}

// True only when RESULT is 0 and the transaction committed.
bool TMailMoveThread::TempDisableProfile(qint32 accountId) {
  FbStoredProc* proc = TempDisableProc.get();
  if (!proc || !MainConnection) return false;
  try {
    fb::FbTransaction transaction(*MainConnection, fb::FbTransaction::Kind::ReadWrite);
    proc->setInt(QStringLiteral("ACCOUNTID"), accountId);
    proc->open(transaction);
    const qint64 result = proc->fieldInt(QStringLiteral("RESULT"));
    proc->close();
    transaction.commit();
    return result == 0;
  } catch (...) {
    proc->close();
    return false;
  }
}

}  // namespace brivelo
