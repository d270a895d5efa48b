// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDBusConnection>
#include <QIcon>
#include <QObject>
#include <QRect>
#include <QString>
#include <QTimer>

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "quorvel/core/Settings.h"
#include "quorvel/ui/TrayIcon.h"

class QAction;
class QActionGroup;
class QMenu;

namespace quorvel {

class Library;

// One way of putting an item in the desktop's tray. The item only shows what it is given and
// reports clicks; each desktop protocol is one backend.
class TrayBackend : public QObject {
  Q_OBJECT

 public:
  // The title is the accessible name, and a label beside the icon where the tray shows one.
  virtual void setTitle(const QString& title) = 0;
  virtual void setToolTip(const QString& toolTip) = 0;
  virtual void setIcon(const QIcon& icon) = 0;
  // The item asks for the user's attention: something is wrong that the tooltip names.
  virtual void setAttention(bool) {}
  // What a right click offers. The menu stays the caller's.
  virtual void setMenu(QMenu* menu) = 0;

 signals:
  // A click on the item. `anchor` is where the item is on screen: a rectangle, a point (1×1)
  // or empty when the tray does not say.
  void activated(QRect anchor);
};

// Which tray the desktop offers, best first.
enum class TrayKind {
  statusNotifier,  // a StatusNotifierWatcher on the session bus: an item with a label
  systemTray,      // an XEmbed tray, or the platform's own tray outside X11 and Wayland
  none,
};

// The trays a desktop offers, followed as they come and go: a panel may start after the
// app, restart, or be replaced by another.
class TrayHosts : public QObject {
  Q_OBJECT

 public:
  virtual TrayKind best() const = 0;
  // A new item in a tray of `kind`, which is not `none`.
  virtual std::unique_ptr<TrayBackend> makeBackend(TrayKind kind) = 0;

 signals:
  // `best` may have changed.
  void changed();
};

// The session bus's StatusNotifierWatcher (followed by its name) and, under X11, the
// screen's XEmbed tray (followed by its manager selection); elsewhere the platform's tray.
std::unique_ptr<TrayHosts> makeDesktopTrayHosts(QDBusConnection bus);
// A StatusNotifierItem on `bus`, registered with the watcher now and whenever it restarts.
std::unique_ptr<TrayBackend> makeStatusNotifierBackend(QDBusConnection bus);
// The plain Qt tray icon.
std::unique_ptr<TrayBackend> makeSystemTrayBackend();

// The tray item: a passive view of the library, on the best tray the desktop offers. Its
// title is "◷ " + the menu label and its icon the figure of the pool the user's label choice
// follows (the first pool unless told otherwise), both recomputed on every publication and
// menu-clock tick and handed to the backend only when they change. While the library cannot
// be read the icon and tooltip say so and the item asks for attention. While no notification
// server answers, the tooltip names the pools that are low or empty.
//
// Its menu: "Open pool manager", "Label shows" (the first pool, the lowest share, or a pool by
// name, one checked), "Sync folder…", "Start at login" (checked as the app says), "About Quorvel"
// and "Quit Quorvel". The item only reports what is chosen; the app sets, then tells it.
//
// When a better tray appears the item moves there; when its tray vanishes it waits
// `vanishGrace` for it (a panel that restarts) before it reports that it is not shown. There
// is never more than one item.
class TrayItem : public QObject {
  Q_OBJECT

 public:
  TrayItem(Library& library, std::unique_ptr<TrayHosts> hosts, QObject* parent = nullptr);
  // Always on the one tray `backend` puts it in.
  TrayItem(Library& library, std::unique_ptr<TrayBackend> backend, QObject* parent = nullptr);
  ~TrayItem() override;

  const QString& title() const { return title_; }
  const QString& toolTip() const { return toolTip_; }
  const TrayFigure& figure() const { return figure_; }
  bool attention() const { return attention_; }
  // In a tray now (or in the grace after its tray vanished).
  bool shown() const { return kind_ != TrayKind::none; }
  TrayKind kind() const { return kind_; }
  QMenu* menu() const { return menu_.get(); }

  void setVanishGrace(std::chrono::milliseconds grace);

  // The user's settings: which pool the label follows, and each pool's alerts for the
  // tooltip.
  void setSettings(const Settings& settings);
  void setStartsAtLogin(bool starts);
  // Whether a notification server takes the alerts; when not, the tooltip carries them.
  void setAlertsHeard(bool heard);

 signals:
  void activated(QRect anchor);
  void shownChanged(bool shown);
  // The item's menu.
  void openManagerRequested();
  void quitRequested();
  void labelChosen(const quorvel::LabelChoice& choice);
  void startAtLoginRequested(bool start);
  void syncFolderRequested();
  void aboutRequested();

 private:
  void buildMenu();
  void fillLabelMenu();
  void checkLabelChoice();
  void follow();
  void place(TrayKind kind);
  void refresh();

  Library& library_;
  std::unique_ptr<TrayHosts> hosts_;
  std::unique_ptr<TrayBackend> backend_;
  std::unique_ptr<QMenu> menu_;
  TrayKind kind_ = TrayKind::none;
  QTimer vanished_;
  QString title_;
  QString toolTip_;
  TrayFigure figure_;
  bool attention_ = false;
  bool drawn_ = false;

  Settings settings_;
  bool alertsHeard_ = true;
  QMenu* labelMenu_ = nullptr;  // in menu_
  QActionGroup* labelChoices_ = nullptr;
  QAction* labelFirst_ = nullptr;
  QAction* labelLowest_ = nullptr;
  QAction* startAtLogin_ = nullptr;
  // The pools the label menu lists, by id and name, in book order.
  std::vector<std::pair<Uuid, std::string>> labelPools_;
};

}  // namespace quorvel
