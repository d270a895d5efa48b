// SPDX-License-Identifier: GPL-3.0-or-later
#include "quorvel/ui/DesktopAlerts.h"

#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "notify/NotificationClient.h"

namespace quorvel {

namespace {

class QtAlertTimer final : public AlertTimer {
 public:
  QtAlertTimer() {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
  }

  void start(Seconds delay, std::function<void()> fire) override {
    // Rounded up, so that the wake-up never comes before the instant it is for.
    constexpr double kLongest = 24.0 * 24 * 3600 * 1000;
    const double ms = std::clamp(std::ceil(delay.count() * 1000.0), 0.0, kLongest);
    timer_.disconnect();
    QObject::connect(&timer_, &QTimer::timeout, &timer_, std::move(fire));
    timer_.start(std::chrono::milliseconds(static_cast<std::int64_t>(ms)));
  }

  void stop() override { timer_.stop(); }

 private:
  QTimer timer_;
};

QString keyOf(const Uuid& poolID) {
  return QString::fromStdString(poolID.text());
}

Notification notificationOf(const Alert& alert, const Pool& pool, Instant now) {
  const AlertText text = alertText(alert, pool, now);
  Notification notification{.summary = QString::fromStdString(text.summary),
                            .body = QString::fromStdString(text.body),
                            .actions = {QStringLiteral("default"), QStringLiteral("Open")},
                            .urgency = 1,
                            .category = {}};
  switch (alert.kind) {
    case AlertKind::low:
      notification.category = QStringLiteral("x-quorvel.low");
      break;
    case AlertKind::empty:
      notification.category = QStringLiteral("x-quorvel.empty");
      break;
    case AlertKind::back:
      notification.category = QStringLiteral("x-quorvel.back");
      notification.urgency = 0;
      return notification;
  }
  notification.actions << QStringLiteral("mute") << QStringLiteral("Mute until reset");
  return notification;
}

}  // namespace

std::unique_ptr<AlertTimer> makeQtAlertTimer() {
  return std::make_unique<QtAlertTimer>();
}

DesktopAlerts::DesktopAlerts(std::function<const PoolBook&()> book,
                             std::shared_ptr<const Clock> clock, std::unique_ptr<AlertTimer> timer,
                             QDBusConnection bus, QObject* parent)
    : QObject(parent),
      book_(std::move(book)),
      clock_(std::move(clock)),
      timer_(std::move(timer)),
      client_(std::make_unique<NotificationClient>(std::move(bus))) {
  connect(client_.get(), &NotificationClient::actionInvoked, this, &DesktopAlerts::onAction);
  connect(client_.get(), &NotificationClient::serverAppeared, this,
          &DesktopAlerts::onServerAppeared);
  connect(client_.get(), &NotificationClient::answeringChanged, this, &DesktopAlerts::heardChanged);
  connect(client_.get(), &NotificationClient::delivered, this, [this](const QString& key) {
    if (const auto id = Uuid::parse(key.toStdString())) undelivered_.erase(*id);
  });
  connect(client_.get(), &NotificationClient::undelivered, this, [this](const QString& key) {
    const auto id = Uuid::parse(key.toStdString());
    if (!id) return;
    if (const auto sent = sent_.find(*id); sent != sent_.end()) undelivered_[*id] = sent->second;
  });
}

DesktopAlerts::~DesktopAlerts() = default;

bool DesktopAlerts::heard() const {
  return client_->answering();
}

void DesktopAlerts::bookChanged() {
  look();
}

void DesktopAlerts::setSettings(const Settings& settings) {
  settings_ = settings;
  if (!looked_) return;
  watch_.resettle(book_(), settings_, clock_->now());
  arm();
}

void DesktopAlerts::catchUp() {
  const std::optional<Instant> wake = watch_.wake();
  if (wake && clock_->now() >= *wake) look();
}

void DesktopAlerts::look() {
  const Instant now = clock_->now();
  const PoolBook& book = book_();
  const std::vector<Alert> alerts = watch_.observe(book, settings_, now);
  looked_ = true;
  // A deleted pool takes its notification with it.
  for (auto it = sent_.begin(); it != sent_.end();) {
    if (book.find(it->first) != nullptr) {
      ++it;
      continue;
    }
    client_->close(keyOf(it->first));
    undelivered_.erase(it->first);
    it = sent_.erase(it);
  }
  for (const Alert& alert : alerts) send(alert, book, now);
  arm();
}

void DesktopAlerts::send(const Alert& alert, const PoolBook& book, Instant now) {
  const Pool* pool = book.find(alert.pool);
  if (pool == nullptr) return;
  sent_[alert.pool] = {alert, watch_.level(alert.pool).value_or(AlertLevel::ok)};
  client_->show(keyOf(alert.pool), notificationOf(alert, *pool, now));
}

void DesktopAlerts::arm() {
  const std::optional<Instant> wake = watch_.wake();
  if (!wake) {
    timer_->stop();
    return;
  }
  timer_->start(std::max(*wake - clock_->now(), Seconds{0.0}), [this] { look(); });
}

void DesktopAlerts::onAction(const QString& key, const QString& action) {
  const auto id = Uuid::parse(key.toStdString());
  if (!id) return;
  if (action == QStringLiteral("default")) {
    emit openPoolRequested(*id);
  } else if (action == QStringLiteral("mute")) {
    watch_.mute(book_(), *id, clock_->now());
    emit poolMuted(*id);
  }
}

void DesktopAlerts::onServerAppeared() {
  // What is still so goes out now, with its figures as they are now.
  const Instant now = clock_->now();
  const PoolBook& book = book_();
  auto waiting = std::move(undelivered_);
  undelivered_.clear();
  for (const auto& [id, sent] : waiting) {
    if (watch_.level(id) == sent.second && settings_.of(id).alerts && !watch_.muted(id, now))
      send(sent.first, book, now);
  }
}

}  // namespace quorvel
