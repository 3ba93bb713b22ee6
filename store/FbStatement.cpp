/*
 * Prepares one SQL text on the connection's attachment when first needed and runs it as a cursor
 * in a caller's transaction. prepare() keeps the handle while the connection's generation number
 * is unchanged and prepares again once it moves on. release() frees the handle on the server only
 * when it belongs to the current, still-connected attachment, and otherwise drops just the local
 * interface. select() fills the input message from the inputs, fetches rows into one output buffer
 * and converts each one, closing or releasing the cursor on every path; failures surface as
 * DbError.
 */
#include "FbStatement.h"

#include "FbConnection.h"
#include "FbTransaction.h"

#include <firebird/Interface.h>
#include <ibase.h>

#include <mutex>
#include <vector>

namespace brivelo::fb {

using namespace Firebird;

namespace {

// Scope guard that calls release() on an interface pointer when it leaves scope, so the metadata
// taken in select() is let go even when a later call throws; a null pointer is skipped.
template <class T>
struct Released {
  T* p;
  ~Released() {
    if (p) p->release();
  }
};

}  // namespace

FbStatement::FbStatement(FbConnection& connection, QByteArray sql) : connection_(connection), sql_(std::move(sql)) {}

FbStatement::~FbStatement() {
  // Takes the same bracket lock a transaction holds for its whole life, so the free below is
  // serialized with brackets on the connection.
  std::lock_guard lock(connection_.bracketLock());
  release();
}

void FbStatement::release() {
  if (!statement_) return;
  IStatement* stmt = statement_;
  // Cleared before any server call, so a handle is handed back at most once even when free throws.
  statement_ = nullptr;
  // A handle from an older generation or from a dropped connection is not freed on the server;
  // only its local interface is released below.
  if (preparedGeneration_ == connection_.generation() && connection_.isConnected()) {
    Status status;
    try {
      stmt->free(status.get());  // releases the interface on success
      return;
    } catch (const FbException&) {
    }
  }
  // Also reached when free() throws.
  stmt->release();
}

void FbStatement::prepare(FbTransaction& transaction) {
  // Example: prepared at generation 3 with the connection still at 3, the handle is reused; at 4
  // it is released and prepared again.
  if (statement_ && preparedGeneration_ == connection_.generation()) return;
  release();
  Status status;
  try {
    statement_ = connection_.attachment()->prepare(status.get(), transaction.handle(), unsigned(sql_.size()),
                                                   sql_.constData(), SQL_DIALECT_V6,
                                                   IStatement::PREPARE_PREFETCH_METADATA);
    preparedGeneration_ = connection_.generation();
  } catch (const FbException&) {
    rethrowAsDbError();
  }
}

QList<Row> FbStatement::select(FbTransaction& transaction, const QVariantList& inputs, int maxRows) {
  if (!transaction.isActive()) throw DbError(QStringLiteral("No transaction is active"));
  prepare(transaction);
  QList<Row> rows;
  Status status;
  try {
    Released<IMessageMetadata> inMeta{statement_->getInputMetadata(status.get())};
    Released<IMessageMetadata> outMeta{statement_->getOutputMetadata(status.get())};
    std::vector<unsigned char> inBuffer(inMeta.p->getMessageLength(status.get()) + 8);
    writeMessage(status.get(), inMeta.p, inBuffer.data(), inputs);
    std::vector<unsigned char> outBuffer(outMeta.p->getMessageLength(status.get()) + 8);
    IResultSet* cursor = statement_->openCursor(status.get(), transaction.handle(), inMeta.p, inBuffer.data(),
                                                outMeta.p, 0);
    try {
      // A negative maxRows means no limit; with maxRows 1 the loop stops after the first row
      // without fetching a second.
      while ((maxRows < 0 || rows.size() < maxRows) &&
             cursor->fetchNext(status.get(), outBuffer.data()) == IStatus::RESULT_OK) {
        rows << readMessage(status.get(), outMeta.p, outBuffer.data());
      }
      cursor->close(status.get());  // releases the interface on success
    } catch (...) {
      // Reached on any throw, including a failed close, so the cursor interface is never left
      // unreleased.
      cursor->release();
      throw;
    }
  } catch (const FbException&) {
    rethrowAsDbError();
  }
  return rows;
}

}  // namespace brivelo::fb
