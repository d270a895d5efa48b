// SPDX-License-Identifier: GPL-3.0-or-later
#include "quorvel/ui/DesktopAlerts.h"

#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

#include "notify/NotificationClient.h"

namespace quorvel {

namespace {

// Adapts a single-shot QTimer to the AlertTimer interface. Each start replaces both the deadline
// and the callback of the one before.
class QtAlertTimer final : public AlertTimer {
 public:
  QtAlertTimer() {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
  }

  void start(Seconds delay, std::function<void()> fire) override {
    // Rounded up, so that the wake-up never comes before the instant it is for.
    constexpr double kLongest = 24.0 * 24 * 3600 * 1000;
    // Whole milliseconds, clamped to 0 through 24 days, so a past instant fires at once. Example:
    // 1.0004 s becomes 1001 ms.
    const double ms = std::clamp(std::ceil(delay.count() * 1000.0), 0.0, kLongest);
    // Drops the earlier connection so an old callback never fires at the new deadline.
    timer_.disconnect();
    // The timer is the context object, so the connection ends when the timer is destroyed.
    QObject::connect(&timer_, &QTimer::timeout, &timer_, std::move(fire));
    timer_.start(std::chrono::milliseconds(static_cast<std::int64_t>(ms)));
  }

  void stop() override { timer_.stop(); }

 private:
  QTimer timer_;
};

// More alerts than this from one look share one notification.
constexpr std::size_t kFew = 3;

// Key of the combined notification. Pool notifications are keyed by the pool's UUID text, which
// keeps the two kinds apart.
const QString kSummaryKey = QStringLiteral("summary");

QString keyOf(const Uuid& poolID) {
  return QString::fromStdString(poolID.text());
}

// Low and empty alerts offer Open and "Mute until reset" at normal urgency (1). A back alert
// offers only Open and returns early with low urgency (0).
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

// book_ is called on each use rather than read once, so every look sees the current book, or
// nullptr when it could not be read.
DesktopAlerts::DesktopAlerts(std::function<const PoolBook*()> book,
                             std::shared_ptr<const Clock> clock, std::unique_ptr<AlertTimer> timer,
                             QDBusConnection bus, QString record, QObject* parent)
    : QObject(parent),
      book_(std::move(book)),
      clock_(std::move(clock)),
      timer_(std::move(timer)),
      client_(std::make_unique<NotificationClient>(std::move(bus), std::move(record))) {
  connect(client_.get(), &NotificationClient::actionInvoked, this, &DesktopAlerts::onAction);
  connect(client_.get(), &NotificationClient::serverAppeared, this,
          &DesktopAlerts::onServerAppeared);
  connect(client_.get(), &NotificationClient::answeringChanged, this, &DesktopAlerts::heardChanged);
  // A delivered key no longer waits for a server to come back; the summary clears its own flag.
  connect(client_.get(), &NotificationClient::delivered, this, [this](const QString& key) {
    if (key == kSummaryKey) summaryUndelivered_ = false;
    if (const auto id = Uuid::parse(key.toStdString())) undelivered_.erase(*id);
  });
  // A refused pool notification is kept as it was last sent, for onServerAppeared to send again.
  // The summary is marked only while it still has members.
  connect(client_.get(), &NotificationClient::undelivered, this, [this](const QString& key) {
    if (key == kSummaryKey) summaryUndelivered_ = !summary_.empty();
    const auto id = Uuid::parse(key.toStdString());
    if (!id) return;
    if (const auto sent = sent_.find(*id); sent != sent_.end()) undelivered_[*id] = sent->second;
  });
}

DesktopAlerts::~DesktopAlerts() = default;

// Closes everything and forgets all that was sent or refused, so a later server gets nothing
// again.
void DesktopAlerts::closeAll() {
  client_->closeAll();
  sent_.clear();
  undelivered_.clear();
  summary_.clear();
  summaryUndelivered_ = false;
}

bool DesktopAlerts::heard() const {
  return client_->answering();
}

void DesktopAlerts::bookChanged() {
  look();
}

// Before the first look the settings are only stored, and that look applies them. After it, the
// watch is resettled, what is shown is brought into line, and the timer is re-armed.
void DesktopAlerts::setSettings(const Settings& settings) {
  settings_ = settings;
  const PoolBook* book = book_();
  if (!looked_ || book == nullptr) return;
  const Instant now = clock_->now();
  watch_.resettle(*book, settings_, now);
  tidy(*book, now);
  arm();
}

void DesktopAlerts::catchUp() {
  const std::optional<Instant> wake = watch_.wake();
  // Looks only when the watch's wake-up instant has already passed; otherwise it does nothing.
  if (wake && clock_->now() >= *wake) look();
}

void DesktopAlerts::look() {
  const PoolBook* known = book_();
  // An unreadable file says nothing of which pools exist: everything waits for a good read.
  if (known == nullptr) return;
  const PoolBook& book = *known;
  const Instant now = clock_->now();
  // observe yields the alerts newly due at now. looked_ records that the watch has seen a readable
  // book at least once.
  const std::vector<Alert> alerts = watch_.observe(book, settings_, now);
  looked_ = true;
  // Four or more alerts share one summary. Each pool's own notification is closed and its pending
  // resend dropped, and the pool joins the summary with its current level. A pool missing from the
  // book is left out.
  if (alerts.size() > kFew) {
    // One notification for them all; theirs of their own would now say less than it.
    for (const Alert& alert : alerts) {
      // Drops any older summary entry for the same pool, so each pool appears in the summary once.
      std::erase_if(summary_, [&](const Sent& s) { return s.alert.pool == alert.pool; });
      if (sent_.erase(alert.pool) > 0) client_->close(keyOf(alert.pool));
      undelivered_.erase(alert.pool);
      const Pool* pool = book.find(alert.pool);
      if (pool == nullptr) continue;
      summary_.push_back({alert, watch_.level(alert.pool).value_or(AlertLevel::ok), pool->name});
    }
    sendSummary(book);
  } else {
    for (const Alert& alert : alerts) {
      // Said now on its own: the summary no longer speaks for it.
      std::erase_if(summary_, [&](const Sent& s) { return s.alert.pool == alert.pool; });
      send(alert, book, now);
    }
  }
  // tidy removes or rewrites what this observation made stale, and arm schedules the next look.
  tidy(book, now);
  arm();
}

// A pool gone from the book sends nothing. The record is stored with its level before showing, so
// tidy and later resends compare against what was actually sent.
void DesktopAlerts::send(const Alert& alert, const PoolBook& book, Instant now) {
  const Pool* pool = book.find(alert.pool);
  if (pool == nullptr) return;
  sent_[alert.pool] = {alert, watch_.level(alert.pool).value_or(AlertLevel::ok), pool->name};
  client_->show(keyOf(alert.pool), notificationOf(alert, *pool, now));
}

// An empty summary closes the combined notification. Otherwise it uses low urgency and the back
// category only when every member is a back alert; one fall makes it a low alert.
void DesktopAlerts::sendSummary(const PoolBook& book) {
  if (summary_.empty()) {
    summaryUndelivered_ = false;
    client_->close(kSummaryKey);
    return;
  }
  std::vector<Alert> alerts;
  bool allBack = true;
  for (const Sent& member : summary_) {
    alerts.push_back(member.alert);
    allBack = allBack && member.alert.kind == AlertKind::back;
  }
  const AlertText text = summaryText(alerts, book);
  client_->show(kSummaryKey, {.summary = QString::fromStdString(text.summary),
                              .body = QString::fromStdString(text.body),
                              .actions = {QStringLiteral("default"), QStringLiteral("Open")},
                              .urgency = static_cast<unsigned char>(allBack ? 0 : 1),
                              .category = allBack ? QStringLiteral("x-quorvel.back")
                                                  : QStringLiteral("x-quorvel.low")});
}

// The sent map is checked first, then the summary. erase hands back the next iterator, so the loop
// keeps a valid position.
void DesktopAlerts::tidy(const PoolBook& book, Instant now) {
  for (auto it = sent_.begin(); it != sent_.end();) {
    const Uuid id = it->first;
    Sent& sent = it->second;
    const Pool* pool = book.find(id);
    const AlertLevel level = watch_.level(id).value_or(AlertLevel::ok);
    const bool fall = sent.alert.kind != AlertKind::back;
    // A deleted pool takes its notification with it; so does a fall undone by a use removed
    // or a lower threshold, since no units came back to announce.
    if (pool == nullptr || (fall && level == AlertLevel::ok)) {
      client_->close(keyOf(id));
      undelivered_.erase(id);
      it = sent_.erase(it);
      continue;
    }
    ++it;
    // An empty alert whose pool has refilled only to low is rewritten as a low alert and sent
    // again. Otherwise a notification is sent again only when its pool was renamed.
    if (fall && sent.alert.kind == AlertKind::empty && level == AlertLevel::low) {
      sent.alert = {.kind = AlertKind::low, .pool = id, .returned = 0};
    } else if (sent.name == pool->name) {
      continue;
    }
    // Still about this pool: said again as it now stands, in place.
    send(sent.alert, book, now);
  }

  bool changed = false;
  for (auto it = summary_.begin(); it != summary_.end();) {
    const Pool* pool = book.find(it->alert.pool);
    // A member leaves when its pool is gone or its level differs from the one it joined with;
    // renames are copied in. Either change resends the summary, which closes it when no member
    // remains.
    if (pool == nullptr || watch_.level(it->alert.pool) != it->level) {
      it = summary_.erase(it);
      changed = true;
      continue;
    }
    if (it->name != pool->name) {
      it->name = pool->name;
      changed = true;
    }
    ++it;
  }
  if (changed) sendSummary(book);
}

void DesktopAlerts::arm() {
  const std::optional<Instant> wake = watch_.wake();
  // With no wake-up due the timer stops. Otherwise it fires at the wake instant, or at once if
  // that has passed, and looks again.
  if (!wake) {
    timer_->stop();
    return;
  }
  timer_->start(std::max(*wake - clock_->now(), Seconds{0.0}), [this] { look(); });
}

// The summary only opens the manager. A pool key opens that pool or mutes it; muting needs a
// readable book and is ignored without one.
void DesktopAlerts::onAction(const QString& key, const QString& action) {
  if (key == kSummaryKey) {
    if (action == QStringLiteral("default")) emit openManagerRequested();
    return;
  }
  const auto id = Uuid::parse(key.toStdString());
  if (!id) return;
  if (action == QStringLiteral("default")) {
    emit openPoolRequested(*id);
  } else if (action == QStringLiteral("mute")) {
    const PoolBook* book = book_();
    if (book == nullptr) return;
    watch_.mute(*book, *id, clock_->now());
    emit poolMuted(*id);
  }
}

void DesktopAlerts::onServerAppeared() {
  const PoolBook* book = book_();
  if (book == nullptr) return;
  // What is still so goes out now, with its figures as they are now.
  const Instant now = clock_->now();
  // The waiting set is taken whole, so anything refused while resending starts a fresh one.
  auto waiting = std::move(undelivered_);
  // A moved-from map is valid but unspecified, so it is emptied before the sends below can add to
  // it.
  undelivered_.clear();
  for (const auto& [id, sent] : waiting) {
    // Sent again only if the pool's level is unchanged, its alerts are still on and it is not
    // muted; the rest are dropped.
    if (watch_.level(id) == sent.level && settings_.of(id).alerts && !watch_.muted(id, now))
      send(sent.alert, *book, now);
  }
  // The summary goes out once if it had been refused, and the flag is cleared in the same step.
  if (std::exchange(summaryUndelivered_, false)) sendSummary(*book);
}

}  // namespace quorvel
