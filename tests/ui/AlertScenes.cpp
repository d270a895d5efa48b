// SPDX-License-Identifier: GPL-3.0-or-later
// Sends a low, an empty and a back notification to the session bus's notification server,
// one after the other as a pool runs out and its units return, then the one notification for
// five pools running low at once, and saves a picture of the screen's top right corner after
// each. scripts/alert-screenshots runs it under Xvfb with a
// real server.
// Usage: quorvel_alert_scenes OUT-DIR

#include <QApplication>
#include <QDBusConnection>
#include <QDir>
#include <QPixmap>
#include <QScreen>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <memory>

#include "quorvel/ui/DesktopAlerts.h"
#include "support/EventLoop.h"
#include "support/FakeClock.h"

using namespace quorvel;

namespace {

// 5 March 2025, 2:43 PM in New York.
const Instant kAfternoon = Instant::fromUnix(1741203780.0);

class ManualTimer final : public AlertTimer {
 public:
  std::function<void()> fire;
  void start(Seconds, std::function<void()> f) override { fire = std::move(f); }
  void stop() override { fire = nullptr; }
};

void pause(int milliseconds) {
  testing::waitFor([] { return false; }, milliseconds);
}

bool grab(const QString& path) {
  QScreen* screen = QGuiApplication::primaryScreen();
  const QPixmap whole = screen->grabWindow(0);
  const int width = 440;
  const int height = 84;
  return whole.copy(whole.width() - width, 0, width, height).save(path);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: quorvel_alert_scenes OUT-DIR\n");
    return 2;
  }
  const QDir out(QString::fromLocal8Bit(argv[1]));

  PoolBook book;
  Pool pool{.id = Uuid::random(),
            .name = "Studio credits",
            .capacity = 60,
            .rule = ResetRule::rolling,
            .zoneID = "America/New_York",
            .activated = kAfternoon - Seconds(86400.0),
            .uses = {}};
  // 39 taken at 10:55 AM come back at 3:55 PM.
  (void)pool.record(39, kAfternoon - Seconds(3 * 3600.0 + 48 * 60.0));
  book.pools.push_back(pool);
  auto clock = std::make_shared<testing::FakeClock>(kAfternoon);
  auto owned = std::make_unique<ManualTimer>();
  ManualTimer* timer = owned.get();
  DesktopAlerts alerts([&]() -> const PoolBook* { return &book; }, clock, std::move(owned),
                       QDBusConnection::sessionBus());
  // Five more, with plenty left.
  for (const char* name :
       {"Render minutes", "Batch jobs", "Vision tokens", "Voice hours", "Search calls"}) {
    Pool more = pool;
    more.id = Uuid::random();
    more.name = name;
    more.uses.clear();
    book.pools.push_back(more);
  }
  alerts.bookChanged();  // 21 left: noted only

  const auto step = [&](const char* name, const std::function<void()>& change) {
    change();
    pause(1500);
    const QString path = out.filePath(QStringLiteral("alert-%1.png").arg(QString::fromUtf8(name)));
    if (!grab(path)) return false;
    std::printf("%s\n", qPrintable(path));
    return true;
  };
  const bool ok = step("low",
                       [&] {
                         (void)book.recordUse(pool.id, 12, clock->now());
                         alerts.bookChanged();
                       }) &&
                  step("empty",
                       [&] {
                         clock->advance(Seconds(600.0));
                         (void)book.recordUse(pool.id, 9, clock->now());
                         alerts.bookChanged();
                       }) &&
                  step("back",
                       [&] {
                         clock->set(kAfternoon + Seconds(72 * 60.0));  // 3:55 PM
                         if (timer->fire) timer->fire();
                       }) &&
                  step("summary", [&] {
                    // One import takes the five below their thresholds together.
                    for (std::size_t i = 1; i < book.pools.size(); ++i)
                      (void)book.recordUse(book.pools[i].id, 55, clock->now());
                    alerts.bookChanged();
                  });
  return ok ? 0 : 1;
}
