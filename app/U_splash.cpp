/*
 * Shows the splash picture in a frameless, always-on-top 397 by 199 window, centred on the primary
 * screen when there is one.
 */
#include "U_splash.h"

#include "Icons.h"

#include <QGuiApplication>
#include <QScreen>

namespace brivelo {

TFrm_Splash::TFrm_Splash() : QLabel(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  setPixmap(icons::splashPicture());
  setFixedSize(397, 199);
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->geometry().center() - rect().center());
}

}  // namespace brivelo
