// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLabel>
#include <QWidget>

#include <cstdint>

#include "quorvel/core/Pool.h"

namespace quorvel::board {

// The 48-segment gauge of what is available.
class Gauge : public QWidget {
 public:
  explicit Gauge(QWidget* parent = nullptr);
  void setShare(std::int64_t remaining, std::int64_t capacity);
  QSize sizeHint() const override { return {0, 9}; }
  QSize minimumSizeHint() const override { return {0, 9}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::int64_t remaining_ = 0;
  std::int64_t capacity_ = 1;
};

// What the current pool has available now: units out of the capacity, the countdown to the
// next return with its date, the gauge, and under it the units used in the window beside
// where the pool's pace leads.
class Overview : public QWidget {
  Q_OBJECT

 public:
  explicit Overview(QWidget* parent = nullptr);
  // Shows `pool`'s `balance` at the display instant `at`.
  void display(const Pool& pool, const Balance& balance, Instant at);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QLabel* remaining_;
  QLabel* capacity_;
  QLabel* nextHeading_;
  QLabel* countdown_;
  QLabel* nextDate_;
  Gauge* gauge_;
  QLabel* used_;
  QLabel* pace_;
};

}  // namespace quorvel::board
