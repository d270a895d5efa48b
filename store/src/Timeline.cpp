#include "quorvel/store/Timeline.h"

#include <QTimer>

#include <cmath>

namespace quorvel {

Instant timelineInstant(Instant now, Seconds period) {
  return Instant::fromReference(std::floor(now.reference() / period.count()) * period.count());
}

namespace {

class QtTimeline final : public Timeline {
 public:
  QtTimeline(std::shared_ptr<const Clock> clock, Seconds period)
      : clock_(std::move(clock)), period_(period) {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] {
      const Instant at = next_;
      arm();
      if (tick_) tick_(at);
    });
  }
  void start(std::function<void(Instant)> tick) override {
    tick_ = std::move(tick);
    arm();
  }
  void stop() override { timer_.stop(); }
  bool running() const override { return timer_.isActive(); }

 private:
  void arm() {
    const Instant now = clock_->now();
    next_ = timelineInstant(now, period_) + period_;
    const double wait = std::max((next_ - now).count(), 0.0);
    timer_.start(static_cast<int>(std::ceil(wait * 1000.0)));
  }

  std::shared_ptr<const Clock> clock_;
  Seconds period_;
  Instant next_;
  std::function<void(Instant)> tick_;
  QTimer timer_;
};

}  // namespace

std::unique_ptr<Timeline> makeQtTimeline(std::shared_ptr<const Clock> clock, Seconds period) {
  return std::make_unique<QtTimeline>(std::move(clock), period);
}

}  // namespace quorvel
