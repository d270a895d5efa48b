// SPDX-License-Identifier: GPL-3.0-or-later
#include <QAccessible>
#include <QImage>
#include <QPixmap>
#include <QTest>

#include <date/tz.h>

#include "UiTest.h"
#include "board/UsageChart.h"
#include "quorvel/ui/Palette.h"

using namespace quorvel;
using quorvel::board::UsageChart;

namespace {

Instant wall(const char* zone, int y, unsigned m, unsigned d, int h = 0) {
  const auto local = date::local_days{date::year{y} / m / d} + std::chrono::hours{h};
  const auto sys = date::locate_zone(zone)->to_sys(local);
  return Instant::fromUnix(static_cast<double>(sys.time_since_epoch().count()));
}

Uuid idOf(int n) {
  std::array<std::uint8_t, 16> bytes{};
  bytes[15] = static_cast<std::uint8_t>(n);
  return Uuid(bytes);
}

// Used on Dec 3 (58 units, in two entries), Dec 15 (5) and today, Dec 17 (9).
Pool usedPool(ResetRule rule) {
  const char* zone = "America/New_York";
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

const Instant kNow = wall("America/New_York", 2026, 12, 17, 10);

QString accessibleText(QWidget* widget, QAccessible::Text which) {
  return QAccessible::queryAccessibleInterface(widget)->text(which);
}

}  // namespace

class UsageChartTest : public QObject {
  Q_OBJECT

 private slots:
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
    chart.display(usedPool(ResetRule::day), kNow + Seconds{15.0});
    QCOMPARE(chart.current(), 28);
  }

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
    for (int x = 130 * 2; x < (bars.right() - 10) * 2; ++x) {
      const QColor pixel = image.pixelColor(x, y);
      if (pixel.rgb() == Palette::forest().rgb()) {
        ++forest;
      } else if (pixel.rgb() == Palette::copper().rgb()) {
        ++copper;
      } else {
        QVERIFY2(pixel.rgb() == Palette::paper().rgb(),
                 qPrintable(QStringLiteral("x %1: %2").arg(x).arg(pixel.name())));
      }
    }
    QVERIFY(forest > 0);
    QVERIFY(copper > 0);
  }
};

QUORVEL_UI_TEST(UsageChartTest)

#include "UsageChartTest.moc"
