// SPDX-License-Identifier: GPL-3.0-or-later
// Renders the usage chart of a day pool and of a month pool at 1× and 2× into a folder, for
// looking at: quorvel_usage_chart_scenes FOLDER
#include <QApplication>
#include <QDir>
#include <QPixmap>

#include <date/tz.h>

#include <cstdio>
#include <random>

#include "board/UsageChart.h"
#include "support/Hermetic.h"

using namespace quorvel;

namespace {

// Adds h hours to local midnight of the date and converts that wall time through the zone's rules,
// so the resulting Instant follows the zone's offset, daylight saving included.
Instant wall(const char* zone, int y, unsigned m, unsigned d, int h) {
  const auto local = date::local_days{date::year{y} / m / d} + std::chrono::hours{h};
  return Instant::fromUnix(
      static_cast<double>(date::locate_zone(zone)->to_sys(local).time_since_epoch().count()));
}

Pool pool(ResetRule rule, Instant now) {
  Pool p{.id = Uuid::random(),
         .name = "Studio credits",
         .capacity = 60,
         .rule = rule,
         .zoneID = "America/New_York",
         .activated = now - Seconds{400 * 86400.0},
         .uses = {}};
  // The fixed seed 7 makes the chosen hours and amounts repeat on every run; only the entry ids,
  // from Uuid::random, differ.
  std::mt19937 random(7);
  // 370 × 24 = 8880 hours, stepped by 3, gives 2960 slots; random() % 4 != 0 skips about three in
  // four, which leaves roughly 740 entries of 1 to 9 units each.
  for (int hour = 0; hour < 370 * 24; hour += 3) {
    if (random() % 4 != 0) continue;
    p.uses.push_back({Uuid::random(), now - Seconds{hour * 3600.0},
                      static_cast<std::int64_t>(1 + random() % 9)});
  }
  return p;
}

void shoot(board::UsageChart& chart, const QString& path, double ratio) {
  // A pixmap of the chart's size times the ratio with that device pixel ratio keeps painting in
  // logical coordinates: 520×240 at 2× is 1040×480 device pixels.
  QPixmap pixmap(chart.size() * ratio);
  pixmap.setDevicePixelRatio(ratio);
  chart.render(&pixmap);
  pixmap.save(path);
  std::printf("%s\n", qPrintable(path));
}

}  // namespace

int main(int argc, char** argv) {
  quorvel::testing::makeHermetic();
  // Set before the QApplication is constructed, since the platform plugin is chosen then; the
  // scenes need no display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const QDir folder(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("."));
  const Instant now = wall("America/New_York", 2026, 12, 17, 15);

  board::UsageChart chart;
  chart.resize(520, 240);
  chart.display(pool(ResetRule::day, now), now);
  chart.show();
  chart.activateWindow();
  // Lets the show and activation be handled before the bars take the focus.
  QApplication::processEvents();
  chart.bars()->setFocus();
  chart.bars()->setCurrent(22);
  for (double ratio : {1.0, 2.0}) {
    shoot(chart, folder.filePath(QStringLiteral("usage-day-%1x.png").arg(ratio)), ratio);
  }
  // The month scene is drawn with the focus off the bars.
  chart.bars()->clearFocus();
  chart.display(pool(ResetRule::month, now), now);
  chart.setView(board::UsageChart::View::windows);
  for (double ratio : {1.0, 2.0}) {
    shoot(chart, folder.filePath(QStringLiteral("usage-month-%1x.png").arg(ratio)), ratio);
  }
  return 0;
}
