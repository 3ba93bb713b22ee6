// A profile's run history: the records of a real database in the dialog, the CSV file
// and the clipboard text made from them.
#include "DbFixture.h"
#include "FbConnection.h"
#include "MessageBoxes.h"
#include "RunHistory.h"
#include "RunRecords.h"
#include "TempFolder.h"
#include "TestWait.h"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QFile>
#include <QItemSelectionModel>
#include <QLabel>
#include <QRegularExpression>
#include <QPointer>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace brivelo;
using namespace brivelo::test;

namespace {

// Milliseconds of a local wall-clock time (the view shows local time).
qint64 localMs(int y, int mo, int d, int h, int mi, int s) {
  // A QDateTime built from a date and a time is in local time, so the dialog's local rendering
  // gives back exactly these wall-clock values whatever the machine's time zone.
  return QDateTime(QDate(y, mo, d), QTime(h, mi, s)).toMSecsSinceEpoch();
}

// Builds a run for account 7 that ends `seconds` after it starts; for example, 125 s puts the end
// 125000 ms later, which the dialog shows as "2 min 05 s". The counters keep their RunRecord
// defaults unless a caller sets them.
RunRecord run(qint64 startedMs, qint64 seconds, int errorCode = 0, const QString& detail = QString()) {
  RunRecord r;
  r.accountId = 7;
  r.startedMs = startedMs;
  r.endedMs = startedMs + seconds * 1000;
  r.errorCode = errorCode;
  r.detail = detail;
  return r;
}

// Every cell in the row must hold an item, because item() is dereferenced without a check.
QStringList rowTexts(const QTableWidget* table, int row) {
  QStringList texts;
  for (int c = 0; c < table->columnCount(); ++c) texts << table->item(row, c)->text();
  return texts;
}

// RFC 4180 read back: records of fields, quoted fields with doubled quotes and line breaks.
QList<QStringList> parseCsv(const QString& text) {
  // `quoted` is true between an opening quote and its closing quote; inside quotes, every
  // character except a quote goes into the field as it is.
  QList<QStringList> records;
  QStringList fields;
  QString field;
  bool quoted = false;
  for (int i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (quoted) {
      // A doubled quote inside quotes yields one quote and skips the second, so `"say ""no"""`
      // reads back as `say "no"`.
      if (c == u'"' && i + 1 < text.size() && text[i + 1] == u'"') {
        field += c;
        ++i;
      } else if (c == u'"') {
        quoted = false;
      } else {
        field += c;
      }
    } else if (c == u'"') {
      quoted = true;
    } else if (c == u',') {
      fields << field;
      field.clear();
    } else if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
      fields << field;
      records << fields;
      fields.clear();
      field.clear();
      ++i;
    } else {
      field += c;
    }
  }
  // Text that ends with CR LF leaves both `field` and `fields` empty; anything left over is a last
  // record that is not added to `records`.
  EXPECT_TRUE(field.isEmpty() && fields.isEmpty()) << "the text does not end with CR LF";
  return records;
}

class RunHistory : public ::testing::Test {
 protected:
  void SetUp() override {
    useCatalogues(QStringLiteral("EN_en"));
    // Every message box is captured as text and answered Yes, so no modal box blocks the test and
    // each test can check which boxes appeared.
    ui::SetBoxHandler([this](const ui::BoxRequest& r) {
      boxes << r.text;
      return ui::kAnswerYes;
    });
  }
  // Removes the handler so that no later box writes into the `boxes` of a fixture that no longer
  // exists.
  void TearDown() override { ui::SetBoxHandler(nullptr); }
  QStringList boxes;
};

TEST_F(RunHistory, ShowsTheProfilesRunsFromTheDatabaseNewestFirst) {
  DbFixture db;
  auto dm = db.openDataModule();
  // The detail holds a comma, quotes and a line break; the expected row shows the line break as a
  // space, while the tooltip must keep the full text.
  const QString detail = QStringLiteral("POP3 Error : Connection: login refused, \"bad\" user\nsecond line");
  RunRecord clean = run(localMs(2026, 3, 1, 9, 5, 7), 4);
  clean.onServer = 12;
  clean.moved = 3;
  clean.skipped = 9;
  clean.deleted = 2;
  RunRecord failing = run(localMs(2026, 3, 1, 10, 0, 0), 125, 4, detail);
  // 3*3600 + 7*60 + 30 = 11250 s, shown as "3 h 07 min" with the seconds dropped.
  RunRecord longRun = run(localMs(2026, 3, 2, 23, 59, 59), 3 * 3600 + 7 * 60 + 30);
  // An explicit 0 shows as "0"; the failing row keeps its default and shows an empty On server
  // cell.
  longRun.onServer = 0;
  // Account 8's run is written to the same database but must not be listed, because the dialog
  // asks only for account 7.
  RunRecord otherProfile = run(localMs(2026, 3, 3, 8, 0, 0), 1);
  otherProfile.accountId = 8;
  for (const RunRecord& r : {clean, failing, longRun, otherProfile}) WriteRunRecord(dm->ZConnection_main, r);

  // The dialog as the window opens it: it does not hold up the caller, and goes when closed.
  QList<QStringList> rows;
  QStringList tips;
  QList<QColor> colours;
  // ShowRunHistory returns right away with a visible dialog; the QPointer becomes null once the
  // dialog is deleted, which the wait after reject() relies on.
  QPointer<RunHistoryDialog> dialog = ShowRunHistory(nullptr, dm->ZConnection_main, 7, QStringLiteral("Office"));
  ASSERT_TRUE(dialog);
  EXPECT_TRUE(dialog->isVisible());
  const QString title = dialog->windowTitle();
  QTableWidget* table = dialog->table();
  for (int row = 0; row < table->rowCount(); ++row) {
    rows << rowTexts(table, row);
    // Column 6 is the result column; its tooltip carries the unshortened detail.
    tips << table->item(row, 6)->toolTip();
    colours << table->item(row, 0)->foreground().color();
  }
  // Column 3 holds the Moved count, which must be right-aligned.
  EXPECT_TRUE(table->item(0, 3)->textAlignment() & Qt::AlignRight);
  dialog->reject();
  // The dialog must delete itself after reject(); waiting lets the event loop process a deferred
  // deletion.
  EXPECT_TRUE(waitUntil([&] { return dialog.isNull(); }));

  EXPECT_EQ(title, QStringLiteral("History of Office"));
  // Rows are sorted newest first by start time (03-02 23:59:59, then 03-01 10:00, then 03-01
  // 09:05:07), and the rows read from the table before reject() are compared here.
  const QList<QStringList> expected = {
      {"2026-03-02 23:59:59", "3 h 07 min", "0", "0", "0", "0", "OK"},
      {"2026-03-01 10:00:00", "2 min 05 s", "", "0", "0", "0",
       "POP3 Error : Connection: login refused, \"bad\" user second line"},
      {"2026-03-01 09:05:07", "4 s", "12", "3", "9", "2", "OK"}};
  EXPECT_EQ(rows, expected);
  ASSERT_EQ(tips.size(), 3);
  EXPECT_EQ(tips[1], detail);
  EXPECT_NE(colours[1], colours[0]);  // the failing row stands out
  EXPECT_EQ(colours[0], colours[2]);
  // The successful part must raise no box, so the single box checked below belongs to the closed
  // connection.
  EXPECT_TRUE(boxes.isEmpty()) << boxes.join(u'\n').toStdString();

  // A database that cannot be read: an error box, no dialog.
  fb::FbConnection closed;
  EXPECT_FALSE(ShowRunHistory(nullptr, closed, 7, QStringLiteral("Office")));
  ASSERT_EQ(boxes.size(), 1);
  EXPECT_TRUE(boxes[0].startsWith(QStringLiteral("The record of runs cannot be read: "))) << boxes[0].toStdString();
}

TEST_F(RunHistory, ProfileWithoutRunsSaysSo) {
  // An empty list of records: the table is empty and a visible note says so.
  RunHistoryDialog dialog(QStringLiteral("New"), {});
  dialog.show();
  EXPECT_EQ(dialog.table()->rowCount(), 0);
  bool noteShown = false;
  for (QLabel* label : dialog.findChildren<QLabel*>())
    noteShown |= label->isVisible() && label->text() == QStringLiteral("No check has run yet.");
  EXPECT_TRUE(noteShown);
}

TEST_F(RunHistory, CsvQuotesWhatNeedsItAndSavesExactlyThat) {
  struct Case {
    QString detail;
    QString field;  // as it stands in the CSV line
  };
  // Only a comma, a quote, CR LF, a lone CR or a lone LF forces quoting, and quotes are doubled;
  // plain text and non-ASCII text stay unquoted.
  const QList<Case> cases = {
      {QStringLiteral("POP3 Error : Connection"), QStringLiteral("POP3 Error : Connection")},
      {QStringLiteral("refused, try later"), QStringLiteral("\"refused, try later\"")},
      {QStringLiteral("say \"no\""), QStringLiteral("\"say \"\"no\"\"\"")},
      {QStringLiteral("one\r\ntwo"), QStringLiteral("\"one\r\ntwo\"")},
      {QStringLiteral("cr\ronly"), QStringLiteral("\"cr\ronly\"")},
      {QStringLiteral("lf\nonly"), QStringLiteral("\"lf\nonly\"")},
      {QString::fromUtf8("Zugriff verweigert \xE2\x80\x93 Gr\xC3\xBC\xC3\x9F" "e"),
       QString::fromUtf8("Zugriff verweigert \xE2\x80\x93 Gr\xC3\xBC\xC3\x9F" "e")},
  };
  const QString header =
      QStringLiteral("started,ended,duration_s,on_server,moved,skipped,deleted,bytes_moved,error_code,result\r\n");
  QList<RunRecord> records;
  for (const Case& c : cases) {
    // Error code 2 makes each line end in ",2," followed by the result field; start times are one
    // minute apart.
    const RunRecord r = run(1700000000000 + records.size() * 60000, 3, 2, c.detail);
    // Each record is converted alone, so its line is the last one and endsWith checks its quoting
    // in isolation.
    const QString csv = RunHistoryCsv({r});
    EXPECT_TRUE(csv.startsWith(header));
    EXPECT_TRUE(csv.endsWith(QStringLiteral(",2,") + c.field + QStringLiteral("\r\n"))) << csv.toStdString();
    records << r;
  }
  RunRecord clean = run(1700000600000, 65);
  clean.onServer = 5;
  clean.moved = 4;
  clean.skipped = 1;
  clean.deleted = 4;
  clean.bytesMoved = 123456;
  // Put first, the clean run becomes back[1] after the header, and the cases follow at back[2]
  // onward in the order given, so the CSV keeps the list's order.
  records.prepend(clean);

  TempFolder folder;
  RunHistoryDialog dialog(QStringLiteral("Office"), records);
  const QString path = folder.file(QStringLiteral("history.csv"));
  QString error;
  ASSERT_TRUE(dialog.saveCsv(path, &error)) << error.toStdString();
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray bytes = file.readAll();
  // The saved file is byte for byte the UTF-8 of RunHistoryCsv, with nothing added before or after
  // it.
  EXPECT_EQ(bytes, RunHistoryCsv(records).toUtf8());

  // Read back: one record per run, every field as it was.
  const QList<QStringList> back = parseCsv(QString::fromUtf8(bytes));
  // The header plus one record per run: 1 + 8 = 9.
  ASSERT_EQ(back.size(), records.size() + 1);
  for (int i = 0; i < cases.size(); ++i) EXPECT_EQ(back[i + 2].value(9), cases[i].detail);
  const QStringList first = back[1];
  ASSERT_EQ(first.size(), 10);
  // Start and end must be ISO 8601 with an explicit offset or Z, so they parse back to the same
  // instant in any zone.
  const QRegularExpression withOffset(QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d([+-]\d\d:\d\d|Z)$)"));
  for (int i : {0, 1}) EXPECT_TRUE(withOffset.match(first[i]).hasMatch()) << first[i].toStdString();
  EXPECT_EQ(QDateTime::fromString(first[0], Qt::ISODate).toMSecsSinceEpoch(), clean.startedMs);
  EXPECT_EQ(QDateTime::fromString(first[1], Qt::ISODate).toMSecsSinceEpoch(), clean.endedMs);
  // 65 is the duration in seconds; then come the counts, the bytes moved, error code 0 and the
  // result "ok" in lower case, unlike the dialog's "OK".
  EXPECT_EQ(first.mid(2), (QStringList{"65", "5", "4", "1", "4", "123456", "0", "ok"}));

  // A file that cannot be written: false and a reason naming it.
  const QString nowhere = folder.file(QStringLiteral("missing/history.csv"));
  error.clear();
  EXPECT_FALSE(dialog.saveCsv(nowhere, &error));
  EXPECT_TRUE(error.contains(QStringLiteral("history.csv"))) << error.toStdString();
}

TEST_F(RunHistory, CopiesTheSelectedRowsOrAllAsTabText) {
  // The first detail holds a tab and a line break; in the copied text both become spaces (row0),
  // so each row stays one line with seven tab-separated fields.
  const QList<RunRecord> records = {
      run(localMs(2026, 4, 2, 8, 0, 0), 59, 3, QStringLiteral("IMAP4 Error :\tstore\nrefused")),
      run(localMs(2026, 4, 1, 8, 0, 0), 60), run(localMs(2026, 3, 31, 8, 0, 0), 0)};
  RunHistoryDialog dialog(QStringLiteral("Office"), records);
  dialog.show();
  QTableWidget* table = dialog.table();
  const QString header = QStringLiteral("Time\tDuration\tOn server\tMoved\tSkipped\tDeleted from server\tResult\n");
  const QString row0 = QStringLiteral("2026-04-02 08:00:00\t59 s\t\t0\t0\t0\tIMAP4 Error : store refused\n");
  const QString row1 = QStringLiteral("2026-04-01 08:00:00\t1 min 00 s\t\t0\t0\t0\tOK\n");
  const QString row2 = QStringLiteral("2026-03-31 08:00:00\t0 s\t\t0\t0\t0\tOK\n");

  auto* selection = table->selectionModel();
  // Rows 2 and 0 are selected in that order, yet the copy lists them in table order: row0, then
  // row2.
  for (int row : {2, 0})
    selection->select(table->model()->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  // Clearing first keeps earlier clipboard text from passing the check.
  QGuiApplication::clipboard()->clear();
  dialog.copyToClipboard();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), header + row0 + row2);

  // Ctrl+C in the table does the same.
  QGuiApplication::clipboard()->clear();
  table->setFocus();
  // Ctrl+C goes to the focused table and must produce the same text as copyToClipboard.
  QTest::keyClick(table, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), header + row0 + row2);

  // With no selection, every row is copied after the header.
  table->clearSelection();
  dialog.copyToClipboard();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), header + row0 + row1 + row2);
}

}  // namespace
