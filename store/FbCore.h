// Shared pieces of the Firebird access layer: the engine's master interface, the
// error type that carries the engine's own text, and value conversion for messages.
#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <stdexcept>

namespace Firebird {
class IMaster;
class IMessageMetadata;
class ThrowStatusWrapper;
class IStatus;
}  // namespace Firebird

namespace brivelo::fb {

// An error raised by the engine or by this layer; text() is readable by a person.
class DbError : public std::runtime_error {
 public:
  explicit DbError(const QString& text) : std::runtime_error(text.toStdString()), text_(text) {}
  const QString& text() const { return text_; }

 private:
  QString text_;
};

Firebird::IMaster* master();

// Called inside a catch block: turns the engine's exception into DbError with its text.
void rethrowAsDbError();

// One Firebird status object for the length of a scope.
class Status {
 public:
  Status();
  ~Status();
  Status(const Status&) = delete;
  Status& operator=(const Status&) = delete;
  Firebird::ThrowStatusWrapper* get() { return wrapper_; }

 private:
  Firebird::IStatus* status_;
  Firebird::ThrowStatusWrapper* wrapper_;
};

// A row of named values (column or parameter names in capitals): integers as
// qint64, texts as QByteArray in the connection's 8-bit character set, NULL as invalid.
struct Row {
  QStringList names;
  QVariantList values;
  int indexOf(const QString& name) const;  // case-insensitive, -1 when absent
};

// Reads one output message into a row.
Row readMessage(Firebird::ThrowStatusWrapper* st, Firebird::IMessageMetadata* meta, const unsigned char* buffer);
// Writes values into an input message; throws DbError on a type or length mismatch.
void writeMessage(Firebird::ThrowStatusWrapper* st, Firebird::IMessageMetadata* meta, unsigned char* buffer,
                  const QVariantList& values);

}  // namespace brivelo::fb
