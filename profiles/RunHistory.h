// A profile's run history: its last runs, newest first, in a read-only table, copied to
// the clipboard for a spreadsheet or saved as a CSV file.
#pragma once

#include "RunRecords.h"

#include <QDialog>
#include <QList>
#include <QString>

class QLabel;
class QPushButton;
class QTableWidget;

namespace brivelo {

namespace fb {
class FbConnection;
}

// The text of `records` as CSV (RFC 4180: UTF-8 when written, CR LF line ends, a header
// line, fields quoted where needed) or, with tabs, for the clipboard. The CSV holds the
// machine's view (ISO 8601 times with offset, seconds, bytes, error code, "ok" or the
// failure, under fixed English column names); the tab text holds what the table shows,
// under its translated headers, tabs and line breaks inside a field made spaces.
QString RunHistoryCsv(const QList<RunRecord>& records);
QString RunHistoryTabText(const QList<RunRecord>& records);

// A run's length as people read it: "4 s", "2 min 05 s", "1 h 03 min".
QString RunDurationText(qint64 startedMs, qint64 endedMs);

class RunHistoryDialog : public QDialog {
  Q_OBJECT

 public:
  RunHistoryDialog(const QString& profileName, QList<RunRecord> records, QWidget* parent = nullptr);

  QTableWidget* table() const { return table_; }
  // The selected rows, or all rows when none is selected, as tab text.
  void copyToClipboard();
  // Writes the CSV of all rows to `path`; false and the reason in `error` when it fails.
  bool saveCsv(const QString& path, QString* error);
  // Asks for the file (proposing one in the documents folder, named by profile and day),
  // then saves; an error box when that fails.
  void saveAsCsv();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void fillTable();

  QString profileName_;
  QList<RunRecord> records_;
  QTableWidget* table_ = nullptr;
  QLabel* emptyNote_ = nullptr;
  QPushButton* copyButton_ = nullptr;
  QPushButton* saveButton_ = nullptr;
  QPushButton* closeButton_ = nullptr;
};

// Loads up to 1000 of the profile's records and opens the dialog over `parent` without
// waiting for it (it goes when closed, or with its parent); a database failure shows an
// error box instead and gives null.
RunHistoryDialog* ShowRunHistory(QWidget* parent, fb::FbConnection& connection, qint32 accountId, const QString& profileName);

}  // namespace brivelo
