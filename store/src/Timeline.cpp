// SPDX-License-Identifier: GPL-3.0-or-later
#include "quorvel/store/Timeline.h"

#include <QObject>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <utility>

namespace quorvel {

Instant timelineInstant(Instant now, Seconds period) {
  const double step = period.count();
  const double at = now.reference();
  if (!(step > 0.0) || !std::isfinite(at)) return now;
  double multiple = std::floor(at / step) * step;
  // The division rounds: a quotient just below a whole number can come out whole.
  if (multiple > at) {
    multiple -= step;
  } else if (multiple + step <= at) {
    multiple += step;
  }
  return Instant::fromReference(multiple);
}

Instant tickInstant(Instant at, Instant shown, Seconds period) {
  return shown > at && shown - at < period ? shown : at;
}

namespace {

// A wake this much before the multiple still counts as on time: the event loop's timers
// round to milliseconds, and the clock they run on is not the one the store reads.
constexpr Seconds kEarlyWake{0.05};

class QtTimeline final : public Timeline {
 public:
  QtTimeline(std::shared_ptr<const Clock> clock, Seconds period)
      : clock_(std::move(clock)), period_(period) {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { onTimeout(); });
  }

  void start(std::function<void(Instant)> tick) override {
    if (!tick) return stop();
    tick_ = std::move(tick);
    arm(std::nullopt);
  }

  void stop() override {
    timer_.stop();
    tick_ = nullptr;
  }

  bool running() const override { return static_cast<bool>(tick_); }

 private:
  // Arms the timer for the first multiple after both the present and `ticked`.
  void arm(std::optional<Instant> ticked) {
    const Instant now = clock_->now();
    const Instant from = ticked ? std::max(now, *ticked) : now;
    due_ = timelineInstant(from, period_) + period_;
    const double wait = std::ceil((due_ - now).count() * 1000.0);
    timer_.start(std::chrono::milliseconds(static_cast<std::int64_t>(std::max(wait, 0.0))));
  }

  void onTimeout() {
    const Instant now = clock_->now();
    // Set back while waiting: wait for the multiple after the new present instead.
    if (now < due_ - kEarlyWake) {
      arm(std::nullopt);
      return;
    }
    const Instant at = std::max(due_, timelineInstant(now, period_));
    arm(at);
    // The tick may stop or restart this timeline: call a copy.
    const auto tick = tick_;
    if (tick) tick(at);
  }

  std::shared_ptr<const Clock> clock_;
  Seconds period_;
  std::function<void(Instant)> tick_;
  Instant due_;
  QTimer timer_;
};

}  // namespace

std::unique_ptr<Timeline> makeQtTimeline(std::shared_ptr<const Clock> clock, Seconds period) {
  return std::make_unique<QtTimeline>(std::move(clock), period);
}

}  // namespace quorvel
