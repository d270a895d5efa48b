// SPDX-License-Identifier: GPL-3.0-or-later
#include "quorvel/ui/TrayItem.h"

#include <QActionGroup>
#include <QMenu>

#include "quorvel/core/Alerts.h"
#include "quorvel/core/Presentation.h"
#include "quorvel/store/Library.h"
#include "quorvel/ui/Style.h"

namespace quorvel {

namespace {

// Long enough for a panel to restart, short enough that a user who closed the panel for
// good soon gets the window back.
constexpr std::chrono::milliseconds kVanishGrace{3000};

}  // namespace

// Follows the best host: it builds the menu, places the item on the host best now, and reacts to
// host changes after the vanish grace.
TrayItem::TrayItem(Library& library, std::unique_ptr<TrayHosts> hosts, QObject* parent)
    : QObject(parent), library_(library), hosts_(std::move(hosts)) {
  buildMenu();
  vanished_.setSingleShot(true);
  vanished_.setInterval(kVanishGrace);
  // When the grace runs out and there is still no host, the item is dropped. If a host appeared
  // meanwhile, follow places the item on it.
  connect(&vanished_, &QTimer::timeout, this, [this] {
    if (hosts_->best() == TrayKind::none) {
      place(TrayKind::none);
    } else {
      follow();
    }
  });
  connect(hosts_.get(), &TrayHosts::changed, this, &TrayItem::follow);
  for (auto signal :
       {&Library::bookChanged, &Library::unreadableChanged, &Library::menuClockChanged})
    connect(&library_, signal, this, &TrayItem::refresh);
  // Only the pool list feeds the label submenu, and it changes only with the book.
  connect(&library_, &Library::bookChanged, this, &TrayItem::fillLabelMenu);
  // With no backend yet this only records the state. place then clears drawn_ and refreshes again,
  // pushing every value.
  refresh();
  place(hosts_->best());
}

// Fixed backend: hosts_ stays empty and no host signal is connected, so the item never moves.
TrayItem::TrayItem(Library& library, std::unique_ptr<TrayBackend> backend, QObject* parent)
    : QObject(parent), library_(library), backend_(std::move(backend)) {
  buildMenu();
  for (auto signal :
       {&Library::bookChanged, &Library::unreadableChanged, &Library::menuClockChanged})
    connect(&library_, signal, this, &TrayItem::refresh);
  connect(&library_, &Library::bookChanged, this, &TrayItem::fillLabelMenu);
  // Recorded as a system tray whatever the backend is.
  kind_ = TrayKind::systemTray;
  connect(backend_.get(), &TrayBackend::activated, this, &TrayItem::activated);
  backend_->setMenu(menu_.get());
  // drawn_ is still false, so this first refresh pushes title, tooltip, icon and attention.
  refresh();
}

TrayItem::~TrayItem() {
  // The backends hold the menu: they go first.
  backend_.reset();
}

void TrayItem::setVanishGrace(std::chrono::milliseconds grace) {
  vanished_.setInterval(grace);
}

void TrayItem::setSettings(const Settings& settings) {
  settings_ = settings;
  // Checks the menu entry first, so the menu agrees with the label the following refresh draws.
  checkLabelChoice();
  refresh();
}

void TrayItem::setStartsAtLogin(bool starts) {
  startAtLogin_->setChecked(starts);
}

void TrayItem::setAlertsHeard(bool heard) {
  // A repeated value costs no refresh.
  if (heard == alertsHeard_) return;
  alertsHeard_ = heard;
  refresh();
}

void TrayItem::buildMenu() {
  menu_ = std::make_unique<QMenu>();
  style::useLightScheme(*menu_);
  connect(menu_->addAction(QStringLiteral("Open pool manager")), &QAction::triggered, this,
          &TrayItem::openManagerRequested);
  menu_->addSeparator();

  labelMenu_ = menu_->addMenu(QStringLiteral("Label shows"));
  // A submenu opens as a window of its own.
  style::useLightScheme(*labelMenu_);
  // An exclusive group makes these radio items once published over D-Bus.
  labelChoices_ = new QActionGroup(labelMenu_);
  labelChoices_->setExclusive(true);
  labelFirst_ = labelMenu_->addAction(QStringLiteral("First pool"));
  labelLowest_ = labelMenu_->addAction(QStringLiteral("Lowest share"));
  for (QAction* action : {labelFirst_, labelLowest_}) {
    action->setCheckable(true);
    labelChoices_->addAction(action);
  }
  connect(labelFirst_, &QAction::triggered, this,
          [this] { emit labelChosen({.follows = LabelFollows::first, .pool = {}}); });
  connect(labelLowest_, &QAction::triggered, this,
          [this] { emit labelChosen({.follows = LabelFollows::lowestShare, .pool = {}}); });

  connect(menu_->addAction(QStringLiteral("Sync folder…")), &QAction::triggered, this,
          &TrayItem::syncFolderRequested);
  startAtLogin_ = menu_->addAction(QStringLiteral("Start at login"));
  startAtLogin_->setCheckable(true);
  connect(startAtLogin_, &QAction::triggered, this,
          [this](bool checked) { emit startAtLoginRequested(checked); });
  menu_->addSeparator();
  connect(menu_->addAction(QStringLiteral("About Quorvel")), &QAction::triggered, this,
          &TrayItem::aboutRequested);
  connect(menu_->addAction(QStringLiteral("Quit Quorvel")), &QAction::triggered, this,
          &TrayItem::quitRequested);
  // fillLabelMenu returns early when the book has no pools, because the list starts empty. The
  // explicit check below still marks a choice.
  fillLabelMenu();
  checkLabelChoice();
}

void TrayItem::fillLabelMenu() {
  std::vector<std::pair<Uuid, std::string>> pools;
  for (const Pool& pool : library_.book().pools) pools.emplace_back(pool.id, pool.name);
  // Most publications are uses: the menu stays as it is.
  if (pools == labelPools_) return;
  labelPools_ = std::move(pools);
  // Removes every entry but the two fixed choices, the separator included.
  for (QAction* action : labelMenu_->actions()) {
    if (action != labelFirst_ && action != labelLowest_) {
      labelMenu_->removeAction(action);
      delete action;
    }
  }
  if (!labelPools_.empty()) labelMenu_->addSeparator();
  for (const auto& [id, name] : labelPools_) {
    // A pool's name is its own text, never a mnemonic.
    QAction* action = labelMenu_->addAction(
        QString::fromStdString(name).replace(QLatin1Char('&'), QStringLiteral("&&")));
    action->setCheckable(true);
    // checkLabelChoice finds the chosen pool's entry by this id text.
    action->setData(QString::fromStdString(id.text()));
    labelChoices_->addAction(action);
    connect(action, &QAction::triggered, this,
            [this, id] { emit labelChosen({.follows = LabelFollows::pool, .pool = id}); });
  }
  checkLabelChoice();
}

void TrayItem::checkLabelChoice() {
  QAction* checked = labelFirst_;
  // Defaults to First pool.
  if (settings_.label.follows == LabelFollows::lowestShare) {
    checked = labelLowest_;
  } else if (settings_.label.follows == LabelFollows::pool) {
    // A chosen pool that is gone leaves the label on the first pool, as the menu then says.
    const QString id = QString::fromStdString(settings_.label.pool.text());
    for (QAction* action : labelMenu_->actions()) {
      if (action->isCheckable() && action->data().toString() == id) checked = action;
    }
  }
  // In the exclusive group, checking one entry unchecks the previous one.
  checked->setChecked(true);
}

void TrayItem::follow() {
  const TrayKind best = hosts_->best();
  // The host came back, or never changed: a pending vanish is cancelled.
  if (best == kind_) {
    vanished_.stop();
    return;
  }
  if (best == TrayKind::none) {
    // Perhaps a panel restarting: the item waits for its tray a moment before it gives up.
    if (!vanished_.isActive()) vanished_.start();
    return;
  }
  vanished_.stop();
  // A different host takes the item at once, without grace.
  place(best);
}

void TrayItem::place(TrayKind kind) {
  // shownChanged is emitted only when visibility differs after the swap.
  const bool wasShown = shown();
  // The old item goes before the new one comes: never two at once.
  backend_.reset();
  kind_ = kind;
  if (kind_ != TrayKind::none) {
    backend_ = hosts_->makeBackend(kind_);
    connect(backend_.get(), &TrayBackend::activated, this, &TrayItem::activated);
    backend_->setMenu(menu_.get());
    // A new backend knows nothing yet, so refresh must push all values even if unchanged.
    drawn_ = false;
    refresh();
  }
  if (shown() != wasShown) emit shownChanged(shown());
}

void TrayItem::refresh() {
  const bool attention = library_.unreadable();
  const Instant at = library_.menuClock();
  const PoolBook& book = library_.book();
  const Pool* followed = labelPool(book, settings_.label, at);
  const QString title = QString::fromStdString(trayTitle(menuLabel(followed, at)));
  QString toolTip =
      attention ? QStringLiteral("Quorvel: the pool library could not be read") : title;
  // Alert lines are added only when the library reads and alerts are not heard elsewhere.
  if (!attention && !alertsHeard_) {
    // What the notifications would have said, for as long as nobody shows them.
    for (const Pool& pool : book.pools) {
      const PoolSettings own = settings_.of(pool.id);
      if (!own.alerts) continue;
      const AlertLevel level = alertLevel(pool.balance(at).remaining, pool.capacity, own.low);
      if (level == AlertLevel::ok) continue;
      // Any level that is not ok and not low is reported as empty.
      const Alert alert{.kind = level == AlertLevel::low ? AlertKind::low : AlertKind::empty,
                        .pool = pool.id,
                        .returned = 0};
      toolTip += QLatin1Char('\n') + QString::fromStdString(alertText(alert, pool, at).line());
    }
  }
  // Drawing the icon is the costly part, and most ticks leave the figure as it was.
  const TrayFigure figure =
      attention
          ? TrayFigure{.kind = TrayFigure::Kind::unreadable}
          : trayFigure(followed, at, followed ? settings_.of(followed->id).low : LowThreshold{});
  // fresh is true only on the first refresh after a backend is placed.
  const bool fresh = !drawn_ && backend_;
  if (backend_) {
    if (title != title_ || fresh) backend_->setTitle(title);
    if (toolTip != toolTip_ || fresh) backend_->setToolTip(toolTip);
    if (figure != figure_ || fresh) backend_->setIcon(trayIcon(figure));
    if (attention != attention_ || fresh) backend_->setAttention(attention);
    drawn_ = true;
  }
  // Kept even with no backend, as the baseline the next refresh compares against.
  title_ = title;
  toolTip_ = toolTip;
  figure_ = figure;
  attention_ = attention;
}

}  // namespace quorvel
