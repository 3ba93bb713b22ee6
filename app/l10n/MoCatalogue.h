// A GNU gettext MO catalogue read fully into memory. Every offset is checked against
// the file's size, so a damaged file is refused and never read out of bounds.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <optional>

namespace brivelo {

class MoCatalogue {
 public:
  // nullopt (with a reason in *error) when the bytes are not a well-formed catalogue.
  static std::optional<MoCatalogue> parse(const QByteArray& bytes, QString* error = nullptr);
  static std::optional<MoCatalogue> load(const QString& path, QString* error = nullptr);

  // The translation of `id` (UTF-8 bytes), or nullopt.
  std::optional<QByteArray> lookup(const QByteArray& id) const;
  // True when the header entry declares "charset=UTF-8".
  bool declaresUtf8() const;
  int size() const { return int(entries_.size()); }

 private:
  QHash<QByteArray, QByteArray> entries_;
};

}  // namespace brivelo
