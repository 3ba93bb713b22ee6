// The profile list page's grid: named columns, one row per profile, rebuilt by every task
// set refresh; the name column takes whatever width the others leave. Besides the
// profile's own settings a row shows its last check, what it moved today and its state,
// brought up to date after every run.
#pragma once

#include "RunRecords.h"

#include <QObject>
#include <QString>
#include <QStringList>

class QAction;
class QTableWidget;

namespace brivelo {

namespace fb {
class FbReadOnlyQuery;
}

class ProfileList : public QObject {
 public:
  explicit ProfileList(QTableWidget* grid);

  void SetupProfileGrid();
  void SetProfileGridCaptions();
  void FitProfileGridColumns();
  // Appends the current row of the profile query (throws fb::DbError on a bad row).
  void AppendRow(const fb::FbReadOnlyQuery& query);
  // Fills the row of `accountId` (when listed) with what its runs did.
  void ShowRunSummary(qint32 accountId, const RunSummary& summary);
  void UpdateActions(QAction* edit, QAction* remove);
  // The next rebuild makes the profile that was not listed before it current: the one
  // just saved for the first time.
  void ExpectNewProfile();

  int RowCount() const;
  // The profileid text of the current (highlighted) row; empty when there is none.
  QString SelectedProfileId() const;
  // The column named `name` (case-insensitive), -1 when none.
  int ColumnByName(const QString& name) const;
  QString Cell(const QString& column, int row) const;
  int RowOf(qint32 accountId) const;  // -1 when not listed
  bool IsFailing(int row) const;      // its last run failed

  QTableWidget* grid() const { return grid_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void fitSoon();
  // The width that shows a column's caption whole.
  int captionWidth(int column) const;

  QTableWidget* grid_;
  QString keepId_;  // the profile current before the last set-up
  QStringList idsBefore_;     // the profiles listed when a new one was announced
  bool expectingNew_ = false;  // announced, for the next rebuild
  bool lookForNew_ = false;    // this rebuild looks for it
  bool newFound_ = false;      // and has found it
};

}  // namespace brivelo
