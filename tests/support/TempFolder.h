// A temporary folder removed with everything in it when the object goes.
#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace brivelo::test {

class TempFolder {
 public:
  TempFolder();
  // Path of `name` inside the folder; with `create`, made as a folder.
  QString path(const QString& name = QString(), bool create = true) const;
  QString file(const QString& name) const { return path(name, false); }
  void write(const QString& name, const QByteArray& bytes) const;
  QByteArray read(const QString& name) const;

 private:
  QTemporaryDir dir_;
};

}  // namespace brivelo::test
