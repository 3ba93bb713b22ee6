// The destination folder choice of the profile editor, filled from a server's LIST
// answer: INBOX first, then the folders by name, each right after its parent, whatever
// order and prefix (INBOX., Mail/) the server uses. Folders that cannot hold mail are
// shown but cannot be chosen, and the profile's own folder stays chosen, also when the
// server does not list it: a new list never moves mail elsewhere on its own.
#pragma once

#include "ImapProtocol.h"

#include <QList>
#include <QString>

class QComboBox;

namespace brivelo {

// `folders` in the order the choice shows them.
QList<imap::ListEntry> OrderFolders(QList<imap::ListEntry> folders);

// Fills `combo` with `folders` and chooses `keep`: the listed folder of that name, or an
// item of its own marked as not found; the first folder that can be chosen when `keep`
// is empty.
void FillFolderChoice(QComboBox* combo, const QList<imap::ListEntry>& folders, const QString& keep);

// Sets the choice to the one folder `name` (as a profile is loaded); empty: no choice.
void SetSingleFolder(QComboBox* combo, const QString& name);

// The folder name chosen, as the server knows it (never the marking).
QString ChosenFolder(const QComboBox* combo);

}  // namespace brivelo
