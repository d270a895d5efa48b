// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "quorvel/store/Library.h"
#include "quorvel/store/Timeline.h"
#include "quorvel/ui/AlertSettingsAccess.h"

class QDialog;
class QMessageBox;

namespace quorvel {

namespace board {
class Detail;
class Sidebar;
class UndoBar;
}  // namespace board

// The whole content of the pool manager window: the sidebar of pools beside the detail
// column of the current pool, the sheets that add, edit, log, set the units left and set a
// pool's alerts, the export of a pool's history, the delete confirmation and the alert that
// shows the store's error. Everything it shows comes from `library` and the
// current pool's balance at the display instant; every change goes through
// `Library::change`, with an edit that names its pool by id.
//
// While visible it redraws at every whole multiple of 15 s since 2001-01-01T00:00:00Z
// (`timeline`), at that instant; on every publication of the store, at the store's present;
// and on every change of its own state.
class Board : public QWidget {
  Q_OBJECT

 public:
  Board(Library& library, std::unique_ptr<Timeline> timeline, QWidget* parent = nullptr);
  ~Board() override;

  // The board's open sheets.
  enum class Sheet { add, edit, usage, unitsLeft, alerts };

  // Where a pool's alerts are read and written; "Alerts…" is offered once both are given.
  void setAlertSettings(AlertSettingsAccess access);

  // Asks the user where to save a file, suggesting the path `suggested`; empty when the user
  // cancels. A save dialog unless replaced.
  using SaveLocation = std::function<QString(QWidget* parent, const QString& suggested)>;
  void setSaveLocation(SaveLocation ask);

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void build();
  // Renders from the store and the view state. `poolChanged` is false for a tick of the
  // timeline, which changes the instant but not the book: the history is then left alone.
  void redraw(bool poolChanged = true);
  void redrawPresent();
  void orderFocus();

  // Every change of the board goes through here.
  bool change(const Edit& edit);
  void present(Sheet kind);
  // `opened`: the settings an edit sheet opened with.
  bool commit(Sheet kind, const Pool& pool, const PoolChanges& opened);
  void record(const Uuid& poolID, std::int64_t units);
  QString setUnitsLeft(const Uuid& poolID, std::int64_t left);
  QString saveAlerts(const Uuid& poolID, const PoolSettings& settings);
  void exportHistory();
  void removeUse(const Uuid& useID);
  void confirmDelete();
  void deleteConfirmed(const Uuid& poolID);
  void showError();

  Library& library_;
  std::unique_ptr<Timeline> timeline_;
  Instant displayInstant_;
  AlertSettingsAccess alertSettings_;
  SaveLocation saveLocation_;

  // View state.
  std::optional<Sheet> sheet_;
  bool deletePool_ = false;

  QPointer<QDialog> sheetDialog_;
  QPointer<QMessageBox> deleteAlert_;
  QPointer<QMessageBox> errorAlert_;
  QPointer<QMessageBox> exportAlert_;

  board::Sidebar* sidebar_ = nullptr;
  board::Detail* detail_ = nullptr;
  board::UndoBar* undo_ = nullptr;
};

}  // namespace quorvel
