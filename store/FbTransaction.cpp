/*
 * Starts a Firebird transaction while holding the connection's bracket lock, which the object
 * keeps until it is destroyed, and ends it by commit or rollback. The transaction parameters come
 * from a builder that is disposed on every path. Both end paths clear the handle before calling
 * the server, so the transaction counts as over even when that call fails. The destructor rolls
 * back whatever was not committed and swallows its error.
 */
#include "FbTransaction.h"

#include "FbConnection.h"
#include "FbCore.h"

#include <firebird/Interface.h>
#include <ibase.h>

namespace brivelo::fb {

using namespace Firebird;

FbTransaction::FbTransaction(FbConnection& connection, Kind kind)
    : connection_(connection), lock_(connection.bracketLock()) {
  // The lock is already held here; when this throws, the lock_ member is destroyed and unlocks it.
  if (!connection_.isConnected()) throw DbError(QStringLiteral("Not connected to the database"));
  Status status;
  try {
    IXpbBuilder* tpb = master()->getUtilInterface()->getXpbBuilder(status.get(), IXpbBuilder::TPB, nullptr, 0);
    // Disposes the builder even when an insertTag call throws.
    struct Disposer { IXpbBuilder* b; ~Disposer() { b->dispose(); } } disposer{tpb};
    if (kind == Kind::ReadOnly) {
      tpb->insertTag(status.get(), isc_tpb_read);
      tpb->insertTag(status.get(), isc_tpb_read_committed);
      tpb->insertTag(status.get(), isc_tpb_rec_version);
    } else {
      tpb->insertTag(status.get(), isc_tpb_write);
      tpb->insertTag(status.get(), isc_tpb_concurrency);
    }
    // Both kinds wait on lock conflicts instead of failing at once.
    tpb->insertTag(status.get(), isc_tpb_wait);
    handle_ = connection_.attachment()->startTransaction(status.get(), tpb->getBufferLength(status.get()),
                                                         tpb->getBuffer(status.get()));
  } catch (const FbException&) {
    rethrowAsDbError();
  }
}

FbTransaction::~FbTransaction() {
  try {
    rollback();
  } catch (const DbError&) {
  }
}

void FbTransaction::commit() {
  if (!handle_) throw DbError(QStringLiteral("No transaction is active"));
  ITransaction* tra = handle_;
  handle_ = nullptr;
  Status status;
  try {
    tra->commit(status.get());  // releases the interface on success
  } catch (const FbException&) {
    // After a failed commit a rollback is tried; if that fails too, only the interface is
    // released, and DbError is raised either way.
    try {
      tra->rollback(status.get());
    } catch (const FbException&) {
      tra->release();
    }
    rethrowAsDbError();
  }
}

void FbTransaction::rollback() {
  if (!handle_) return;
  ITransaction* tra = handle_;
  handle_ = nullptr;
  Status status;
  try {
    tra->rollback(status.get());
  } catch (const FbException&) {
    // The interface is released by hand because a failed rollback does not release it.
    tra->release();
    rethrowAsDbError();
  }
}

}  // namespace brivelo::fb
