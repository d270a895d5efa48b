// SPDX-License-Identifier: GPL-3.0-or-later
#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>
#include <QGuiApplication>
#include <QSystemTrayIcon>

#include "quorvel/ui/TrayItem.h"

#ifdef QUORVEL_HAVE_XCB
#include "tray/systemtray/XEmbedTrayWatch.h"
#endif

namespace quorvel {

namespace {

const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");

// Reports which tray host is best to use and emits changed when that may differ. The order is a
// StatusNotifierWatcher on the session bus, then an XEmbed tray when built with XCB, then the
// platform tray on macOS or Windows.
class DesktopTrayHosts final : public TrayHosts {
 public:
  explicit DesktopTrayHosts(QDBusConnection bus) : bus_(std::move(bus)) {
    if (bus_.isConnected()) {
      watcher_.setConnection(bus_);
      watcher_.addWatchedService(kWatcherService);
      watcher_.setWatchMode(QDBusServiceWatcher::WatchForOwnerChange);
      connect(&watcher_, &QDBusServiceWatcher::serviceOwnerChanged, this,
              [this](const QString&, const QString&, const QString& owner) {
                // An empty new owner means the watcher left. Any non-empty owner counts as
                // present, including one that takes the name over directly.
                statusNotifier_ = !owner.isEmpty();
                emit changed();
              });
      // Read only after the watch is set up, so an owner change after this point still reaches the
      // lambda above.
      statusNotifier_ =
          bus_.interface() != nullptr && bus_.interface()->isServiceRegistered(kWatcherService);
    }
#ifdef QUORVEL_HAVE_XCB
    xembed_ = XEmbedTrayWatch::make([this] { emit changed(); });
#endif
#if defined(Q_OS_MACOS) || defined(Q_OS_WIN)
    // Read once and not watched. On other platforms it stays false.
    platformTray_ = QSystemTrayIcon::isSystemTrayAvailable();
#endif
  }

  // The first match wins: a StatusNotifierWatcher beats XEmbed, and XEmbed beats the platform
  // tray.
  TrayKind best() const override {
    if (statusNotifier_) return TrayKind::statusNotifier;
#ifdef QUORVEL_HAVE_XCB
    if (xembed_ && xembed_->available()) return TrayKind::systemTray;
#endif
    return platformTray_ ? TrayKind::systemTray : TrayKind::none;
  }

  // Any kind other than statusNotifier, none included, gives a system tray backend.
  std::unique_ptr<TrayBackend> makeBackend(TrayKind kind) override {
    return kind == TrayKind::statusNotifier ? makeStatusNotifierBackend(bus_)
                                            : makeSystemTrayBackend();
  }

 private:
  QDBusConnection bus_;
  QDBusServiceWatcher watcher_;
  bool statusNotifier_ = false;
  bool platformTray_ = false;
#ifdef QUORVEL_HAVE_XCB
  std::unique_ptr<XEmbedTrayWatch> xembed_;
#endif
};

}  // namespace

std::unique_ptr<TrayHosts> makeDesktopTrayHosts(QDBusConnection bus) {
  return std::make_unique<DesktopTrayHosts>(std::move(bus));
}

}  // namespace quorvel
