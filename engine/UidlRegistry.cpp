// The task's register calls: whether a message identifier was handled before for the
// profile, recording one, and marking the profile temporarily disabled at the end.
// Each call is one transaction bracket on the shared connection.
#include "FbConnection.h"
#include "FbCore.h"
#include "FbStoredProc.h"
#include "FbTransaction.h"
#include "U_mailmovethread.h"

namespace brivelo {

using fb::FbStoredProc;
using PT = FbStoredProc::ParamType;
using PD = FbStoredProc::ParamDirection;

bool TMailMoveThread::CreateStoredProcs() {
  try {
    if (!MainConnection) throw fb::DbError(QStringLiteral("No connection"));
    auto make = [this](const char* name, bool withUidl) {
      auto proc = std::make_unique<FbStoredProc>(*MainConnection);
      proc->setProcedureName(name);
      proc->clearParams();
      proc->addParam(QStringLiteral("ACCOUNTID"), PT::Integer, PD::Input);
      if (withUidl) proc->addParam(QStringLiteral("UIDLDATA"), PT::String, PD::Input);
      proc->addParam(QStringLiteral("RESULT"), PT::Integer, PD::Output);
      return proc;
    };
    CheckUidlProc = make("CHECK_UIDLDATA", true);
    InsertUidlProc = make("INSERT_UIDLDATA", true);
    TempDisableProc = make("TEMPDISABLE_USRPROFILE", false);
    return true;
  } catch (...) {
    ErrorCode_ = err::ProcCreation;
    return false;
  }
}

bool TMailMoveThread::FreeStoredProcs() {
  try {
    for (auto* proc : {&CheckUidlProc, &InsertUidlProc, &TempDisableProc}) {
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

bool TMailMoveThread::callProc(FbStoredProc* proc, qint32 accountId, const QByteArray* uidl, qint64* result) {
  if (!proc || !MainConnection) return false;
  try {
    // The check only reads: its transaction then costs no write to disk at commit.
    fb::FbTransaction transaction(*MainConnection, proc == CheckUidlProc.get() ? fb::FbTransaction::Kind::ReadOnly
                                                                              : fb::FbTransaction::Kind::ReadWrite);
    proc->setInt(QStringLiteral("ACCOUNTID"), accountId);
    if (uidl) proc->setString(QStringLiteral("UIDLDATA"), *uidl);
    proc->open(transaction);
    *result = proc->fieldInt(QStringLiteral("RESULT"));
    proc->close();
    transaction.commit();
    return true;
  } catch (...) {
    proc->close();
    return false;
  }
}

bool TMailMoveThread::IsUidlRegistered(qint32 accountId, const QByteArray& uidl) {
  qint64 result = 1;
  if (!callProc(CheckUidlProc.get(), accountId, &uidl, &result)) {
    ErrorCode_ = err::UidlVerification;
    return false;
  }
  // 0 registered; 2 registered by a run that meant to delete it.
  return result == 0 || result == 2;
}

bool TMailMoveThread::RegisterUidl(qint32 accountId, const QByteArray& uidl) {
  qint64 result = 1;
  if (!callProc(InsertUidlProc.get(), accountId, &uidl, &result)) {
    ErrorCode_ = err::UidlRegistration;
    return false;
  }
  return result == 0;
}

bool TMailMoveThread::TempDisableProfile(qint32 accountId) {
  qint64 result = 1;
  return callProc(TempDisableProc.get(), accountId, nullptr, &result) && result == 0;
}

}  // namespace brivelo
