// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <cmath>
#include <string>
#include <vector>

#include "StoreFixture.h"
#include "quorvel/store/Timeline.h"
#include "support/FakeTimeline.h"

namespace quorvel::testing {
namespace {

// One parameter row: a present `now`, a period, and the `instant` that timelineInstant must return
// for them, all in seconds from the reference zero; `name` labels the row.
struct AlignCase {
  std::string name;
  double now;     // seconds since 2001
  double period;  // seconds
  double instant;

  // Makes gtest print a failing row by its name rather than as raw bytes.
  friend void PrintTo(const AlignCase& row, std::ostream* out) { *out << row.name; }
};

class TimelineInstantTest : public ::testing::TestWithParam<AlignCase> {};

// The result is the greatest whole multiple of the period at or below now, so a present just short
// of a multiple falls back a whole period: 44.999999 with 15 gives 30, and -0.5 gives -15 because
// the alignment goes toward minus infinity, not toward zero.
TEST_P(TimelineInstantTest, IsTheLatestMultipleAtOrBeforeNow) {
  const auto& c = GetParam();
  EXPECT_EQ(timelineInstant(Instant::fromReference(c.now), Seconds(c.period)),
            Instant::fromReference(c.instant));
}

// One step of the double below 2025-01-01T00:00:15Z.
const double kJustBefore = std::nextafter(757382415.0, 0.0);

// 757382415 is 15 × 50492161, a multiple; the row one double step below it must give the previous
// multiple 757382400, so the alignment cannot round up to the next one. The fractional row gives
// 1.25, which is 5 × 0.25, the last quarter at or below 1.3.
INSTANTIATE_TEST_SUITE_P(
    Timeline, TimelineInstantTest,
    ::testing::Values(AlignCase{"TheReferenceDate", 0.0, 15.0, 0.0},
                      AlignCase{"OnAMultiple", 45.0, 15.0, 45.0},
                      AlignCase{"JustAfterAMultiple", 45.000001, 15.0, 45.0},
                      AlignCase{"JustBeforeAMultiple", 44.999999, 15.0, 30.0},
                      AlignCase{"OneDoubleStepBefore2025", kJustBefore, 15.0, 757382400.0},
                      AlignCase{"On2025", 757382415.0, 15.0, 757382415.0},
                      AlignCase{"BeforeTheReferenceDate", -0.5, 15.0, -15.0},
                      AlignCase{"OnANegativeMultiple", -30.0, 15.0, -30.0},
                      AlignCase{"ThirtySecondPeriod", 757382444.5, 30.0, 757382430.0},
                      AlignCase{"AFractionalPeriod", 1.3, 0.25, 1.25}),
    [](const auto& row) { return row.param.name; });

// A tick never takes back a present a publication drew within the same period.
TEST(TickInstantTest, KeepsALaterPresentWithinAPeriodOnly) {
  // Builds an instant from seconds after the reference zero, as the rows above do.
  const auto at = [](double seconds) { return Instant::fromReference(seconds); };
  const Seconds period(15.0);
  // The present is kept only when it is later than the tick and less than one period past it: 46.2
  // is 1.2 s past 45. The present 30 is earlier than the tick, and 900 is 855 s past the tick,
  // more than a period, so in both cases the tick's own instant wins.
  EXPECT_EQ(tickInstant(at(45.0), at(46.2), period), at(46.2));   // a late tick
  EXPECT_EQ(tickInstant(at(60.0), at(46.2), period), at(60.0));   // the next tick
  EXPECT_EQ(tickInstant(at(45.0), at(30.0), period), at(45.0));   // an ordinary tick
  EXPECT_EQ(tickInstant(at(45.0), at(900.0), period), at(45.0));  // the clock went back
}

// A clock that starts at a given instant and then runs at the speed of real time.
class RunningClock final : public Clock {
 public:
  // The elapsed timer starts with the clock, so now() returns `start` at construction and advances
  // with real time from there.
  explicit RunningClock(Instant start) : start_(start) { elapsed_.start(); }
  Instant now() const override {
    // Converts the elapsed nanoseconds to seconds before adding them to the start.
    return start_ + Seconds(static_cast<double>(elapsed_.nsecsElapsed()) / 1e9);
  }

 private:
  Instant start_;
  QElapsedTimer elapsed_;
};

TEST(QtTimelineTest, TicksOnTheNextFifteenSecondMultipleWithThatInstant) {
  // The clock starts 0.3 s before `due`, so `due` is the first 15-second multiple ahead and the
  // tick should arrive in about 0.3 s of real time.
  const Instant due = kNewYear2025 + Seconds(15.0);
  auto clock = std::make_shared<RunningClock>(due - Seconds(0.3));
  auto timeline = makeQtTimeline(clock, Seconds(15.0));
  EXPECT_FALSE(timeline->running());
  std::vector<Instant> ticks;
  Instant heardAt;
  timeline->start([&](Instant at) {
    ticks.push_back(at);
    // Records the clock's reading when the callback actually ran, separate from the instant the
    // tick carries.
    heardAt = clock->now();
  });
  EXPECT_TRUE(timeline->running());
  ASSERT_TRUE(waitFor([&] { return !ticks.empty(); }));
  // The tick must carry the aligned instant exactly, not the clock's reading when it fired.
  EXPECT_EQ(ticks, std::vector<Instant>{due});
  // A 50 ms tolerance allows a timer that fires slightly ahead of the multiple, while a tick that
  // comes well before it fails.
  EXPECT_GE(heardAt, due - Seconds(0.05));  // never noticeably early
}

TEST(QtTimelineTest, TicksEachMultipleAndNothingOnceStopped) {
  const Seconds period(0.05);
  // The clock starts 0.01 s past a multiple of the 0.05 s period, so the ticks fall 0.04 s apart
  // after the first.
  auto clock = std::make_shared<RunningClock>(kNewYear2025 + Seconds(0.01));
  auto timeline = makeQtTimeline(clock, period);
  std::vector<Instant> ticks;
  timeline->start([&](Instant at) { ticks.push_back(at); });
  ASSERT_TRUE(waitFor([&] { return ticks.size() >= 4; }));
  for (std::size_t i = 0; i < ticks.size(); ++i) {
    // An instant that is unchanged by alignment is itself a multiple of the period.
    EXPECT_EQ(timelineInstant(ticks[i], period), ticks[i]) << i;
    if (i > 0) {
      // Strictly increasing instants mean no tick repeats an instant or goes back.
      EXPECT_GT(ticks[i], ticks[i - 1]) << i;
    }
  }

  timeline->stop();
  EXPECT_FALSE(timeline->running());
  const auto heard = ticks.size();
  // Waits 300 ms, six periods, and expects no further tick once the timeline is stopped.
  EXPECT_FALSE(waitFor([&] { return ticks.size() > heard; }, 300));
}

TEST(QtTimelineTest, ATickMayStopItsOwnTimeline) {
  auto clock = std::make_shared<RunningClock>(kNewYear2025);
  // The tick runs every 0.02 s, so the 200 ms wait below spans ten periods in which a second tick
  // would show.
  auto timeline = makeQtTimeline(clock, Seconds(0.02));
  int ticks = 0;
  timeline->start([&](Instant) {
    ++ticks;
    // Stops the timeline from inside its own callback; the timeline must survive this and fire no
    // more.
    timeline->stop();
  });
  ASSERT_TRUE(waitFor([&] { return ticks > 0; }));
  EXPECT_FALSE(waitFor([&] { return ticks > 1; }, 200));
  EXPECT_FALSE(timeline->running());
}

TEST(FakeTimelineTest, FiresOnlyWhileRunningAndStopsWithItsOwner) {
  FakeTimeline timeline;
  std::vector<Instant> ticks;
  {
    auto line = timeline.make();
    // Before start there is no tick to call, so fire reports false.
    EXPECT_FALSE(timeline.fire(kNewYear2025));
    line->start([&](Instant at) { ticks.push_back(at); });
    EXPECT_TRUE(timeline.running());
    EXPECT_TRUE(timeline.fire(kNewYear2025));
    line->stop();
    // After stop, fire calls nothing, so `ticks` keeps its one entry.
    EXPECT_FALSE(timeline.fire(kNewYear2025 + Seconds(15.0)));
    line->start([&](Instant at) { ticks.push_back(at); });
  }
  // The line is destroyed at the end of the block while running; its destructor stops it.
  EXPECT_FALSE(timeline.running());  // destroyed with the view that owned it
  // Both starts are counted, including the one never fired.
  EXPECT_EQ(timeline.starts(), 2);
  EXPECT_EQ(ticks, std::vector<Instant>{kNewYear2025});
}

}  // namespace
}  // namespace quorvel::testing
