// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>

namespace quorvel {

// Follows the XEmbed tray of the X11 screen: its manager selection (_NET_SYSTEM_TRAY_S<n>),
// announced by a MANAGER client message on the root window when a tray takes it, and the
// tray's window, whose destruction means the tray is gone. Needs no timer: it reads the
// events the application receives anyway.
class XEmbedTrayWatch final : public QAbstractNativeEventFilter {
 public:
  // Absent unless the application runs on X11.
  static std::unique_ptr<XEmbedTrayWatch> make(std::function<void()> changed);
  ~XEmbedTrayWatch() override;

  bool available() const { return owner_ != 0; }

  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

 private:
  struct Connection;
  XEmbedTrayWatch(std::unique_ptr<Connection> connection, std::function<void()> changed);
  // Reads the selection's owner and watches its window for destruction.
  void lookUp();
  void recheckLater();

  std::unique_ptr<Connection> connection_;
  std::function<void()> changed_;
  std::uint32_t owner_ = 0;
  bool recheckQueued_ = false;
  QObject context_;  // ends the queued recheck with the watch
};

}  // namespace quorvel
