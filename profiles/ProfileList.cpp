#include "ProfileList.h"

#include "FbQuery.h"
#include "ErrorCodes.h"
#include "Profile.h"
#include "Translation.h"

#include <QAction>
#include <QDateTime>
#include <QStyle>
#include <QEvent>
#include <QScrollBar>
#include <QHeaderView>
#include <QTableWidget>

#include <iterator>

namespace brivelo {

namespace {

struct Column {
  const char* name;
  const char* caption;
  int width;
};
// The first four keep their place; the last three tell how each profile fares.
const Column kColumns[] = {
    {"profileid", gettext_noop("Profile ID"), 80},
    {"profilename", gettext_noop("Profile name"), 100},
    {"checkactive", gettext_noop("Actif"), 60},
    {"removed", gettext_noop("Deleted"), 60},
    {"lastcheck", gettext_noop("Last check"), 110},
    {"movedtoday", gettext_noop("Moved today"), 90},
    {"state", gettext_noop("State"), 220}};
constexpr int kColumnCount = int(std::size(kColumns));
constexpr int kNameColumn = 1;

const QColor kFailingText(0xb0, 0x00, 0x20);

QString lastCheckText(qint64 endedMs) {
  const QDateTime ended = QDateTime::fromMSecsSinceEpoch(endedMs);
  // Today's time alone reads at a glance; an older check needs its day.
  return ended.date() == QDate::currentDate() ? ended.toString(QStringLiteral("HH:mm"))
                                              : ended.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

}  // namespace

ProfileList::ProfileList(QTableWidget* grid) : grid_(grid) {
  // The name column takes the rest of the width whenever the grid's size is known anew:
  // when it is first shown, and after every resize, also one made while it was hidden.
  // The viewport's own resize comes after the grid's, with the width that counts.
  grid_->installEventFilter(this);
  grid_->viewport()->installEventFilter(this);
  // One line a row: a long reason ends in "..." and is whole in its tool tip.
  grid_->setWordWrap(false);
  grid_->setTextElideMode(Qt::ElideRight);
}

bool ProfileList::eventFilter(QObject* watched, QEvent* event) {
  if ((watched == grid_ && event->type() == QEvent::Show) ||
      (watched == grid_->viewport() && event->type() == QEvent::Resize))
    FitProfileGridColumns();
  // The grid hears of its new size before it lays out its viewport: fit once it has.
  if (watched == grid_ && event->type() == QEvent::Resize) fitSoon();
  return QObject::eventFilter(watched, event);
}

void ProfileList::fitSoon() {
  QMetaObject::invokeMethod(this, [this] { FitProfileGridColumns(); }, Qt::QueuedConnection);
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
  grid_->setColumnCount(kColumnCount);
  const QColor buttonFace = grid_->palette().color(QPalette::Button);
  for (int c = 0; c < kColumnCount; ++c) {
    auto* header = new QTableWidgetItem;
    header->setData(Qt::UserRole, QString::fromLatin1(kColumns[c].name));
    header->setTextAlignment(Qt::AlignCenter);
    header->setBackground(buttonFace);
    grid_->setHorizontalHeaderItem(c, header);
    grid_->setColumnHidden(c, false);
  }
  SetProfileGridCaptions();
  // A caption wider than its column widens the column rather than being cut.
  for (int c = 0; c < kColumnCount; ++c) grid_->setColumnWidth(c, qMax(kColumns[c].width, captionWidth(c)));
  // A check of an earlier day shows its date too: never cut.
  const int lastCheck = ColumnByName(QStringLiteral("lastcheck"));
  const int dateWidth = grid_->fontMetrics().horizontalAdvance(QStringLiteral("0000-00-00 00:00")) + 16;
  grid_->setColumnWidth(lastCheck, qMax(grid_->columnWidth(lastCheck), dateWidth));
  FitProfileGridColumns();
}

int ProfileList::captionWidth(int column) const {
  // The header's own hint leaves a bold caption a few pixels short of the margins it
  // paints with, and cuts it: the caption, its margins on both sides, and the grid line.
  const QHeaderView* header = grid_->horizontalHeader();
  const auto* item = grid_->horizontalHeaderItem(column);
  const int text = item ? QFontMetrics(header->font()).horizontalAdvance(item->text()) : 0;
  return qMax(header->sectionSizeHint(column), text + 2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin) + 2);
}

void ProfileList::SetProfileGridCaptions() {
  for (int c = 0; c < grid_->columnCount() && c < kColumnCount; ++c)
    if (auto* header = grid_->horizontalHeaderItem(c)) header->setText(_(kColumns[c].caption));
}

void ProfileList::FitProfileGridColumns() {
  if (grid_->columnCount() < kColumnCount) return;
  int others = 0;
  for (int c = 0; c < kColumnCount; ++c)
    if (c != kNameColumn) others += grid_->columnWidth(c);
  // The name column never goes below its caption: the window grows rather than cut.
  const int minimum =
      others + captionWidth(kNameColumn) + grid_->frameWidth() * 2 + grid_->verticalScrollBar()->sizeHint().width();
  if (minimum != grid_->minimumWidth()) {
    grid_->setMinimumWidth(minimum);
    // The grid takes its new width when the layout next runs: fit again then.
    fitSoon();
  }
  // The viewport's width is without the scroll bar: the columns fill it to its edge.
  const int width = grid_->viewport()->width() - others;
  // A window narrower than the other columns leaves the name column its minimum.
  grid_->setColumnWidth(kNameColumn, qMax(width, 1));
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
      {"profileid", id},         {"profilename", name},       {"checkactive", active}, {"removed", deleted},
      {"lastcheck", _("never")}, {"movedtoday", QString()}, {"state", QString()}};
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

int ProfileList::RowOf(qint32 accountId) const {
  const QString id = QString::number(accountId);
  for (int row = 0; row < RowCount(); ++row)
    if (Cell(QStringLiteral("profileid"), row) == id) return row;
  return -1;
}

void ProfileList::ShowRunSummary(qint32 accountId, const RunSummary& summary) {
  const int row = RowOf(accountId);
  if (row < 0) return;
  auto* lastCheck = grid_->item(row, ColumnByName(QStringLiteral("lastcheck")));
  auto* moved = grid_->item(row, ColumnByName(QStringLiteral("movedtoday")));
  auto* state = grid_->item(row, ColumnByName(QStringLiteral("state")));
  if (!lastCheck || !moved || !state) return;
  const RunRecord* run = summary.last ? &*summary.last : nullptr;
  lastCheck->setText(run ? lastCheckText(run->endedMs) : _("never"));
  moved->setText(QString::number(summary.movedToday));
  const bool failed = run && run->failed();
  // The short reason in the cell, the whole failure in its tool tip; a failing profile
  // stands out by colour, weight and sign.
  state->setText(!run ? QString() : failed ? ErrorText(ErrorCode(run->errorCode)) : _("OK"));
  state->setToolTip(failed ? run->detail : QString());
  state->setForeground(failed ? QBrush(kFailingText) : QBrush());
  QFont font = grid_->font();
  font.setBold(failed);
  state->setFont(font);
  state->setIcon(failed ? grid_->style()->standardIcon(QStyle::SP_MessageBoxWarning) : QIcon());
  state->setData(Qt::UserRole, failed);
}

bool ProfileList::IsFailing(int row) const {
  const int c = ColumnByName(QStringLiteral("state"));
  const auto* item = c >= 0 ? grid_->item(row, c) : nullptr;
  return item && item->data(Qt::UserRole).toBool();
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
