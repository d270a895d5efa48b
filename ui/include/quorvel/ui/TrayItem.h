#pragma once

#include <QDBusConnection>
#include <QIcon>
#include <QObject>
#include <QRect>
#include <QString>

#include <memory>

#include "quorvel/ui/TrayIcon.h"

namespace quorvel {

class Library;

// One way of putting an item in the desktop's tray. The item only shows what it is given and
// reports clicks; each desktop protocol is one backend.
class TrayBackend : public QObject {
  Q_OBJECT

 public:
  // The title is the tooltip and accessible name, and a label beside the icon where the tray
  // shows one.
  virtual void setTitle(const QString& title) = 0;
  virtual void setIcon(const QIcon& icon) = 0;

 signals:
  // A click on the item. `anchor` is where the item is on screen: a rectangle, a point (1×1)
  // or empty when the tray does not say.
  void activated(QRect anchor);
};

// Which tray the desktop offers.
enum class TrayKind {
  statusNotifier,  // a StatusNotifierWatcher on the session bus, with a host
  systemTray,      // an XEmbed tray
  none,
};

TrayKind availableTray(const QDBusConnection& bus);
// A StatusNotifierItem on `bus`, registered with the watcher now and whenever it restarts.
std::unique_ptr<TrayBackend> makeStatusNotifierBackend(QDBusConnection bus);
// The plain Qt tray icon.
std::unique_ptr<TrayBackend> makeSystemTrayBackend();

// The tray item: a passive view of the library. Its title is "◷ " + the menu label and its
// icon the first pool's figure, both recomputed on every publication and menu-clock tick and
// handed to the backend only when they change.
class TrayItem : public QObject {
  Q_OBJECT

 public:
  TrayItem(Library& library, std::unique_ptr<TrayBackend> backend, QObject* parent = nullptr);
  ~TrayItem() override;

  const QString& title() const { return title_; }
  const TrayFigure& figure() const { return figure_; }

 signals:
  void activated(QRect anchor);

 private:
  void refresh();

  Library& library_;
  std::unique_ptr<TrayBackend> backend_;
  QString title_;
  TrayFigure figure_;
  bool drawn_ = false;
};

}  // namespace quorvel
