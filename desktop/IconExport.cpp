// Writes the program's icon, as the window draws it, into a hicolor icon theme tree:
// <folder>/<n>x<n>/apps/<name>.png for every size given. Run at build time.
#include "Icons.h"

#include <QDir>
#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s FOLDER NAME SIZE...\n", argv[0]);
    return 2;
  }
  // Drawing text needs the font system, which needs a platform; no display is used.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const QString folder = QString::fromLocal8Bit(argv[1]);
  const QString name = QString::fromLocal8Bit(argv[2]);
  for (int i = 3; i < argc; ++i) {
    const int size = std::atoi(argv[i]);
    const QString sub = QStringLiteral("%1x%1/apps").arg(size);
    const QString path = QDir(folder).filePath(sub + QLatin1Char('/') + name + QStringLiteral(".png"));
    if (size <= 0 || !QDir(folder).mkpath(sub) || !brivelo::icons::programIcon(size).save(path, "PNG")) {
      std::fprintf(stderr, "could not write %s\n", qPrintable(path));
      return 1;
    }
  }
  return 0;
}
