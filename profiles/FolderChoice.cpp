#include "FolderChoice.h"

#include "Translation.h"

#include <QComboBox>
#include <QStandardItemModel>

#include <algorithm>

namespace brivelo {

namespace {

bool isInbox(const QString& part) { return part.compare(QLatin1String("INBOX"), Qt::CaseInsensitive) == 0; }

QStringList parts(const imap::ListEntry& e) {
  return e.delimiter.isNull() ? QStringList{e.name} : e.name.split(e.delimiter);
}

// INBOX before all else, then name by name without regard to case; a parent comes
// before its children because it is the shorter list of parts.
bool before(const QStringList& a, const QStringList& b) {
  for (int i = 0; i < a.size() && i < b.size(); ++i) {
    if (i == 0 && isInbox(a[0]) != isInbox(b[0])) return isInbox(a[0]);
    const int c = a[i].compare(b[i], Qt::CaseInsensitive);
    if (c != 0) return c < 0;
    const int exact = a[i].compare(b[i]);
    if (exact != 0) return exact < 0;
  }
  return a.size() < b.size();
}

}  // namespace

QList<imap::ListEntry> OrderFolders(QList<imap::ListEntry> folders) {
  std::stable_sort(folders.begin(), folders.end(),
                   [](const imap::ListEntry& a, const imap::ListEntry& b) { return before(parts(a), parts(b)); });
  // A server may list a name twice (LIST-EXTENDED answers, careless servers): once is enough.
  QList<imap::ListEntry> unique;
  for (const imap::ListEntry& e : folders)
    if (unique.isEmpty() || unique.last().name != e.name) unique << e;
  return unique;
}

void FillFolderChoice(QComboBox* combo, const QList<imap::ListEntry>& folders, const QString& keep) {
  combo->clear();
  auto* model = qobject_cast<QStandardItemModel*>(combo->model());
  int chosen = -1;
  int firstSelectable = -1;
  for (const imap::ListEntry& e : OrderFolders(folders)) {
    combo->addItem(e.name, e.name);
    const int index = combo->count() - 1;
    if (!e.selectable()) {
      if (model) model->item(index)->setEnabled(false);
      continue;
    }
    if (firstSelectable < 0) firstSelectable = index;
    // INBOX is INBOX in any case (RFC 3501); every other name is exactly as listed.
    if (!keep.isEmpty() && (e.name == keep || (isInbox(e.name) && isInbox(keep)))) chosen = index;
  }
  if (!keep.isEmpty() && chosen < 0) {
    // Kept, not silently replaced: the user sees that the server did not offer it.
    combo->insertItem(0, FormatText(_("%s (not found on the server)"), {keep}), keep);
    chosen = 0;
  }
  combo->setCurrentIndex(chosen >= 0 ? chosen : firstSelectable);
}

void SetSingleFolder(QComboBox* combo, const QString& name) {
  combo->clear();
  if (name.isEmpty()) return;
  combo->addItem(name, name);
  combo->setCurrentIndex(0);
}

QString ChosenFolder(const QComboBox* combo) {
  if (combo->currentIndex() < 0) return QString();
  const QVariant data = combo->currentData();
  return data.isValid() ? data.toString() : combo->currentText();
}

}  // namespace brivelo
