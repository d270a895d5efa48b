// SPDX-License-Identifier: GPL-3.0-or-later
// Shows the usage chart of a month pool in a window of its own, the keyboard on its newest
// bar, and redraws it as the board does at each tick, only every 50 ms: the program the
// screen reader test reads over the accessibility bus. Prints "ready" once the bars have the
// focus. Usage: quorvel_usage_chart_live
#include <QApplication>
#include <QTimer>

#include <cstdio>

#include "board/UsageChart.h"

using namespace quorvel;

namespace {

Uuid idOf(int n) {
  std::array<std::uint8_t, 16> bytes{};
  bytes[15] = static_cast<std::uint8_t>(n);
  return Uuid(bytes);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // 2026-12-17 10:00 in New York; 9 units today, 30 on Oct 2.
  const Instant now = Instant::fromUnix(1797519600.0);
  const Pool pool{.id = idOf(1),
                  .name = "Studio",
                  .capacity = 40,
                  .rule = ResetRule::month,
                  .zoneID = "America/New_York",
                  .activated = Instant::fromUnix(1767243600.0),
                  .uses = {{idOf(10), now - Seconds{7200.0}, 9},
                           {idOf(11), Instant::fromUnix(1790942400.0), 30}}};

  board::UsageChart chart;
  chart.setWindowTitle(QStringLiteral("Usage"));
  chart.resize(520, 260);
  chart.display(pool, now);
  chart.show();
  chart.activateWindow();
  chart.bars()->setFocus();

  QTimer ready;
  ready.setInterval(20);
  QObject::connect(&ready, &QTimer::timeout, [&] {
    if (!chart.bars()->hasFocus()) {
      chart.activateWindow();
      chart.bars()->setFocus();
      return;
    }
    ready.stop();
    std::printf("ready\n");
    std::fflush(stdout);
  });
  ready.start();

  QTimer redraw;
  QObject::connect(&redraw, &QTimer::timeout, [&] { chart.display(pool, now); });
  redraw.start(50);
  return QApplication::exec();
}
