#include "FbConnection.h"

#include "FbCore.h"

#include <firebird/Interface.h>
#include <ibase.h>

#include <cerrno>

namespace brivelo::fb {

using namespace Firebird;

namespace {

// Attaches only through the embedded engine, so a path is never taken for host:path.
const char kAttachConfig[] = "Providers = Engine12";

}  // namespace

FbConnection::~FbConnection() {
  try {
    disconnect();
  } catch (const DbError&) {
  }
}

void FbConnection::connect() {
  std::lock_guard lock(bracketLock_);
  if (attachment_) disconnect();
  Status status;
  try {
    errno = 0;  // see disconnect()
    IUtil* util = master()->getUtilInterface();
    if (!createStatement_.isEmpty()) {
      FB_BOOLEAN isCreate = false;
      IAttachment* created = util->executeCreateDatabase(status.get(), unsigned(createStatement_.size()),
                                                         createStatement_.constData(), SQL_DIALECT_V6, &isCreate);
      if (created) created->detach(status.get());
      if (!isCreate) throw DbError(QStringLiteral("The create request is not a CREATE DATABASE statement"));
    }
    IXpbBuilder* dpb = util->getXpbBuilder(status.get(), IXpbBuilder::DPB, nullptr, 0);
    struct Disposer { IXpbBuilder* b; ~Disposer() { b->dispose(); } } disposer{dpb};
    dpb->insertString(status.get(), isc_dpb_user_name, user_.constData());
    dpb->insertString(status.get(), isc_dpb_password, password_.constData());
    dpb->insertString(status.get(), isc_dpb_lc_ctype, charset_.constData());
    dpb->insertString(status.get(), isc_dpb_config, kAttachConfig);
    // Forced writes: a commit is on disk, in the engine's careful write order, when it
    // returns, so a power cut loses no register entry and leaves the file consistent.
    // Set on every attach, as files of earlier versions were left with them off.
    dpb->insertInt(status.get(), isc_dpb_force_write, 1);
    const QByteArray path = database_.toLocal8Bit();
    IProvider* provider = master()->getDispatcher();
    struct Releaser { IProvider* p; ~Releaser() { p->release(); } } releaser{provider};
    attachment_ = provider->attachDatabase(status.get(), path.constData(), dpb->getBufferLength(status.get()),
                                           dpb->getBuffer(status.get()));
    ++generation_;
  } catch (const FbException&) {
    rethrowAsDbError();
  }
}

void FbConnection::disconnect() {
  std::lock_guard lock(bracketLock_);
  if (!attachment_) return;
  IAttachment* att = attachment_;
  attachment_ = nullptr;
  Status status;
  try {
    // The engine's opening of its shared files loops for as long as errno reads EINTR,
    // even once the call succeeded; a signal handled just before (SIGTERM) leaves it so.
    errno = 0;
    att->detach(status.get());  // releases the interface on success
  } catch (const FbException&) {
    att->release();
    rethrowAsDbError();
  }
}

QByteArray sqlQuoted(const QByteArray& value) {
  QByteArray out = "'";
  for (char c : value) {
    if (c == '\'') out += '\'';
    out += c;
  }
  out += '\'';
  return out;
}

}  // namespace brivelo::fb
