/*
 * Sends file and mailto URLs from QDesktopServices to this object's open slot while it lives, and
 * restores default handling when it is destroyed.
 */
#include "UrlRecorder.h"

#include <QDesktopServices>

namespace brivelo::test {

UrlRecorder::UrlRecorder() {
  for (const char* scheme : {"file", "mailto"}) QDesktopServices::setUrlHandler(QLatin1String(scheme), this, "open");
}

UrlRecorder::~UrlRecorder() {
  for (const char* scheme : {"file", "mailto"}) QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
}

}  // namespace brivelo::test
