// SPDX-License-Identifier: GPL-3.0-or-later
#include <QTimer>

#include "quorvel/store/Library.h"

namespace quorvel {

namespace {

class QtMenuTimer final : public MenuTimer {
 public:
  void start(std::chrono::milliseconds period, std::function<void()> tick) override {
    timer_.disconnect();
    QObject::connect(&timer_, &QTimer::timeout, &timer_, std::move(tick));
    timer_.start(period);
  }

 private:
  // Lives and dies with the store that owns this timer.
  QTimer timer_;
};

}  // namespace

std::unique_ptr<MenuTimer> makeQtMenuTimer() {
  return std::make_unique<QtMenuTimer>();
}

}  // namespace quorvel
