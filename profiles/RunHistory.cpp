/*
 * Shows the record of one profile's runs in a dialog and turns that record into text:
 * tab-separated text for the clipboard and CSV for a file. ShowRunHistory loads at most 1000
 * records, reports a database error in a box, and opens the dialog without a nested loop. The
 * dialog keeps the records in the order given, and table row N is always records_[N], so the
 * selection maps straight back to records. The table and the clipboard share rowTexts and
 * headerTexts, with translated headers and formatted durations. CSV uses fixed English column
 * names, whole seconds and the raw failure detail, so a saved file reads the same in any language.
 */
#include "RunHistory.h"

#include "FbCore.h"
#include "MessageBoxes.h"
#include "Translation.h"

#include <QClipboard>
#include <QDate>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QDir>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace brivelo {

namespace {

// Sets the column order for the table and the tab text; kColumnCount sizes kHeaders, so a new
// column needs a header and a rowTexts field in the same place.
enum Column { kTime, kDuration, kOnServer, kMoved, kSkipped, kDeleted, kResult, kColumnCount };

const char* const kHeaders[kColumnCount] = {gettext_noop("Time"),  gettext_noop("Duration"), gettext_noop("On server"),
                                            gettext_noop("Moved"), gettext_noop("Skipped"),  gettext_noop("Deleted from server"),
                                            gettext_noop("Result")};

// Counts are right-aligned in the table; the time and the result stay left-aligned as text.
bool isNumberColumn(int column) { return column != kTime && column != kResult; }

// Tabs and line breaks would split a field (or a table row) in two: each run of them is
// one blank.
QString oneLine(const QString& text) {
  QString out;
  out.reserve(text.size());
  // inBreak stays true through a run of break characters, so only the first one adds a blank:
  // "a\r\n\tb" becomes "a b".
  bool inBreak = false;
  for (const QChar c : text) {
    const bool isBreak = c == QLatin1Char('\t') || c == QLatin1Char('\r') || c == QLatin1Char('\n');
    if (isBreak) {
      if (!inBreak) out += QLatin1Char(' ');
    } else {
      out += c;
    }
    inBreak = isBreak;
  }
  return out;
}

bool failed(const RunRecord& r) { return r.failed(); }

// The failure as the log told it; a failure recorded without words still says so.
QString resultText(const RunRecord& r) {
  // Cancelled is tested first, so a cancelled run never reads OK or shows its error text.
  if (r.cancelled()) return _("Cancelled");
  if (!failed(r)) return _("OK");
  return r.detail.isEmpty() ? _("Error") : oneLine(r.detail);
}

QStringList rowTexts(const RunRecord& r) {
  // Seven texts in Column order; On server stays empty when the record holds no count.
  return {QDateTime::fromMSecsSinceEpoch(r.startedMs).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
          RunDurationText(r.startedMs, r.endedMs),
          r.onServer ? QString::number(*r.onServer) : QString(),
          QString::number(r.moved),
          QString::number(r.skipped),
          QString::number(r.deleted),
          resultText(r)};
}

QStringList headerTexts() {
  QStringList texts;
  for (const char* header : kHeaders) texts << _(header);
  return texts;
}

// Local time with the offset it had then, e.g. 2026-03-01T09:05:07+01:00.
QString isoTime(qint64 ms) {
  const QDateTime local = QDateTime::fromMSecsSinceEpoch(ms);
  // Fixing the offset of that moment makes the ISO text end in an offset such as +01:00, even for
  // a run recorded in another season's offset.
  return local.toOffsetFromUtc(local.offsetFromUtc()).toString(Qt::ISODate);
}

QString csvField(const QString& text) {
  // A field with a comma, a quote or a line break is wrapped in quotes with inner quotes doubled:
  // he"llo becomes "he""llo". Tabs pass unquoted.
  if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\r')) &&
      !text.contains(QLatin1Char('\n')))
    return text;
  QString quoted = text;
  quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
  return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// Letters, digits, '-', '_' and '.' stay; every other run of characters is one '-'.
QString fileNamePart(const QString& name) {
  QString out;
  for (const QChar c : name) {
    if (c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('-') || c == QLatin1Char('.'))
      out += c;
    else if (!out.endsWith(QLatin1Char('-')))
      out += QLatin1Char('-');
  }
  // No hidden file, no name that starts or ends with a stray separator.
  while (!out.isEmpty() && (out.front() == QLatin1Char('.') || out.front() == QLatin1Char('-'))) out.remove(0, 1);
  while (!out.isEmpty() && (out.back() == QLatin1Char('.') || out.back() == QLatin1Char('-'))) out.chop(1);
  return out.isEmpty() ? QStringLiteral("profile") : out;
}

}  // namespace

QString RunDurationText(qint64 startedMs, qint64 endedMs) {
  // A clock set back during a run would make it negative: it took no time as far as we know.
  const qint64 seconds = qMax<qint64>(0, endedMs - startedMs) / 1000;
  const auto twoDigits = [](qint64 n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };
  if (seconds < 60) return FormatText(_("%s s"), {QString::number(seconds)});
  if (seconds < 3600) return FormatText(_("%s min %s s"), {QString::number(seconds / 60), twoDigits(seconds % 60)});
  return FormatText(_("%s h %s min"), {QString::number(seconds / 3600), twoDigits(seconds / 60 % 60)});
}

QString RunHistoryCsv(const QList<RunRecord>& records) {
  // Lines end in CRLF; the header row is not translated, unlike the table's headers.
  const QLatin1String crlf("\r\n");
  QString text = QStringLiteral(
                     "started,ended,duration_s,on_server,moved,skipped,deleted,bytes_moved,error_code,result") +
                 crlf;
  for (const RunRecord& r : records) {
    const QStringList fields = {isoTime(r.startedMs),
                                isoTime(r.endedMs),
                                QString::number(qMax<qint64>(0, r.endedMs - r.startedMs) / 1000),
                                r.onServer ? QString::number(*r.onServer) : QString(),
                                QString::number(r.moved),
                                QString::number(r.skipped),
                                QString::number(r.deleted),
                                QString::number(r.bytesMoved),
                                QString::number(r.errorCode),
                                r.cancelled() ? QStringLiteral("cancelled")
                                : failed(r)   ? (r.detail.isEmpty() ? QStringLiteral("error") : r.detail)
                                              : QStringLiteral("ok")};
    QStringList quoted;
    for (const QString& f : fields) quoted << csvField(f);
    text += quoted.join(QLatin1Char(',')) + crlf;
  }
  return text;
}

QString RunHistoryTabText(const QList<RunRecord>& records) {
  // Each field is made one line, so a multi-line detail cannot split a row of the tab text.
  const auto line = [](const QStringList& fields) {
    QStringList clean;
    for (const QString& f : fields) clean << oneLine(f);
    return clean.join(QLatin1Char('\t')) + QLatin1Char('\n');
  };
  QString text = line(headerTexts());
  for (const RunRecord& r : records) text += line(rowTexts(r));
  return text;
}

RunHistoryDialog::RunHistoryDialog(const QString& profileName, QList<RunRecord> records, QWidget* parent)
    : QDialog(parent), profileName_(profileName), records_(std::move(records)) {
  setWindowTitle(FormatText(_("History of %s"), {profileName_}));
  setSizeGripEnabled(true);

  table_ = new QTableWidget(this);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  table_->setWordWrap(false);
  table_->setAlternatingRowColors(true);
  table_->verticalHeader()->hide();
  table_->horizontalHeader()->setStretchLastSection(true);
  // The filter catches Ctrl+C on the table; see eventFilter.
  table_->installEventFilter(this);

  emptyNote_ = new QLabel(_("No check has run yet."), this);
  emptyNote_->setWordWrap(true);

  copyButton_ = new QPushButton(_("Copy"), this);
  saveButton_ = new QPushButton(_("Save as CSV..."), this);
  // Qt's own Close, in the window's language: the program's "Close" is its Quit.
  auto* close = new QDialogButtonBox(QDialogButtonBox::Close, this);
  closeButton_ = close->button(QDialogButtonBox::Close);
  closeButton_->setDefault(true);
  connect(copyButton_, &QPushButton::clicked, this, &RunHistoryDialog::copyToClipboard);
  connect(saveButton_, &QPushButton::clicked, this, &RunHistoryDialog::saveAsCsv);
  connect(closeButton_, &QPushButton::clicked, this, &QDialog::accept);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(copyButton_);
  buttons->addWidget(saveButton_);
  buttons->addStretch(1);
  buttons->addWidget(close);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(table_, 1);
  layout->addWidget(emptyNote_);
  layout->addLayout(buttons);

  fillTable();
  // Opens at 900 by 420 unless the layout needs more.
  resize(QSize(900, 420).expandedTo(minimumSizeHint()));
}

void RunHistoryDialog::fillTable() {
  // clear() drops the headers as well, so the labels are set again after it.
  table_->clear();
  table_->setColumnCount(kColumnCount);
  table_->setHorizontalHeaderLabels(headerTexts());
  table_->setRowCount(int(records_.size()));
  const QColor failure(0xC0, 0x00, 0x00);
  for (int row = 0; row < records_.size(); ++row) {
    const RunRecord& r = records_.at(row);
    const QStringList texts = rowTexts(r);
    for (int column = 0; column < kColumnCount; ++column) {
      auto* item = new QTableWidgetItem(texts.at(column));
      if (isNumberColumn(column)) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      // The whole row of a failed run is red; only the Result cell gets the full detail as a tool
      // tip, because its text was flattened by oneLine.
      if (failed(r)) item->setForeground(failure);
      if (column == kResult && failed(r) && !r.detail.isEmpty()) item->setToolTip(r.detail);
      table_->setItem(row, column, item);
    }
  }
  table_->resizeColumnsToContents();
  // With no records, the note shows and Copy and Save are disabled.
  const bool empty = records_.isEmpty();
  emptyNote_->setVisible(empty);
  copyButton_->setEnabled(!empty);
  saveButton_->setEnabled(!empty);
}

void RunHistoryDialog::copyToClipboard() {
  // With row selection, selectedRows yields each chosen row once; sorting keeps the copy in table
  // order whatever order the rows were clicked in. With nothing selected, every record is copied.
  QList<int> rows;
  if (table_->selectionModel())
    for (const QModelIndex& index : table_->selectionModel()->selectedRows()) rows << index.row();
  std::sort(rows.begin(), rows.end());
  QList<RunRecord> chosen;
  if (rows.isEmpty()) {
    chosen = records_;
  } else {
    for (int row : rows)
      if (row >= 0 && row < records_.size()) chosen << records_.at(row);
  }
  QGuiApplication::clipboard()->setText(RunHistoryTabText(chosen));
}

bool RunHistoryDialog::saveCsv(const QString& path, QString* error) {
  // The CSV always holds every record, not just the selection.
  const QByteArray bytes = RunHistoryCsv(records_).toUtf8();
  // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed or
  // short write leaves any earlier file as it was.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
    if (error)
      *error = FormatText(_("The file %s cannot be written: %s"), {QDir::toNativeSeparators(path), file.errorString()});
    return false;
  }
  return true;
}

void RunHistoryDialog::saveAsCsv() {
  // In the user's documents, named by profile and day, as the saved log is.
  QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  // Falls back to the home folder when there is no documents folder.
  if (folder.isEmpty() || !QDir(folder).exists()) folder = QDir::homePath();
  const QString name = QStringLiteral("brivelo-history-") + fileNamePart(profileName_) + QLatin1Char('-') +
                       QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".csv");
  // Suggests a name such as brivelo-history-Work-<day>.csv in that folder.
  const QString path = ui::AskSaveFileName(this, QDir(folder).filePath(name));
  // An empty path means the user cancelled.
  if (path.isEmpty()) return;
  QString error;
  if (!saveCsv(path, &error)) ui::ShowErrorBox(this, error, _("Error"));
}

bool RunHistoryDialog::eventFilter(QObject* watched, QEvent* event) {
  // Ctrl+C in the table copies the rows as the Copy button does, not just one cell.
  if (watched == table_ && (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress)) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->matches(QKeySequence::Copy)) {
      event->accept();
      if (event->type() == QEvent::KeyPress) copyToClipboard();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

RunHistoryDialog* ShowRunHistory(QWidget* parent, fb::FbConnection& connection, qint32 accountId,
                                 const QString& profileName) {
  QList<RunRecord> records;
  try {
    // Reads at most 1000 runs of this account; a DbError means no dialog is opened and nullptr is
    // returned.
    records = LoadRunRecords(connection, accountId, 1000);
  } catch (const fb::DbError& e) {
    ui::ShowErrorBox(parent, FormatText(_("The record of runs cannot be read: %s"), {e.text()}), _("Error"));
    return nullptr;
  }
  // Not exec(): a window closed (by a signal, say) while the history is open must not
  // leave a nested loop behind with a dialog it has already deleted.
  auto* dialog = new RunHistoryDialog(profileName, std::move(records), parent);
  // With WA_DeleteOnClose the dialog deletes itself once closed, so the pointer returned is good
  // only while the dialog is open.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->open();
  return dialog;
}

}  // namespace brivelo
