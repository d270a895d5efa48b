// SPDX-License-Identifier: GPL-3.0-or-later
#include "quorvel/ui/Board.h"

#include <QApplication>
#include <QBoxLayout>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QSaveFile>
#include <QShortcut>
#include <QStandardPaths>

#include <algorithm>
#include <span>
#include <utility>
#include <vector>

#include "board/Controls.h"
#include "board/Detail.h"
#include "board/Sidebar.h"
#include "board/UndoBar.h"
#include "look/Alert.h"
#include "quorvel/core/DateText.h"
#include "quorvel/core/History.h"
#include "quorvel/ui/AlertsEditor.h"
#include "quorvel/ui/ManagerWindow.h"
#include "quorvel/ui/PoolEditor.h"
#include "quorvel/ui/Style.h"
#include "quorvel/ui/UnitsLeftEditor.h"
#include "quorvel/ui/UsageEditor.h"

namespace quorvel {

namespace {

std::expected<void, PoolError> succeeded() {
  return {};
}

QString qText(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A message shown on one line of a sheet.
QString oneLine(const std::string& text) {
  return qText(text).simplified();
}

// "<pool name> history.csv", with what a file name cannot hold on any of the platforms
// replaced, and no leading dot that would hide the file.
QString historyFileName(const std::string& poolName) {
  QString name = qText(poolName);
  for (QChar& c : name) {
    if (c.unicode() < 0x20 || QStringLiteral("/\\:*?\"<>|").contains(c)) c = QLatin1Char('-');
  }
  while (name.startsWith(QLatin1Char('.'))) name.remove(0, 1);
  name = name.trimmed();
  return (name.isEmpty() ? QStringLiteral("Pool") : name) + QStringLiteral(" history.csv");
}

QString askSaveLocation(QWidget* parent, const QString& suggested) {
  QFileDialog dialog(parent, QStringLiteral("Export history"));
  style::useLightScheme(dialog);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setNameFilters({QStringLiteral("CSV files (*.csv)"), QStringLiteral("All files (*)")});
  dialog.setDefaultSuffix(QStringLiteral("csv"));
  dialog.setDirectory(QFileInfo(suggested).absolutePath());
  dialog.selectFile(QFileInfo(suggested).fileName());
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().constFirst();
}

}  // namespace

Board::Board(Library& library, std::unique_ptr<Timeline> timeline, QWidget* parent)
    : QWidget(parent),
      library_(library),
      timeline_(std::move(timeline)),
      displayInstant_(library_.now()),
      saveLocation_(askSaveLocation) {
  setObjectName(QStringLiteral("board"));
  setMinimumSize(760, 530);
  // Always the light scheme: every colour of the board is set here, none is the desktop's.
  setPalette(style::lightScheme());
  setAutoFillBackground(true);
  build();
  // Ctrl+W closes the window the board fills.
  auto* close = new QShortcut(QKeySequence::Close, this);
  close->setContext(Qt::WindowShortcut);
  connect(close, &QShortcut::activated, this, [this] { window()->close(); });
  orderFocus();

  // A publication shows the present: a change just made counts at once.
  connect(&library_, &Library::bookChanged, this, &Board::redrawPresent);
  connect(&library_, &Library::selectedChanged, this, &Board::redrawPresent);
  connect(&library_, &Library::errorChanged, this, &Board::showError);
  redraw();
  showError();
}

Board::~Board() {
  if (timeline_) timeline_->stop();
}

void Board::build() {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  sidebar_ = new board::Sidebar(this);
  row->addWidget(sidebar_);
  detail_ = new board::Detail(this);
  row->addWidget(detail_, 1);

  connect(sidebar_, &board::Sidebar::poolChosen, this,
          [this](const Uuid& poolID) { library_.select(poolID); });
  connect(sidebar_, &board::Sidebar::addRequested, this, [this] { present(Sheet::add); });
  connect(detail_, &board::Detail::editRequested, this, [this] { present(Sheet::edit); });
  connect(detail_, &board::Detail::alertsRequested, this, [this] { present(Sheet::alerts); });
  connect(detail_, &board::Detail::unitsLeftRequested, this, [this] { present(Sheet::unitsLeft); });
  connect(detail_, &board::Detail::exportRequested, this, &Board::exportHistory);
  connect(detail_, &board::Detail::actionRequested, this,
          [this] { present(library_.book().pools.empty() ? Sheet::add : Sheet::usage); });
  connect(detail_, &board::Detail::deleteRequested, this, &Board::confirmDelete);
  connect(detail_, &board::Detail::removeUseRequested, this, &Board::removeUse);
  connect(detail_, &board::Detail::tabChanged, this, [this] { redraw(); });
  undo_ = new board::UndoBar(this);
}

void Board::setAlertSettings(AlertSettingsAccess access) {
  alertSettings_ = std::move(access);
  detail_->setAlertsOffered(alertSettings_.read && alertSettings_.write);
}

void Board::setSaveLocation(SaveLocation ask) {
  saveLocation_ = std::move(ask);
}

void Board::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Again once shown: the sections laid out since construction take their places in it.
  orderFocus();
  redrawPresent();
  timeline_->start([this](Instant at) {
    displayInstant_ = tickInstant(at, displayInstant_, kViewPeriod);
    redraw(false);
  });
}

void Board::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // Nothing ticks while the window is closed or minimised.
  if (!isVisible()) timeline_->stop();
}

void Board::redrawPresent() {
  displayInstant_ = library_.now();
  redraw();
}

void Board::redraw(bool poolChanged) {
  const PoolBook& book = library_.book();
  const Pool& pool = library_.current();
  const bool hasPools = !book.pools.empty();
  const bool showingSample = !hasPools || library_.reviewSample();

  // A tick of the timeline changes no name in the list.
  if (poolChanged) {
    sidebar_->display(
        hasPools ? std::span<const Pool>(book.pools) : std::span<const Pool>(&library_.sample(), 1),
        pool.id);
  }

  const Balance balance = pool.balance(displayInstant_);
  detail_->display({.pool = pool,
                    .balance = balance,
                    .at = displayInstant_,
                    .hasPools = hasPools,
                    .showingSample = showingSample,
                    .poolChanged = poolChanged});
}

void Board::orderFocus() {
  std::vector<QWidget*> order;
  order.push_back(sidebar_->list());
  order.push_back(sidebar_->addButton());
  for (QWidget* widget : detail_->focusChain()) order.push_back(widget);
  for (std::size_t i = 1; i < order.size(); ++i) setTabOrder(order[i - 1], order[i]);
}

void Board::present(Sheet kind) {
  if (sheet_) return;
  QDialog* dialog = nullptr;
  switch (kind) {
    case Sheet::add:
      dialog = new PoolEditor(
          std::nullopt, [this](const Pool& pool) { return commit(Sheet::add, pool, {}); },
          library_.now(), this);
      break;
    case Sheet::edit:
      dialog = new PoolEditor(
          library_.current(),
          [this, opened = PoolChanges::settingsOf(library_.current())](const Pool& pool) {
            return commit(Sheet::edit, pool, opened);
          },
          library_.now(), this);
      break;
    case Sheet::usage:
      // The sheet logs to the pool it was opened for, whatever is current when it records.
      dialog = new UsageEditor(
          [this, poolID = library_.current().id](std::int64_t units) { record(poolID, units); },
          this);
      break;
    case Sheet::unitsLeft: {
      const Pool& pool = library_.current();
      dialog = new UnitsLeftEditor(
          qText(pool.name), pool.balance(library_.now()).remaining,
          [this, poolID = pool.id](std::int64_t left) { return setUnitsLeft(poolID, left); }, this);
      break;
    }
    case Sheet::alerts: {
      if (!alertSettings_.read || !alertSettings_.write) return;
      const Pool& pool = library_.current();
      dialog = new AlertsEditor(
          qText(pool.name), alertSettings_.read(pool.id),
          [this, poolID = pool.id](const PoolSettings& settings) {
            return saveAlerts(poolID, settings);
          },
          this);
      break;
    }
  }
  sheet_ = kind;
  sheetDialog_ = dialog;
  connect(dialog, &QDialog::finished, this, [this, dialog] {
    if (sheetDialog_ == dialog) {
      sheetDialog_ = nullptr;
      sheet_.reset();
    }
    dialog->deleteLater();
  });
  dialog->open();
}

bool Board::commit(Sheet kind, const Pool& pool, const PoolChanges& opened) {
  const bool accepted = change([&](PoolBook& book) -> std::expected<void, PoolError> {
    if (kind == Sheet::add) return book.add(pool);
    // Only the settings the user changed: the entries, and what another writer changed
    // while the sheet was open, stay as they are in the book on disk.
    return book.edit(pool.id, PoolChanges::between(opened, pool));
  });
  if (!accepted) return false;
  library_.select(pool.id);
  if (sheetDialog_) sheetDialog_->accept();
  return true;
}

void Board::record(const Uuid& poolID, std::int64_t units) {
  const bool accepted = change([&](PoolBook& book) -> std::expected<void, PoolError> {
    // The present instant, read as the edit runs.
    auto recorded = book.recordUse(poolID, units, library_.now());
    if (!recorded) return std::unexpected(recorded.error());
    return succeeded();
  });
  if (accepted && sheetDialog_) sheetDialog_->accept();
}

QString Board::setUnitsLeft(const Uuid& poolID, std::int64_t left) {
  // Against the count the window shows: an equal count changes nothing, a higher one is
  // refused in the sheet. A pool no longer shown goes to the store, which says it is gone.
  if (const Pool* shown = library_.book().find(poolID)) {
    const std::int64_t remaining = shown->balance(library_.now()).remaining;
    if (left > remaining) return qText(message(LeftError::higher));
    if (left == remaining) {
      if (sheetDialog_) sheetDialog_->accept();
      return {};
    }
  }
  std::optional<LeftError> refused;
  const bool accepted = change([&](PoolBook& book) -> EditResult {
    refused.reset();
    // The present instant, read as the edit runs, on the book as it is on disk.
    const auto set = book.setUnitsLeft(poolID, left, library_.now());
    if (set) return {};
    switch (set.error()) {
      case LeftError::unknown:
        return std::unexpected(PoolError::unknown);
      case LeftError::early:
        return std::unexpected(PoolError::early);
      case LeftError::negative:
      case LeftError::higher:
        // Another writer raised the count meanwhile: said in the sheet; the book is left
        // as it is.
        refused = set.error();
        return EditResult::unchanged(std::string(message(set.error())));
    }
    return {};
  });
  if (!accepted) return {};
  if (refused) return qText(message(*refused));
  if (sheetDialog_) sheetDialog_->accept();
  return {};
}

QString Board::saveAlerts(const Uuid& poolID, const PoolSettings& settings) {
  if (!library_.book().find(poolID)) return qText(message(PoolError::unknown));
  if (const auto written = alertSettings_.write(poolID, settings); !written) {
    return oneLine(written.error());
  }
  if (sheetDialog_) sheetDialog_->accept();
  return {};
}

void Board::exportHistory() {
  if (!saveLocation_) return;
  const Pool& pool = library_.current();
  const Uuid poolID = pool.id;
  // The documents folder where there is one; a missing one would leave the dialog in the
  // process's working folder.
  QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (folder.isEmpty() || !QFileInfo(folder).isDir()) folder = QDir::homePath();
  const QString path = saveLocation_(this, QDir(folder).filePath(historyFileName(pool.name)));
  if (path.isEmpty()) return;

  // The pool the export was asked for, as the book stands once a place is chosen.
  QString failure;
  if (library_.book().find(poolID) == nullptr) {
    failure = qText(message(PoolError::unknown));
  } else {
    const std::string csv = historyCsv(library_.book(), HistoryFilter{.pool = poolID});
    // Written beside the target and renamed over it: a failed export leaves no half file.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(csv.data(), static_cast<qint64>(csv.size())) !=
            static_cast<qint64>(csv.size()) ||
        !file.commit()) {
      failure = file.errorString();
      file.cancelWriting();
    }
  }
  if (failure.isEmpty()) return;
  if (exportAlert_) exportAlert_->done(QDialog::Rejected);
  auto* alert = look::makeAlert(this, QStringLiteral("The history could not be exported."),
                                look::breakablePaths(failure.simplified()));
  alert->setObjectName(QStringLiteral("exportAlert"));
  auto* ok = alert->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
  alert->setDefaultButton(ok);
  alert->setEscapeButton(ok);
  connect(alert, &QDialog::finished, alert, &QObject::deleteLater);
  exportAlert_ = alert;
  alert->open();
}

void Board::removeUse(const Uuid& useID) {
  const Pool& pool = library_.current();
  const Uuid poolID = pool.id;
  const auto found =
      std::ranges::find_if(pool.uses, [&](const Use& use) { return use.id == useID; });
  if (found == pool.uses.end()) return;
  const Use removed = *found;
  const QString when = QString::fromStdString(dateText(removed.at, pool.zoneID));
  if (!change([&](PoolBook& book) { return book.removeUse(poolID, useID); })) return;
  // Removed at once; for a few seconds it can come back as it was.
  undo_->disconnect(this);
  connect(undo_, &board::UndoBar::undoRequested, this, [this, poolID, removed] {
    change([&](PoolBook& book) { return book.restoreUse(poolID, removed); });
  });
  undo_->offer(QStringLiteral("Removed \u2212%1 of %2").arg(removed.units).arg(when));
}

void Board::confirmDelete() {
  if (deletePool_) return;
  deletePool_ = true;
  // The alert deletes the pool it names, even when another is current by the time it is
  // confirmed.
  const Pool& pool = library_.current();
  auto* alert = look::makeAlert(this, QStringLiteral("Delete this pool?"),
                                QStringLiteral("Its local usage history will also be deleted."));
  alert->setObjectName(QStringLiteral("deleteAlert"));
  alert->setText(QStringLiteral("Delete \u201C%1\u201D?").arg(QString::fromStdString(pool.name)));
  auto* cancel = alert->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
  auto* confirm = alert->addButton(QStringLiteral("Delete pool"), QMessageBox::DestructiveRole);
  board::setColour(confirm, style::red());
  alert->setDefaultButton(cancel);
  alert->setEscapeButton(cancel);
  connect(confirm, &QAbstractButton::clicked, this,
          [this, poolID = pool.id] { deleteConfirmed(poolID); });
  connect(alert, &QDialog::finished, this, [this, alert] {
    deletePool_ = false;
    alert->deleteLater();
  });
  deleteAlert_ = alert;
  alert->open();
}

bool Board::change(const Edit& edit) {
  // A save can wait a few seconds for another writer's lock: the pointer says so.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const bool accepted = library_.change(edit);
  QApplication::restoreOverrideCursor();
  return accepted;
}

void Board::deleteConfirmed(const Uuid& poolID) {
  change([&](PoolBook& book) -> std::expected<void, PoolError> {
    // Gone already: said so, rather than taken for done.
    if (!book.find(poolID)) return std::unexpected(PoolError::unknown);
    book.removePool(poolID);
    return succeeded();
  });
  // Whether or not the store accepted it: the first remaining pool, the sample when none
  // remains, or the same pool after a refusal.
  library_.select(library_.current().id);
}

void Board::showError() {
  const auto& error = library_.error();
  if (!error) {
    if (errorAlert_) errorAlert_->done(QDialog::Accepted);
    return;
  }
  const QString message = errorAlertText(library_);
  if (errorAlert_) {
    errorAlert_->setInformativeText(look::breakablePaths(message));
    return;
  }
  // Over the open sheet, if any, so that both messages are in view.
  QWidget* over = sheetDialog_ ? static_cast<QWidget*>(sheetDialog_.data()) : this;
  auto* alert = look::makeAlert(over, QStringLiteral("Quorvel"), message);
  alert->setObjectName(QStringLiteral("errorAlert"));
  auto* ok = alert->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
  alert->setDefaultButton(ok);
  alert->setEscapeButton(ok);
  // However the alert closes, the message has been seen.
  connect(alert, &QDialog::finished, this, [this, alert] {
    if (errorAlert_ == alert) errorAlert_ = nullptr;
    alert->deleteLater();
    if (library_.error()) library_.clearError();
  });
  errorAlert_ = alert;
  alert->open();
}

}  // namespace quorvel
