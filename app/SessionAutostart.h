// The freedesktop autostart entry that starts the program with the desktop session:
// $XDG_CONFIG_HOME/autostart/<application id>.desktop. The file itself is the truth;
// nothing about it is kept in the settings.
#pragma once

#include <QString>

namespace brivelo::autostart {

QString EntryPath();
// The entry is there and not switched off by hand (Hidden=true).
bool IsEnabled();
// Writes the entry so that it starts `executable`; false with `error` set when it cannot.
bool Enable(const QString& executable, QString* error);
// Removes the entry; false with `error` set when it stays.
bool Disable(QString* error);
// `executable` as one argument of an Exec line, quoted and escaped as desktop entries ask.
QString ExecArgument(const QString& executable);

}  // namespace brivelo::autostart
