// Takes the place of the desktop for URLs the program opens, and records them.
#pragma once

#include <QObject>
#include <QUrl>

namespace brivelo::test {

class UrlRecorder : public QObject {
  Q_OBJECT

 public:
  UrlRecorder();
  ~UrlRecorder() override;
  QList<QUrl> opened;

 public slots:
  void open(const QUrl& url) { opened << url; }
};

}  // namespace brivelo::test
