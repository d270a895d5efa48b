// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quorvel/core/Alerts.h"
#include "quorvel/core/PoolBook.h"
#include "quorvel/core/Settings.h"
#include "quorvel/store/Clock.h"

namespace quorvel {

// A single-shot wake-up; tests fire it by hand.
class AlertTimer {
 public:
  virtual ~AlertTimer() = default;
  // Calls `fire` once after `delay`, replacing any wake-up still pending.
  virtual void start(Seconds delay, std::function<void()> fire) = 0;
  virtual void stop() = 0;
};

// One precise single-shot Qt timer. A delay beyond what a Qt timer holds (24 days) fires
// early; the alerts then look, find nothing and set the timer again.
std::unique_ptr<AlertTimer> makeQtAlertTimer();

class NotificationClient;

// The desktop notifications of the running app: a pool runs low, empties, or gets units back.
//
// It looks at the book whenever it is told the book changed, and at the next instant the
// model gives (a return due to a low or empty pool, a use dated ahead), from one single-shot
// timer; never by polling. The first look only notes the state found. Each pool has at most
// one notification, replaced in place, and kept true: closed when the pool is deleted or
// lifted above its threshold without units coming back, replaced when it is renamed. When
// one look finds more than a few pools crossing, they share one summary notification,
// replaced in place by the next such. Where no notification server answers, alerts wait and
// go out when one appears, if they still hold.
//
// Not for the review sample: the app makes none in that mode.
class DesktopAlerts : public QObject {
  Q_OBJECT

 public:
  // `book` gives the book as published now, or nothing while the library cannot be read (a
  // book that says nothing about which pools exist: notifications and mutes stay as they
  // are). It is asked only during the calls below and when the timer fires. `record` is the
  // file that keeps the ids of the notifications shown, for the next run to close; none
  // when empty.
  DesktopAlerts(std::function<const PoolBook*()> book, std::shared_ptr<const Clock> clock,
                std::unique_ptr<AlertTimer> timer, QDBusConnection bus, QString record = {},
                QObject* parent = nullptr);
  ~DesktopAlerts() override;

  // The book was published, or became readable or unreadable: looks at it now.
  void bookChanged();
  // The user's settings, read or changed; a change announces nothing.
  void setSettings(const Settings& settings);
  // Looks again if a wake-up is overdue, as after the machine slept (a timer does not count
  // the time asleep). Cheap: the app may call it from the menu clock it runs anyway.
  void catchUp();

  // Closes every notification shown, waiting a moment for the server to take it: the app is
  // quitting, and nothing should stay on the screen whose actions nobody would answer.
  void closeAll();

  const AlertWatch& watch() const { return watch_; }
  // A notification server takes the alerts; false while none answers (and until the bus has
  // said whether one runs), when the app shows their state elsewhere.
  bool heard() const;

 signals:
  // The user asked, from a notification, to see this pool in the pool manager.
  void openPoolRequested(const Uuid& poolID);
  // The user asked, from a summary notification, to see the pool manager.
  void openManagerRequested();
  // The user muted this pool until its reset from a notification.
  void poolMuted(const Uuid& poolID);
  void heardChanged(bool heard);

 private:
  // What a notification last said of a pool: the alert, the level it announced, the name.
  struct Sent {
    Alert alert;
    AlertLevel level = AlertLevel::ok;
    std::string name;
  };

  void look();
  void send(const Alert& alert, const PoolBook& book, Instant now);
  void sendSummary(const PoolBook& book);
  // Closes or replaces what the notifications say that is no longer so.
  void tidy(const PoolBook& book, Instant now);
  void arm();
  void onAction(const QString& key, const QString& action);
  void onServerAppeared();

  std::function<const PoolBook*()> book_;
  std::shared_ptr<const Clock> clock_;
  std::unique_ptr<AlertTimer> timer_;
  std::unique_ptr<NotificationClient> client_;
  AlertWatch watch_;
  Settings settings_;
  bool looked_ = false;
  // The last alert sent for each pool; and those of them that no server took.
  std::map<Uuid, Sent> sent_;
  std::map<Uuid, Sent> undelivered_;
  // The pools the summary notification speaks of, in the order it names them.
  std::vector<Sent> summary_;
  bool summaryUndelivered_ = false;
};

}  // namespace quorvel
