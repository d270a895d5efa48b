// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>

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
// one notification, replaced in place. Where no notification server answers, alerts wait and
// go out when one appears, if they still hold.
//
// Not for the review sample: the app makes none in that mode.
class DesktopAlerts : public QObject {
  Q_OBJECT

 public:
  // `book` gives the book as published now; it is asked only during the calls below and
  // when the timer fires.
  DesktopAlerts(std::function<const PoolBook&()> book, std::shared_ptr<const Clock> clock,
                std::unique_ptr<AlertTimer> timer, QDBusConnection bus, QObject* parent = nullptr);
  ~DesktopAlerts() override;

  // The book was published: looks at it now.
  void bookChanged();
  // The user's settings, read or changed; a change announces nothing.
  void setSettings(const Settings& settings);
  // Looks again if a wake-up is overdue, as after the machine slept (a timer does not count
  // the time asleep). Cheap: the app may call it from the menu clock it runs anyway.
  void catchUp();

  const AlertWatch& watch() const { return watch_; }
  // A notification server takes the alerts; false while none answers (and until the bus has
  // said whether one runs), when the app shows their state elsewhere.
  bool heard() const;

 signals:
  // The user asked, from a notification, to see this pool in the pool manager.
  void openPoolRequested(const Uuid& poolID);
  // The user muted this pool until its reset from a notification.
  void poolMuted(const Uuid& poolID);
  void heardChanged(bool heard);

 private:
  void look();
  void send(const Alert& alert, const PoolBook& book, Instant now);
  void arm();
  void onAction(const QString& key, const QString& action);
  void onServerAppeared();

  std::function<const PoolBook&()> book_;
  std::shared_ptr<const Clock> clock_;
  std::unique_ptr<AlertTimer> timer_;
  std::unique_ptr<NotificationClient> client_;
  AlertWatch watch_;
  Settings settings_;
  bool looked_ = false;
  // The last alert sent for each pool, with the level it announced; and those of them that
  // no server took.
  std::map<Uuid, std::pair<Alert, AlertLevel>> sent_;
  std::map<Uuid, std::pair<Alert, AlertLevel>> undelivered_;
};

}  // namespace quorvel
