#include "quorvel/ui/TrayItem.h"

#include <QDBusConnectionInterface>
#include <QSystemTrayIcon>

#include "quorvel/core/Presentation.h"
#include "quorvel/store/Library.h"

namespace quorvel {

TrayKind availableTray(const QDBusConnection& bus) {
  if (bus.isConnected() && bus.interface() != nullptr &&
      bus.interface()->isServiceRegistered(QStringLiteral("org.kde.StatusNotifierWatcher")))
    return TrayKind::statusNotifier;
  if (QSystemTrayIcon::isSystemTrayAvailable()) return TrayKind::systemTray;
  return TrayKind::none;
}

TrayItem::TrayItem(Library& library, std::unique_ptr<TrayBackend> backend, QObject* parent)
    : QObject(parent), library_(library), backend_(std::move(backend)) {
  connect(backend_.get(), &TrayBackend::activated, this, &TrayItem::activated);
  connect(&library_, &Library::bookChanged, this, &TrayItem::refresh);
  connect(&library_, &Library::menuClockChanged, this, &TrayItem::refresh);
  refresh();
}

TrayItem::~TrayItem() = default;

void TrayItem::refresh() {
  const QString title = QString::fromStdString(trayTitle(library_.menuLabel()));
  if (title != title_ || !drawn_) {
    title_ = title;
    backend_->setTitle(title_);
  }
  // Drawing the icon is the costly part, and most ticks leave the figure as it was.
  const TrayFigure figure = trayFigure(library_.book(), library_.menuClock());
  if (figure != figure_ || !drawn_) {
    figure_ = figure;
    backend_->setIcon(trayIcon(figure_));
  }
  drawn_ = true;
}

}  // namespace quorvel
