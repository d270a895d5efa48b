// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QToolButton>
#include <QWidget>

#include <optional>
#include <vector>

#include "board/TabBar.h"
#include "quorvel/core/Pool.h"
#include "quorvel/core/Usage.h"

namespace quorvel::board {

class UsageBars;

// The vertical scale of the chart: gridlines every `step` units from 0 to `top`, both whole,
// the step 1, 2 or 5 × 10ⁿ, at most five steps, with a tenth of headroom above the tallest
// bar. A day pool's capacity joins the scale (`capacityLine`) when the bars would still fill
// 40 % of it, or when there are no bars; above that it is only named.
//   tallest 5 → 0, 2, 4, 6;  tallest 7 → 0, 2, 4, 6, 8;  nothing used → 0, 1;
//   tallest 750, capacity 100000 → 0 … 1000 by 200, "Capacity 100000 above";
//   tallest 30, capacity 40 → 0 … 50 by 10, with the line at 40.
struct UsageScale {
  std::int64_t top = 1;
  std::int64_t step = 1;
  bool capacityLine = false;

  friend bool operator==(const UsageScale&, const UsageScale&) = default;
};
UsageScale usageScale(std::int64_t tallest, std::optional<std::int64_t> capacity);

// One of the two buttons that switch the chart's view: a radio button to assistive
// technologies, whose action switches the view as a click does.
class ViewSwitch : public QToolButton {
  Q_OBJECT

 public:
  using QToolButton::QToolButton;
};

// Units used per day over the last 30 days of the pool's zone, with the pool's capacity as a
// line for a day pool and the current day marked; for a month or anniversary pool a second
// view of the last 12 reset windows, switched by two small buttons. The bars take the
// keyboard: the arrow keys move between them and each is announced with its date and value.
class UsageChart : public QWidget {
  Q_OBJECT

 public:
  enum class View { days, windows };

  static constexpr int kDays = 30;
  static constexpr int kWindows = 12;

  explicit UsageChart(QWidget* parent = nullptr);

  // Shows the usage of `pool` at `now`: the board calls it whenever it redraws.
  void display(const Pool& pool, Instant now);

  View view() const { return view_; }
  void setView(View view);
  // Whether the pool has windows to show beside its days.
  bool hasWindows() const;

  // What is drawn, oldest first.
  const std::vector<UsageBucket>& buckets() const { return buckets_; }
  // The bar the keyboard is on.
  int current() const;
  // The one-line summary: "30 days: 412 units, most on Dec 3 (58)".
  QString summary() const;
  // "Dec 3: 58 units", as a bar is announced.
  QString barText(int index) const;

  UsageBars* bars() const { return bars_; }
  QToolButton* daysButton() const { return daysButton_; }
  QToolButton* windowsButton() const { return windowsButton_; }

 private:
  // `keep`: the bar the keyboard stays on, when it still exists; else the newest.
  void refresh(int keep = -1);

  UsageBars* bars_;
  QToolButton* daysButton_;
  QToolButton* windowsButton_;
  View view_ = View::days;
  Pool calendar_;  // the pool's settings, without its entries
  Instant now_;
  std::vector<UsageBucket> buckets_;
  std::vector<UsageBucket> days_;
  std::vector<UsageBucket> windows_;
};

// The drawing of the bars; focusable.
class UsageBars : public QWidget {
  Q_OBJECT

 public:
  explicit UsageBars(UsageChart* chart);

  int current() const { return current_; }
  void setCurrent(int index);
  // Shows the chart's buckets, the keyboard on bar `keep` when there is one, else the newest.
  void reset(std::optional<std::int64_t> capacity, QString name, int keep);
  UsageScale scale() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  QRectF plotArea() const;
  QRectF barRect(int index, double top, double ratio) const;
  void announce();

  UsageChart* chart_;
  int current_ = -1;
  std::optional<std::int64_t> capacity_;
  QString name_;
};

// The chart under the "Usage" tab.
class UsageSection : public Section {
  Q_OBJECT

 public:
  explicit UsageSection(QWidget* parent = nullptr);
  // Drawn at every redraw, ticks too: the current day moves with the instant.
  void display(const SectionInput& input) override;
  std::vector<QWidget*> focusTargets() const override;
  UsageChart* chart() const { return chart_; }

 private:
  UsageChart* chart_;
};

}  // namespace quorvel::board
