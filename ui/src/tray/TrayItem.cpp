// SPDX-License-Identifier: GPL-3.0-or-later
#include "quorvel/ui/TrayItem.h"

#include <QMenu>

#include "quorvel/core/Presentation.h"
#include "quorvel/store/Library.h"
#include "quorvel/ui/Style.h"

namespace quorvel {

namespace {

// Long enough for a panel to restart, short enough that a user who closed the panel for
// good soon gets the window back.
constexpr std::chrono::milliseconds kVanishGrace{3000};

}  // namespace

TrayItem::TrayItem(Library& library, std::unique_ptr<TrayHosts> hosts, QObject* parent)
    : QObject(parent), library_(library), hosts_(std::move(hosts)) {
  buildMenu();
  vanished_.setSingleShot(true);
  vanished_.setInterval(kVanishGrace);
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
  refresh();
  place(hosts_->best());
}

TrayItem::TrayItem(Library& library, std::unique_ptr<TrayBackend> backend, QObject* parent)
    : QObject(parent), library_(library), backend_(std::move(backend)) {
  buildMenu();
  for (auto signal :
       {&Library::bookChanged, &Library::unreadableChanged, &Library::menuClockChanged})
    connect(&library_, signal, this, &TrayItem::refresh);
  kind_ = TrayKind::systemTray;
  connect(backend_.get(), &TrayBackend::activated, this, &TrayItem::activated);
  backend_->setMenu(menu_.get());
  refresh();
}

TrayItem::~TrayItem() {
  // The backends hold the menu: they go first.
  backend_.reset();
}

void TrayItem::setVanishGrace(std::chrono::milliseconds grace) {
  vanished_.setInterval(grace);
}

void TrayItem::buildMenu() {
  menu_ = std::make_unique<QMenu>();
  style::useLightScheme(*menu_);
  connect(menu_->addAction(QStringLiteral("Open pool manager")), &QAction::triggered, this,
          &TrayItem::openManagerRequested);
  connect(menu_->addAction(QStringLiteral("Quit Quorvel")), &QAction::triggered, this,
          &TrayItem::quitRequested);
}

void TrayItem::follow() {
  const TrayKind best = hosts_->best();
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
  place(best);
}

void TrayItem::place(TrayKind kind) {
  const bool wasShown = shown();
  // The old item goes before the new one comes: never two at once.
  backend_.reset();
  kind_ = kind;
  if (kind_ != TrayKind::none) {
    backend_ = hosts_->makeBackend(kind_);
    connect(backend_.get(), &TrayBackend::activated, this, &TrayItem::activated);
    backend_->setMenu(menu_.get());
    drawn_ = false;
    refresh();
  }
  if (shown() != wasShown) emit shownChanged(shown());
}

void TrayItem::refresh() {
  const bool attention = library_.unreadable();
  const QString title = QString::fromStdString(trayTitle(library_.menuLabel()));
  const QString toolTip =
      attention ? QStringLiteral("Quorvel: the pool library could not be read") : title;
  // Drawing the icon is the costly part, and most ticks leave the figure as it was.
  const TrayFigure figure = attention ? TrayFigure{.kind = TrayFigure::Kind::unreadable}
                                      : trayFigure(library_.book(), library_.menuClock());
  const bool fresh = !drawn_ && backend_;
  if (backend_) {
    if (title != title_ || fresh) backend_->setTitle(title);
    if (toolTip != toolTip_ || fresh) backend_->setToolTip(toolTip);
    if (figure != figure_ || fresh) backend_->setIcon(trayIcon(figure));
    if (attention != attention_ || fresh) backend_->setAttention(attention);
    drawn_ = true;
  }
  title_ = title;
  toolTip_ = toolTip;
  figure_ = figure;
  attention_ = attention;
}

}  // namespace quorvel
