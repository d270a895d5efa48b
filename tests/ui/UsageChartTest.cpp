// SPDX-License-Identifier: GPL-3.0-or-later
#include <QAccessible>
#include <QImage>
#include <QPixmap>
#include <QTest>

#include <date/tz.h>

#include <algorithm>
#include <optional>
#include <utility>

#include "UiTest.h"
#include "board/UsageChart.h"
#include "quorvel/ui/Palette.h"

using namespace quorvel;
using quorvel::board::UsageChart;

namespace {

// h defaults to 0, local midnight; the date library's zone rules give the offset, so Dec dates
// here use New York standard time.
Instant wall(const char* zone, int y, unsigned m, unsigned d, int h = 0) {
  const auto local = date::local_days{date::year{y} / m / d} + std::chrono::hours{h};
  const auto sys = date::locate_zone(zone)->to_sys(local);
  return Instant::fromUnix(static_cast<double>(sys.time_since_epoch().count()));
}

// Only the last byte is set, so ids are stable between runs; n is cast to one byte, so values
// above 255 wrap.
Uuid idOf(int n) {
  std::array<std::uint8_t, 16> bytes{};
  bytes[15] = static_cast<std::uint8_t>(n);
  return Uuid(bytes);
}

// Used on Dec 3 (58 units, in two entries), Dec 15 (5) and today, Dec 17 (9).
Pool usedPool(ResetRule rule) {
  const char* zone = "America/New_York";
  // Id 1 for the day pool and 2 for the month pool.
  return Pool{.id = idOf(rule == ResetRule::day ? 1 : 2),
              .name = "Studio",
              .capacity = 40,
              .rule = rule,
              .zoneID = zone,
              .activated = wall(zone, 2026, 1, 1),
              .uses = {{idOf(10), wall(zone, 2026, 12, 3, 9), 50},
                       {idOf(11), wall(zone, 2026, 12, 3, 23), 8},
                       {idOf(12), wall(zone, 2026, 12, 15, 12), 5},
                       {idOf(13), wall(zone, 2026, 12, 17, 8), 9},
                       {idOf(14), wall(zone, 2026, 10, 2, 8), 30}}};
}

// 10:00 on Dec 17 falls after the 8:00 entry, so today's bar holds 9 units; the last 30 days run
// Nov 18 to Dec 17.
const Instant kNow = wall("America/New_York", 2026, 12, 17, 10);

QString accessibleText(QWidget* widget, QAccessible::Text which) {
  // The widget must have an accessible interface; the result is dereferenced unchecked.
  return QAccessible::queryAccessibleInterface(widget)->text(which);
}

// A day pool of `capacity` whose busiest of the last 30 days used `tallest`, today 1.
Pool dayPool(std::int64_t capacity, std::int64_t tallest) {
  // Keeps the day pool's zone and activation but replaces every entry: `tallest` on Dec 10 and 1
  // unit today.
  Pool pool = usedPool(ResetRule::day);
  pool.capacity = capacity;
  pool.uses = {{idOf(20), wall("America/New_York", 2026, 12, 10, 9), tallest},
               {idOf(21), wall("America/New_York", 2026, 12, 17, 8), 1}};
  return pool;
}

}  // namespace

class UsageChartTest : public QObject {
  Q_OBJECT

 private slots:
  // 72 = 58 on Dec 3 (50 + 8) + 5 + 9; the 30 units of Oct 2 fall before Nov 18, outside the
  // window.
  void dayPoolShowsThirtyDaysAndNoSwitch() {
    UsageChart chart;
    chart.display(usedPool(ResetRule::day), kNow);
    QCOMPARE(chart.buckets().size(), std::size_t(30));
    QVERIFY(!chart.hasWindows());
    QVERIFY(chart.daysButton()->isHidden());
    QVERIFY(chart.windowsButton()->isHidden());
    QCOMPARE(chart.summary(), QStringLiteral("30 days: 72 units, most on Dec 3 (58)"));
    QCOMPARE(accessibleText(chart.bars(), QAccessible::Description), chart.summary());
    QCOMPARE(QAccessible::queryAccessibleInterface(chart.bars())->role(), QAccessible::Chart);
  }

  // Taking the focus puts the keyboard on bar 29, today; two Lefts reach 27, Dec 15; Home reaches
  // 0, Nov 18; a Left there stays at 0; End returns to 29.
  void arrowKeysMoveBetweenBarsAndAnnounceThem() {
    UsageChart chart;
    chart.resize(480, 220);
    chart.display(usedPool(ResetRule::day), kNow);
    chart.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chart));
    chart.bars()->setFocus();
    QCOMPARE(chart.current(), 29);
    QCOMPARE(accessibleText(chart.bars(), QAccessible::Name),
             QStringLiteral("Dec 17 (today): 9 units"));
    QTest::keyClick(chart.bars(), Qt::Key_Left);
    QTest::keyClick(chart.bars(), Qt::Key_Left);
    QCOMPARE(chart.current(), 27);
    QCOMPARE(accessibleText(chart.bars(), QAccessible::Name), QStringLiteral("Dec 15: 5 units"));
    QTest::keyClick(chart.bars(), Qt::Key_Home);
    QCOMPARE(chart.current(), 0);
    QCOMPARE(accessibleText(chart.bars(), QAccessible::Name), QStringLiteral("Nov 18: 0 units"));
    QTest::keyClick(chart.bars(), Qt::Key_Left);
    QCOMPARE(chart.current(), 0);
    QTest::keyClick(chart.bars(), Qt::Key_End);
    QCOMPARE(chart.current(), 29);

    // A redraw of the same pool leaves the keyboard where it is.
    QTest::keyClick(chart.bars(), Qt::Key_Left);
    // After the Left the keyboard is on 28; a redraw 15 s later of the same pool must keep it
    // there.
    chart.display(usedPool(ResetRule::day), kNow + Seconds{15.0});
    QCOMPARE(chart.current(), 28);
  }

  // The 15-second redraws leave a focused bar's name as it is, on the newest bar and on
  // another; a new figure on it is its new name. (The screen reader test reads it over the
  // accessibility bus.)
  void redrawsKeepTheFocusedBarsName() {
    UsageChart chart;
    chart.resize(480, 220);
    const Pool pool = usedPool(ResetRule::day);
    chart.display(pool, kNow);
    chart.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chart));
    chart.bars()->setFocus();
    // Bar 29 is today and bar 15 an older day; three 15-second ticks must change neither the index
    // nor the name read before them.
    for (const int bar : {29, 15}) {
      chart.bars()->setCurrent(bar);
      const QString name = accessibleText(chart.bars(), QAccessible::Name);
      for (int tick = 1; tick <= 3; ++tick) chart.display(pool, kNow + Seconds{15.0 * tick});
      QCOMPARE(chart.current(), bar);
      QCOMPARE(accessibleText(chart.bars(), QAccessible::Name), name);
    }
    QTest::keyClick(chart.bars(), Qt::Key_End);
    Pool more = pool;
    // 3 more units at kNow bring today from 9 to 12, which the focused newest bar must announce.
    more.uses.push_back({idOf(30), kNow, 3});
    chart.display(more, kNow + Seconds{60.0});
    QCOMPARE(accessibleText(chart.bars(), QAccessible::Name),
             QStringLiteral("Dec 17 (today): 12 units"));
    // Off the chart, it is the chart again.
    chart.bars()->clearFocus();
    QCOMPARE(accessibleText(chart.bars(), QAccessible::Name), QStringLiteral("Units used per day"));
  }

  // Whole-unit gridlines at 1, 2 or 5 × 10ⁿ, scaled to the bars; the capacity on the scale
  // only while the bars reach 40 % of it.
  void scaleFitsTheBars_data() {
    QTest::addColumn<qint64>("tallest");
    QTest::addColumn<std::optional<std::int64_t>>("capacity");
    QTest::addColumn<qint64>("top");
    QTest::addColumn<qint64>("step");
    QTest::addColumn<bool>("line");
    const std::optional<std::int64_t> none;
    // Rows read as tallest, capacity, expected top, step, capacity line: 5 units gives top 6 in
    // steps of 2; 750 of 100000 stays far under, so 1000 in steps of 200 with no line; 30 of 40 is
    // 75 %, so the scale reaches 50 in steps of 10 with the line.
    QTest::newRow("nothing used") << qint64(0) << none << qint64(1) << qint64(1) << false;
    QTest::newRow("1") << qint64(1) << none << qint64(2) << qint64(1) << false;
    QTest::newRow("5") << qint64(5) << none << qint64(6) << qint64(2) << false;
    QTest::newRow("7") << qint64(7) << none << qint64(8) << qint64(2) << false;
    QTest::newRow("100000") << qint64(100000) << none << qint64(150000) << qint64(50000) << false;
    QTest::newRow("far under the capacity") << qint64(750) << std::optional<std::int64_t>(100000)
                                            << qint64(1000) << qint64(200) << false;
    QTest::newRow("near the capacity")
        << qint64(30) << std::optional<std::int64_t>(40) << qint64(50) << qint64(10) << true;
    QTest::newRow("over the capacity")
        << qint64(58) << std::optional<std::int64_t>(40) << qint64(80) << qint64(20) << true;
    QTest::newRow("capacity, nothing used")
        << qint64(0) << std::optional<std::int64_t>(60) << qint64(80) << qint64(20) << true;
  }
  void scaleFitsTheBars() {
    QFETCH(qint64, tallest);
    QFETCH(std::optional<std::int64_t>, capacity);
    QFETCH(qint64, top);
    QFETCH(qint64, step);
    QFETCH(bool, line);
    // Compares the whole struct, so UsageScale needs equality.
    QCOMPARE(board::usageScale(tallest, capacity),
             (board::UsageScale{.top = top, .step = step, .capacityLine = line}));
  }

  // Drawn to the data: a day pool's busiest day stands three quarters of the plot high,
  // whether its capacity is near (40 for 3 a day) or far (100000 for 750).
  void barsAreDrawnToTheData() {
    // Bars of 3 against a capacity of 40, then 750 against 100000.
    for (const auto& [capacity, tallest] : {std::pair{40, 3}, std::pair{100000, 750}}) {
      UsageChart chart;
      chart.resize(480, 260);
      chart.display(dayPool(capacity, tallest), kNow);
      QImage image(chart.size(), QImage::Format_RGB32);
      chart.render(&image);
      const QRect bars = chart.bars()->geometry();
      int highest = 0;
      // Counts the forest pixels in each column of the bars' rectangle, excluding its right and
      // bottom edges; the tallest count must exceed half the plot's height.
      for (int x = bars.left(); x < bars.right(); ++x) {
        int run = 0;
        for (int y = bars.top(); y < bars.bottom(); ++y) {
          run += image.pixelColor(x, y).rgb() == Palette::forest().rgb() ? 1 : 0;
        }
        highest = std::max(highest, run);
      }
      QVERIFY2(highest > bars.height() / 2, qPrintable(QString::number(highest)));
    }
  }

  // A month pool shows the days view first with the switch visible; its 12 windows give Dec 2026
  // 72 units (50 + 8 + 5 + 9) and Oct 2026 30, so 102 in all, and bar 9 is October.
  void monthPoolSwitchesToItsWindows() {
    UsageChart chart;
    chart.display(usedPool(ResetRule::month), kNow);
    QVERIFY(chart.hasWindows());
    QVERIFY(!chart.windowsButton()->isHidden());
    QCOMPARE(chart.windowsButton()->text(), QStringLiteral("12 months"));
    QVERIFY(chart.daysButton()->isChecked());
    chart.windowsButton()->click();
    QCOMPARE(chart.view(), UsageChart::View::windows);
    QCOMPARE(chart.buckets().size(), std::size_t(12));
    QCOMPARE(chart.summary(), QStringLiteral("12 months: 102 units, most in Dec 2026 (72)"));
    QCOMPARE(accessibleText(chart.bars(), QAccessible::Name),
             QStringLiteral("Units used per month"));
    QCOMPARE(chart.barText(9), QStringLiteral("Oct 2026: 30 units"));
    chart.daysButton()->click();
    QCOMPARE(chart.buckets().size(), std::size_t(30));

    // Another pool without windows goes back to days.
    chart.windowsButton()->click();
    // The day pool has no windows, so the view falls back to days even though windows was chosen.
    chart.display(usedPool(ResetRule::day), kNow);
    QCOMPARE(chart.view(), UsageChart::View::days);
  }

  // At 2× every bar edge falls on a device pixel: a row through the bars holds only the
  // paper and the two bar colours, no blended pixel.
  void barsAreSharpAtTwiceTheScale() {
    UsageChart chart;
    chart.resize(480, 220);
    chart.display(usedPool(ResetRule::day), kNow);
    QPixmap pixmap(chart.size() * 2);
    pixmap.setDevicePixelRatio(2);
    chart.render(&pixmap);
    const QImage image = pixmap.toImage();
    const QRect bars = chart.bars()->geometry();
    // Just above the bottom line, inside the plot.
    const int y = (bars.bottom() - 27) * 2;
    int forest = 0;
    int copper = 0;
    // Scans from logical x 130 to 10 short of the bars' right edge, both doubled to device pixels.
    for (int x = 130 * 2; x < (bars.right() - 10) * 2; ++x) {
      const QColor pixel = image.pixelColor(x, y);
      if (pixel.rgb() == Palette::forest().rgb()) {
        ++forest;
      } else if (pixel.rgb() == Palette::copper().rgb()) {
        ++copper;
      } else {
        // Any colour other than forest, copper or paper is a blended edge and fails with its x and
        // colour.
        QVERIFY2(pixel.rgb() == Palette::paper().rgb(),
                 qPrintable(QStringLiteral("x %1: %2").arg(x).arg(pixel.name())));
      }
    }
    // At least one pixel of each bar colour must lie on the row, so the scan really crossed bars.
    QVERIFY(forest > 0);
    QVERIFY(copper > 0);
  }
};

// Registers the class in uiTests under the name "UsageChartTest", so main can run it alone or with
// the others.
QUORVEL_UI_TEST(UsageChartTest)

#include "UsageChartTest.moc"
