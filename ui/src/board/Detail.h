// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QScrollArea>

#include <vector>

#include "quorvel/core/Pool.h"

class QLabel;

namespace quorvel::look {
class ProminentButton;
}  // namespace quorvel::look

namespace quorvel::board {

class ElidedLabel;
class Overview;
class PlainButton;
class ReleaseSchedule;
class SampleExplanation;
class TabBar;
class UsageHistory;
class UsageSection;

// What the detail column is drawn from at each redraw.
struct DetailInput {
  const Pool& pool;        // the current pool (the sample for an empty book)
  const Balance& balance;  // of `pool` at `at`
  Instant at;              // the display instant
  bool hasPools;           // editing, logging, deleting and removing are offered
  bool showingSample;      // the header says so and the explanation shows
  bool poolChanged;        // false for a tick of the timeline
};

// The detail column of the pool manager: the current pool's header, name and rule, the
// overview, the tab bar with its sections, the sample explanation and "Delete pool…", on the
// paper, scrolling when taller than the window. Moving the focus into it shows the focused
// control; in a list only the current row, which the list itself reveals.
class Detail : public QScrollArea {
  Q_OBJECT

 public:
  explicit Detail(QWidget* parent = nullptr);
  void display(const DetailInput& input);

  TabBar* tabs() const { return tabs_; }
  // Whether "Alerts…" is offered for a pool of the book: only once the app gives the board a
  // way to its settings.
  void setAlertsOffered(bool offered);
  // The controls Tab visits, in order.
  std::vector<QWidget*> focusChain() const;

 signals:
  void editRequested();
  void alertsRequested();
  void exportRequested();
  void actionRequested();
  void unitsLeftRequested();
  void deleteRequested();
  void removeUseRequested(const Uuid& useID);
  // The current tab changed: the board redraws.
  void tabChanged();

 protected:
  bool focusNextPrevChild(bool next) override;

 private:
  QLabel* header_ = nullptr;
  PlainButton* export_ = nullptr;
  PlainButton* alerts_ = nullptr;
  PlainButton* edit_ = nullptr;
  QLabel* name_ = nullptr;
  QLabel* ruleSymbol_ = nullptr;
  QLabel* ruleTitle_ = nullptr;
  ElidedLabel* zone_ = nullptr;
  Overview* overview_ = nullptr;
  TabBar* tabs_ = nullptr;
  PlainButton* unitsLeft_ = nullptr;
  look::ProminentButton* action_ = nullptr;
  ReleaseSchedule* schedule_ = nullptr;
  UsageHistory* history_ = nullptr;
  UsageSection* usage_ = nullptr;
  SampleExplanation* explanation_ = nullptr;
  PlainButton* delete_ = nullptr;
  bool ruleRolling_ = false;
  bool ruleShown_ = false;
  bool alertsOffered_ = false;
  bool offerAlerts_ = false;  // the current pool is the book's, not the sample
};

}  // namespace quorvel::board
