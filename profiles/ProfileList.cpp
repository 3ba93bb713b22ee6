#include "ProfileList.h"

#include "FbQuery.h"
#include "Profile.h"
#include "Translation.h"

#include <QAction>
#include <QEvent>
#include <QScrollBar>
#include <QHeaderView>
#include <QTableWidget>

namespace brivelo {

namespace {

struct Column {
  const char* name;
  const char* caption;
  int width;
};
const Column kColumns[] = {
    {"profileid", gettext_noop("Profile ID"), 80},
    {"profilename", gettext_noop("Profile name"), 100},
    {"checkactive", gettext_noop("Actif"), 60},
    {"removed", gettext_noop("Deleted"), 60}};

}  // namespace

ProfileList::ProfileList(QTableWidget* grid) : grid_(grid) {
  // The name column takes the rest of the width whenever the grid's size is known anew:
  // when it is first shown, and after every resize, also one made while it was hidden.
  // The viewport's own resize comes after the grid's, with the width that counts.
  grid_->installEventFilter(this);
  grid_->viewport()->installEventFilter(this);
}

bool ProfileList::eventFilter(QObject* watched, QEvent* event) {
  if ((watched == grid_ && event->type() == QEvent::Show) ||
      (watched == grid_->viewport() && event->type() == QEvent::Resize))
    FitProfileGridColumns();
  return QObject::eventFilter(watched, event);
}

void ProfileList::SetupProfileGrid() {
  // The profile in the current row stays current across the rebuild, while it is listed;
  // a profile just saved for the first time becomes current instead.
  keepId_ = grid_->currentRow() >= 0 ? Cell(QStringLiteral("profileid"), grid_->currentRow()) : QString();
  lookForNew_ = expectingNew_;
  expectingNew_ = false;
  newFound_ = false;
  grid_->setRowCount(0);
  grid_->setColumnCount(0);
  grid_->setColumnCount(4);
  const QColor buttonFace = grid_->palette().color(QPalette::Button);
  for (int c = 0; c < 4; ++c) {
    auto* header = new QTableWidgetItem;
    header->setData(Qt::UserRole, QString::fromLatin1(kColumns[c].name));
    header->setTextAlignment(Qt::AlignCenter);
    header->setBackground(buttonFace);
    grid_->setHorizontalHeaderItem(c, header);
    grid_->setColumnHidden(c, false);
  }
  SetProfileGridCaptions();
  // A caption wider than its column widens the column rather than being cut.
  for (int c = 0; c < 4; ++c)
    grid_->setColumnWidth(c, qMax(kColumns[c].width, grid_->horizontalHeader()->sectionSizeHint(c)));
  FitProfileGridColumns();
}

void ProfileList::SetProfileGridCaptions() {
  for (int c = 0; c < grid_->columnCount() && c < 4; ++c)
    if (auto* header = grid_->horizontalHeaderItem(c)) header->setText(_(kColumns[c].caption));
}

void ProfileList::FitProfileGridColumns() {
  if (grid_->columnCount() < 4) return;
  // The viewport's width is without the scroll bar: the columns fill it to its edge.
  const int width = grid_->viewport()->width() - grid_->columnWidth(0) - grid_->columnWidth(2) -
                    grid_->columnWidth(3);
  // The name column never goes below its caption: the window grows rather than cut.
  grid_->setMinimumWidth(grid_->columnWidth(0) + grid_->columnWidth(2) + grid_->columnWidth(3) +
                         grid_->horizontalHeader()->sectionSizeHint(1) + grid_->frameWidth() * 2 +
                         grid_->verticalScrollBar()->sizeHint().width());
  // A window narrower than the other columns leaves the name column its minimum.
  grid_->setColumnWidth(1, qMax(width, 1));
}

int ProfileList::ColumnByName(const QString& name) const {
  for (int c = 0; c < grid_->columnCount(); ++c) {
    const auto* header = grid_->horizontalHeaderItem(c);
    if (header && header->data(Qt::UserRole).toString().compare(name, Qt::CaseInsensitive) == 0) return c;
  }
  return -1;
}

void ProfileList::AppendRow(const fb::FbReadOnlyQuery& query) {
  const QString id = QString::number(query.asInt(QStringLiteral("ACCOUNTID")));
  const QString name = fromDbText(query.asBytes(QStringLiteral("ACCOUNTNAME")));
  const QString active = query.asInt(QStringLiteral("ACCOUNTACTIVE")) == 1 ? _("YES") : _("NO");
  const QString deleted = query.asInt(QStringLiteral("ACCOUNTDELETED")) == 1 ? _("YES") : _("NO");
  const int row = grid_->rowCount();
  grid_->insertRow(row);
  const QColor buttonFace = grid_->palette().color(QPalette::Button);
  const std::pair<const char*, QString> cells[] = {
      {"profileid", id}, {"profilename", name}, {"checkactive", active}, {"removed", deleted}};
  for (const auto& [column, text] : cells) {
    auto* item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);  // read-only
    item->setTextAlignment(Qt::AlignCenter);
    item->setBackground(buttonFace);
    grid_->setItem(row, ColumnByName(QLatin1String(column)), item);
  }
  // The row shown current (highlighted): a profile new since the last rebuild, else the
  // kept profile, else the first row.
  if (lookForNew_ && !idsBefore_.contains(id)) {
    grid_->setCurrentCell(row, 0);
    lookForNew_ = false;
    newFound_ = true;
  } else if (!newFound_ && (row == 0 || id == keepId_)) {
    grid_->setCurrentCell(row, 0);
  }
}

void ProfileList::ExpectNewProfile() {
  idsBefore_.clear();
  for (int row = 0; row < RowCount(); ++row) idsBefore_ << Cell(QStringLiteral("profileid"), row);
  expectingNew_ = true;
}

void ProfileList::UpdateActions(QAction* edit, QAction* remove) {
  const bool any = RowCount() >= 1;
  edit->setEnabled(any);
  remove->setEnabled(any);
}

int ProfileList::RowCount() const { return grid_->rowCount(); }

QString ProfileList::Cell(const QString& column, int row) const {
  const int c = ColumnByName(column);
  const auto* item = c >= 0 ? grid_->item(row, c) : nullptr;
  return item ? item->text() : QString();
}

QString ProfileList::SelectedProfileId() const {
  const int row = grid_->currentRow();
  return row >= 0 && row < RowCount() ? Cell(QStringLiteral("profileid"), row) : QString();
}

}  // namespace brivelo
