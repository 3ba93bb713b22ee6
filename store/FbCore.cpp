/*
 * Provides the Firebird plumbing the rest of the layer builds on: one master interface for the
 * process, a scoped status whose wrapper throws engine errors, conversion of those errors to
 * DbError text, and copying between message buffers and QVariant rows. Offsets, null flags, types
 * and lengths all come from the statement's message metadata, so each buffer must match that
 * metadata.
 */
#include "FbCore.h"

#include <firebird/Interface.h>
#include <ibase.h>

#include <cstring>

namespace brivelo::fb {

using namespace Firebird;

IMaster* master() {
  // Fetched once on the first call; the function-local static is initialised thread-safely, so all
  // threads share one pointer.
  static IMaster* const m = fb_get_master_interface();
  return m;
}

void rethrowAsDbError() {
  try {
    // Rethrows the exception being handled; any type other than FbException passes through
    // unchanged.
    throw;
  } catch (const FbException& e) {
    char buffer[2048];
    // formatStatus writes at most the buffer's size, so a longer engine message is cut short.
    master()->getUtilInterface()->formatStatus(buffer, sizeof buffer, e.getStatus());
    throw DbError(QString::fromLocal8Bit(buffer).trimmed());
  }
}

Status::Status() : status_(master()->getStatus()), wrapper_(new ThrowStatusWrapper(status_)) {}

// The wrapper refers to the status, so it goes first.
Status::~Status() {
  delete wrapper_;
  status_->dispose();
}

int Row::indexOf(const QString& name) const {
  for (int i = 0; i < names.size(); ++i)
    if (names[i].compare(name, Qt::CaseInsensitive) == 0) return i;
  return -1;
}

Row readMessage(ThrowStatusWrapper* st, IMessageMetadata* meta, const unsigned char* buffer) {
  Row row;
  const unsigned count = meta->getCount(st);
  for (unsigned i = 0; i < count; ++i) {
    // The alias wins over the field name; names are stored in capitals, matching Row's rule.
    QString name = QString::fromLatin1(meta->getAlias(st, i));
    if (name.isEmpty()) name = QString::fromLatin1(meta->getField(st, i));
    row.names << name.toUpper();
    const unsigned nullOffset = meta->getNullOffset(st, i);
    if (*reinterpret_cast<const short*>(buffer + nullOffset)) {
      row.values << QVariant();
      continue;
    }
    // The lowest bit only says the column is nullable, so it is cleared before choosing a type.
    const unsigned type = meta->getType(st, i) & ~1u;
    const unsigned char* p = buffer + meta->getOffset(st, i);
    const unsigned length = meta->getLength(st, i);
    switch (type) {
      case SQL_SHORT: { qint16 v; std::memcpy(&v, p, 2); row.values << QVariant(qint64(v)); break; }
      case SQL_LONG: { qint32 v; std::memcpy(&v, p, 4); row.values << QVariant(qint64(v)); break; }
      case SQL_INT64: { qint64 v; std::memcpy(&v, p, 8); row.values << QVariant(v); break; }
      // CHAR values come with their padding spaces: a CHAR(5) holding "ab" gives "ab   ".
      case SQL_TEXT: row.values << QVariant(QByteArray(reinterpret_cast<const char*>(p), int(length))); break;
      case SQL_VARYING: {
        quint16 len; std::memcpy(&len, p, 2);
        // VARCHAR data is a two-byte length and then the bytes; a length beyond the declared size
        // is refused rather than read past the field.
        if (len > length) throw DbError(QStringLiteral("Malformed text value in column %1").arg(name));
        row.values << QVariant(QByteArray(reinterpret_cast<const char*>(p + 2), len));
        break;
      }
      default:
        throw DbError(QStringLiteral("Unsupported column type %1 in column %2").arg(type).arg(name));
    }
  }
  return row;
}

void writeMessage(ThrowStatusWrapper* st, IMessageMetadata* meta, unsigned char* buffer, const QVariantList& values) {
  const unsigned count = meta->getCount(st);
  if (count != unsigned(values.size()))
    throw DbError(QStringLiteral("Expected %1 parameters, got %2").arg(count).arg(values.size()));
  // Zeroing first leaves every unused byte defined.
  std::memset(buffer, 0, meta->getMessageLength(st));
  for (unsigned i = 0; i < count; ++i) {
    const QVariant& v = values[int(i)];
    auto* nullFlag = reinterpret_cast<short*>(buffer + meta->getNullOffset(st, i));
    if (!v.isValid()) {
      *nullFlag = -1;
      continue;
    }
    *nullFlag = 0;
    const unsigned type = meta->getType(st, i) & ~1u;
    unsigned char* p = buffer + meta->getOffset(st, i);
    const unsigned length = meta->getLength(st, i);
    bool ok = true;
    switch (type) {
      case SQL_SHORT: { const qint16 x = qint16(v.toLongLong(&ok)); std::memcpy(p, &x, 2); break; }
      case SQL_LONG: { const qint32 x = qint32(v.toLongLong(&ok)); std::memcpy(p, &x, 4); break; }
      case SQL_INT64: { const qint64 x = v.toLongLong(&ok); std::memcpy(p, &x, 8); break; }
      case SQL_TEXT:
      case SQL_VARYING: {
        const QByteArray bytes = v.typeId() == QMetaType::QByteArray ? v.toByteArray() : v.toString().toLatin1();
        // Lengths compare in bytes, after conversion to Latin-1 for values that are not byte
        // arrays.
        if (unsigned(bytes.size()) > length)
          throw DbError(QStringLiteral("Value of parameter %1 is longer than %2 characters").arg(i + 1).arg(length));
        if (type == SQL_TEXT) {
          std::memset(p, ' ', length);
          std::memcpy(p, bytes.constData(), size_t(bytes.size()));
        } else {
          const quint16 len = quint16(bytes.size());
          std::memcpy(p, &len, 2);
          std::memcpy(p + 2, bytes.constData(), size_t(bytes.size()));
        }
        break;
      }
      default:
        throw DbError(QStringLiteral("Unsupported parameter type %1").arg(type));
    }
    // Checked after the copy; text parameters never clear ok.
    if (!ok) throw DbError(QStringLiteral("Parameter %1 is not a number").arg(i + 1));
  }
}

}  // namespace brivelo::fb
