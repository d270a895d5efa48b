#include "quorvel/ui/Board.h"

#include <QBoxLayout>
#include <QDialog>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include <span>
#include <utility>
#include <vector>

#include "board/Controls.h"
#include "board/Overview.h"
#include "board/ReleaseSchedule.h"
#include "board/RowList.h"
#include "board/Sidebar.h"
#include "board/UsageHistory.h"
#include "quorvel/ui/ManagerWindow.h"
#include "quorvel/ui/Palette.h"
#include "quorvel/ui/Style.h"
#include "quorvel/ui/Symbols.h"

#include "quorvel/ui/PoolEditor.h"
#include "quorvel/ui/UsageEditor.h"

// The symbols are compiled into this static library; a program that links it registers them
// once before the first is drawn.
static void registerSymbols() {
  Q_INIT_RESOURCE(symbols);
}

namespace quorvel {

namespace {

constexpr Seconds kRedrawPeriod{15.0};

using board::PlainButton;

// The detail column. Moving focus into it shows the focused control; inside a list, only the
// current row, which the list itself reveals (the list may be far taller than the screen).
class DetailScroll : public QScrollArea {
 public:
  using QScrollArea::QScrollArea;

 protected:
  bool focusNextPrevChild(bool next) override {
    const bool moved = QWidget::focusNextPrevChild(next);
    QWidget* focused = focusWidget();
    if (moved && focused && widget() && widget()->isAncestorOf(focused) &&
        !qobject_cast<board::RowList*>(focused)) {
      ensureWidgetVisible(focused);
    }
    return moved;
  }
};

// Left and Right move between the two tabs and choose the one they reach.
class TabKeys : public QObject {
 public:
  TabKeys(PlainButton* first, PlainButton* second, QObject* parent)
      : QObject(parent), first_(first), second_(second) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return false;
    const int key = static_cast<QKeyEvent*>(event)->key();
    PlainButton* target = nullptr;
    if (key == Qt::Key_Right && watched == first_) target = second_;
    if (key == Qt::Key_Left && watched == second_) target = first_;
    if (!target) return false;
    target->setFocus(Qt::TabFocusReason);
    target->click();
    return true;
  }

 private:
  PlainButton* first_;
  PlainButton* second_;
};

// Alerts stand out from the paper behind them, with or without a window frame around them.
void styleAlert(QMessageBox* alert) {
  QPalette palette = board::lightPalette();
  palette.setColor(QPalette::Window, Qt::white);
  alert->setPalette(palette);
  alert->setStyleSheet(
      QStringLiteral("QMessageBox { border: 1px solid rgba(0, 0, 0, 60); }"
                     "QLabel#qt_msgbox_label { font-weight: 600; }"
                     "QLabel#qt_msgbox_informativelabel { min-width: 260px; }"));
}

std::expected<void, PoolError> succeeded() {
  return {};
}

}  // namespace

Board::Board(Library& library, std::shared_ptr<const Clock> clock,
             std::unique_ptr<Timeline> timeline, QWidget* parent)
    : QWidget(parent),
      library_(library),
      clock_(clock ? std::move(clock) : std::make_shared<SystemClock>()),
      timeline_(timeline ? std::move(timeline) : makeQtTimeline(clock_, kRedrawPeriod)),
      displayInstant_(timelineInstant(clock_->now(), kRedrawPeriod)) {
  static const bool symbols = (registerSymbols(), true);
  (void)symbols;
  setObjectName(QStringLiteral("board"));
  setMinimumSize(760, 530);
  // Always the light scheme: every colour of the board is set here, none is the desktop's.
  setPalette(board::lightPalette());
  setAutoFillBackground(true);
  build();
  orderFocus();

  connect(&library_, &Library::bookChanged, this, [this] { redraw(); });
  connect(&library_, &Library::selectedChanged, this, [this] { redraw(); });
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
  row->addWidget(buildDetail(), 1);

  connect(sidebar_, &board::Sidebar::poolChosen, this,
          [this](const Uuid& poolID) { library_.select(poolID); });
  connect(sidebar_, &board::Sidebar::addRequested, this, [this] { present(Sheet::add); });
}

QWidget* Board::buildDetail() {
  detail_ = new DetailScroll(this);
  detail_->setObjectName(QStringLiteral("detail"));
  detail_->setFrameShape(QFrame::NoFrame);
  detail_->setWidgetResizable(true);
  detail_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  detail_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  QPalette paper = board::lightPalette();
  paper.setColor(QPalette::Window, Palette::paper());
  detail_->setPalette(paper);
  detail_->viewport()->setAutoFillBackground(true);

  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("detailContent"));
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(32, 28, 32, 28);
  column->setSpacing(0);

  // Header row.
  auto* headerRow = new QHBoxLayout;
  headerRow->setSpacing(8);
  header_ = board::makeLabel(QString(), board::headingFont(), Palette::ink(), content);
  header_->setObjectName(QStringLiteral("header"));
  headerRow->addWidget(header_);
  headerRow->addStretch(1);
  edit_ = new PlainButton(QStringLiteral("Edit"), QStringLiteral("slider.horizontal.3"), content);
  edit_->setObjectName(QStringLiteral("edit"));
  edit_->setFont(style::font(13));
  edit_->setPadding(2, 4);
  connect(edit_, &QAbstractButton::clicked, this, [this] { present(Sheet::edit); });
  headerRow->addWidget(edit_);
  column->addLayout(headerRow);

  // The pool's name.
  column->addSpacing(10);
  name_ = board::makeLabel(QString(), style::font(37, QFont::Medium, style::Design::serif),
                           Palette::ink(), content);
  name_->setObjectName(QStringLiteral("poolName"));
  name_->setWordWrap(true);
  column->addWidget(name_);

  // Rule line.
  column->addSpacing(8);
  auto* ruleRow = new QHBoxLayout;
  ruleRow->setSpacing(9);
  const QFont ruleFont = style::font(12);
  ruleSymbol_ = new QLabel(content);
  ruleTitle_ = board::makeLabel(QString(), ruleFont, style::secondary(), content);
  ruleTitle_->setObjectName(QStringLiteral("ruleTitle"));
  auto* dot = board::makeLabel(QStringLiteral("\u00B7"), ruleFont, style::secondary(), content);
  zone_ = new board::ElidedLabel(content);
  zone_->setObjectName(QStringLiteral("poolZone"));
  zone_->setFont(ruleFont);
  zone_->setColour(style::secondary());
  ruleRow->addWidget(ruleSymbol_);
  ruleRow->addWidget(ruleTitle_);
  ruleRow->addWidget(dot);
  ruleRow->addWidget(zone_, 1);
  column->addLayout(ruleRow);

  overview_ = new board::Overview(content);
  column->addWidget(overview_);

  // Tab bar.
  auto* tabs = new QHBoxLayout;
  tabs->setContentsMargins(0, 13, 0, 13);
  tabs->setSpacing(8);
  scheduleTab_ = new PlainButton(QStringLiteral("Release schedule"), QString(), content);
  scheduleTab_->setObjectName(QStringLiteral("scheduleTab"));
  historyTab_ = new PlainButton(QStringLiteral("Usage history"), QString(), content);
  historyTab_->setObjectName(QStringLiteral("historyTab"));
  for (PlainButton* tab : {scheduleTab_, historyTab_}) {
    tab->setCheckable(true);
    tab->setTrailingSpace(8);
    tab->setPadding(2, 2);
    tabs->addWidget(tab);
  }
  auto* tabKeys = new TabKeys(scheduleTab_, historyTab_, this);
  scheduleTab_->installEventFilter(tabKeys);
  historyTab_->installEventFilter(tabKeys);
  connect(scheduleTab_, &QAbstractButton::clicked, this, [this] { setTab(0); });
  connect(historyTab_, &QAbstractButton::clicked, this, [this] { setTab(1); });
  tabs->addStretch(1);
  action_ = new board::ProminentButton(QStringLiteral("Log usage"), QStringLiteral("plus"),
                                       Palette::forest(), content);
  action_->setObjectName(QStringLiteral("action"));
  connect(action_, &QAbstractButton::clicked, this,
          [this] { present(library_.book().pools.empty() ? Sheet::add : Sheet::usage); });
  tabs->addWidget(action_);
  column->addLayout(tabs);
  column->addWidget(new board::Divider(board::separatorColour(), content));

  schedule_ = new board::ReleaseSchedule(content);
  column->addWidget(schedule_);
  history_ = new board::UsageHistory(content);
  column->addWidget(history_);
  connect(history_, &board::UsageHistory::removeRequested, this, &Board::removeUse);

  explanation_ = new board::SampleExplanation(content);
  column->addWidget(explanation_);

  column->addSpacing(22);
  delete_ = new PlainButton(QStringLiteral("Delete pool\u2026"), QString(), content);
  delete_->setObjectName(QStringLiteral("deletePool"));
  delete_->setFont(style::font(style::TextStyle::caption));
  delete_->setColour(style::secondary());
  connect(delete_, &QAbstractButton::clicked, this, &Board::confirmDelete);
  column->addWidget(delete_);
  column->addStretch(1);

  detail_->setWidget(content);
  return detail_;
}

void Board::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  displayInstant_ = timelineInstant(clock_->now(), kRedrawPeriod);
  redraw();
  timeline_->start([this](Instant at) {
    displayInstant_ = at;
    redraw(false);
  });
}

void Board::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // Nothing ticks while the window is closed or minimised.
  if (!isVisible()) timeline_->stop();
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

  const auto set = [](QLabel* label, const QString& text) {
    if (label->text() != text) label->setText(text);
  };
  set(header_, showingSample ? QStringLiteral("SAMPLE POOL") : QStringLiteral("POOL OVERVIEW"));
  edit_->setVisible(hasPools);
  set(name_, QString::fromStdString(pool.name));
  const bool rolling = pool.rule == ResetRule::rolling;
  if (!ruleShown_ || rolling != ruleRolling_) {
    const int size = board::symbolSize(ruleTitle_->font());
    ruleSymbol_->setPixmap(symbolPixmap(
        rolling ? QStringLiteral("clock.arrow.2.circlepath") : QStringLiteral("calendar"),
        style::secondary(), QSize(size, size), devicePixelRatioF()));
    ruleRolling_ = rolling;
    ruleShown_ = true;
  }
  set(ruleTitle_, QString::fromUtf8(title(pool.rule)));
  zone_->setText(QString::fromStdString(pool.zoneID));

  const Balance balance = pool.balance(displayInstant_);
  overview_->display(pool, balance, displayInstant_);

  const auto styleTab = [](PlainButton* tab, bool active) {
    tab->setChecked(active);
    tab->setFont(style::font(13, active ? QFont::DemiBold : QFont::Normal));
    tab->setColour(active ? Palette::ink() : style::secondary());
  };
  styleTab(scheduleTab_, tab_ == 0);
  styleTab(historyTab_, tab_ != 0);
  action_->setText(hasPools ? QStringLiteral("Log usage") : QStringLiteral("Create pool"));
  action_->updateGeometry();

  schedule_->setVisible(tab_ == 0);
  history_->setVisible(tab_ != 0);
  if (tab_ == 0) {
    schedule_->display(balance, pool);
  } else if (poolChanged) {
    history_->display(pool, hasPools);
  }
  explanation_->setVisible(showingSample);
  delete_->setVisible(hasPools);
}

void Board::setTab(int tab) {
  if (tab == tab_) {
    // A click on the active tab unchecks it; it stays the active one.
    redraw(false);
    return;
  }
  tab_ = tab;
  redraw();
}

void Board::orderFocus() {
  std::vector<QWidget*> order;
  order.push_back(sidebar_->list());
  order.push_back(sidebar_->addButton());
  for (QWidget* widget :
       std::initializer_list<QWidget*>{edit_, scheduleTab_, historyTab_, action_}) {
    order.push_back(widget);
  }
  order.push_back(schedule_->findChild<board::RowList*>());
  order.push_back(history_->findChild<board::RowList*>());
  order.push_back(delete_);
  for (std::size_t i = 1; i < order.size(); ++i) setTabOrder(order[i - 1], order[i]);
}

void Board::present(Sheet kind) {
  if (sheet_) return;
  QDialog* dialog = nullptr;
  switch (kind) {
    case Sheet::add:
      dialog = new PoolEditor(
          std::nullopt, [this](const Pool& pool) { return commit(Sheet::add, pool); },
          clock_->now(), this);
      break;
    case Sheet::edit:
      dialog = new PoolEditor(
          library_.current(), [this](const Pool& pool) { return commit(Sheet::edit, pool); },
          clock_->now(), this);
      break;
    case Sheet::usage:
      // The sheet logs to the pool it was opened for, whatever is current when it records.
      dialog = new UsageEditor(
          [this, poolID = library_.current().id](std::int64_t units) { record(poolID, units); },
          this);
      break;
  }
  // The sheet keeps the light scheme too; roles the sheet sets itself stay as it set them.
  dialog->setPalette(dialog->palette().resolve(board::lightPalette()));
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

bool Board::commit(Sheet kind, const Pool& pool) {
  const bool accepted = library_.change([&](PoolBook& book) -> std::expected<void, PoolError> {
    if (kind == Sheet::add) return book.add(pool);
    // Only the settings: the entries stay as they are in the book on disk.
    return book.edit(pool.id, PoolChanges::settingsOf(pool));
  });
  if (!accepted) return false;
  library_.select(pool.id);
  if (sheetDialog_) sheetDialog_->accept();
  return true;
}

void Board::record(const Uuid& poolID, std::int64_t units) {
  const bool accepted = library_.change([&](PoolBook& book) -> std::expected<void, PoolError> {
    // The present instant, read as the edit runs.
    auto recorded = book.recordUse(poolID, units, clock_->now());
    if (!recorded) return std::unexpected(recorded.error());
    return succeeded();
  });
  if (accepted && sheetDialog_) sheetDialog_->accept();
}

void Board::removeUse(const Uuid& useID) {
  const Uuid poolID = library_.current().id;
  library_.change([&](PoolBook& book) { return book.removeUse(poolID, useID); });
}

void Board::confirmDelete() {
  if (deletePool_) return;
  deletePool_ = true;
  // The alert deletes the pool it names, even when another is current by the time it is
  // confirmed.
  const Pool& pool = library_.current();
  auto* alert = new QMessageBox(this);
  alert->setObjectName(QStringLiteral("deleteAlert"));
  styleAlert(alert);
  alert->setIcon(QMessageBox::NoIcon);
  alert->setTextFormat(Qt::PlainText);
  alert->setWindowTitle(QStringLiteral("Delete this pool?"));
  alert->setText(QStringLiteral("Delete \u201C%1\u201D?").arg(QString::fromStdString(pool.name)));
  alert->setInformativeText(QStringLiteral("Its local usage history will also be deleted."));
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

void Board::deleteConfirmed(const Uuid& poolID) {
  library_.change([&](PoolBook& book) -> std::expected<void, PoolError> {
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
    errorAlert_->setInformativeText(message);
    return;
  }
  // Over the open sheet, if any, so that both messages are in view.
  QWidget* over = sheetDialog_ ? static_cast<QWidget*>(sheetDialog_.data()) : this;
  auto* alert = new QMessageBox(over);
  alert->setObjectName(QStringLiteral("errorAlert"));
  styleAlert(alert);
  alert->setIcon(QMessageBox::NoIcon);
  alert->setWindowTitle(QStringLiteral("Quorvel"));
  alert->setText(QStringLiteral("Quorvel"));
  alert->setInformativeText(message);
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
