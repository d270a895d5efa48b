// SPDX-License-Identifier: GPL-3.0-or-later
#include <QSystemTrayIcon>

#include "quorvel/ui/TrayItem.h"

namespace quorvel {

namespace {

// The plain Qt tray icon, for XEmbed trays and the platforms' own. It has a tooltip but no
// label; a right click opens its menu.
class SystemTrayBackend final : public TrayBackend {
 public:
  SystemTrayBackend() {
    connect(&icon_, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
              if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::MiddleClick)
                // The geometry now, not at start: an icon reports 0,0 until it is docked.
                emit activated(icon_.geometry());
            });
  }

  void setTitle(const QString&) override {}
  void setToolTip(const QString& toolTip) override { icon_.setToolTip(toolTip); }

  void setIcon(const QIcon& icon) override {
    icon_.setIcon(icon);
    if (!icon_.isVisible()) icon_.show();
  }

  void setMenu(QMenu* menu) override { icon_.setContextMenu(menu); }

 private:
  QSystemTrayIcon icon_;
};

}  // namespace

std::unique_ptr<TrayBackend> makeSystemTrayBackend() {
  return std::make_unique<SystemTrayBackend>();
}

}  // namespace quorvel
