// SPDX-License-Identifier: GPL-3.0-or-later
// Renders the pool manager window in one of its scenes, for scripts/screenshots:
//   quorvel_board_scenes SCENE OUT.png
// Scenes: empty, review, rolling, tokyo, add, edit, usage, error, delete, large, many, panel,
// narrow, pace, usage-day, usage-month, usage-top-1, usage-top-5, usage-top-7,
// usage-top-100000, usage-far, alerts, units-left.
// Under a real display (Xvfb) the whole screen is taken, so open sheets and alerts show.
// With QUORVEL_DARK_DESKTOP=1 the desktop's palette is a dark one, which the app must ignore.

#include <QApplication>
#include <QBoxLayout>
#include <QDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>

#include "BoardFixture.h"
#include "quorvel/ui/Board.h"
#include "quorvel/ui/ManagerWindow.h"
#include "quorvel/ui/MenuPanel.h"

using namespace quorvel;
using namespace quorvel::test;

namespace {

// Builds the pools each scene shows. "empty" and "review" get an empty book, and any other name
// not matched below gets the default three pools.
PoolBook bookFor(const std::string& scene) {
  if (scene == "tokyo") {
    // A fixed activation instant, so the subscription months of this pool begin at a set point.
    const Instant activated = Instant::fromUnix(1735700400.0);  // 2025-01-01T03:00:00Z
    return {{makePool("Tokyo studio plan", ResetRule::subscriptionMonth, "Asia/Tokyo", 2500,
                      {{86400.0 * 3, 400}, {86400.0 * 1.5, 250}, {3600.0 * 5, 120}}, activated)}};
  }
  if (scene == "large") {
    Pool pool = makePool("Years of renders", ResetRule::rolling, "Europe/Berlin", 600);
    // A fixed seed, so every run draws the same units and the screenshot does not change.
    std::mt19937_64 random(7);
    std::uniform_int_distribution<std::int64_t> units(1, 40);
    // Makes 100,000 uses 25 minutes apart. The newest, at i = 1, falls 900 s before kBoardNow; the
    // oldest falls 150,000,000 − 600 s before it, about 1,736 days.
    for (int i = 100'000; i > 0; --i) {
      pool.uses.push_back({Uuid::random(), kBoardNow - Seconds(i * 1500.0 - 600.0), units(random)});
    }
    return {{pool, makePool("Night queue", ResetRule::day, "UTC", 80)}};
  }
  if (scene == "many") {
    // Enough pools to scroll, with a name that wraps among them.
    PoolBook book;
    const char* names[] = {"Render minutes", "Voice studio credits for the long-form narration",
                           "Nightly builds", "R&D credits", "GPU hours"};
    // Forty pools cycle through the five names with a running number: i = 6 gives "Voice studio
    // credits for the long-form narration 7".
    for (int i = 0; i < 40; ++i) {
      book.pools.push_back(makePool(std::string(names[i % 5]) + " " + std::to_string(i + 1),
                                    ResetRule::rolling, "UTC", 60));
    }
    return book;
  }
  if (scene.starts_with("usage-top-") || scene == "usage-far") {
    // A day pool whose busiest of the last 30 days used `top`, against a capacity near it
    // (its line drawn) or far above (only named).
    const bool far = scene == "usage-far";
    // The text after the ten characters of "usage-top-" is the busiest day's total, so
    // "usage-top-7" gives 7.
    const std::int64_t top = far ? 750 : std::stoll(scene.substr(10));
    // Capacity is 100,000 for "usage-far", 500 for top 5, 10 for top 7, and equal to top
    // otherwise, so top 1 and top 100000 sit exactly at capacity.
    const std::int64_t capacity = far ? 100000 : top == 5 ? 500 : top == 7 ? 10 : top;
    Pool day = makePool("Nightly builds", ResetRule::day, "Europe/Berlin", capacity);
    // Each day's share of top is picked by days-back mod 10. For example, with top 7, days 2, 12
    // and 22 get the full 7, day 0 gets llround(4.2) = 4, and zero-share days are skipped.
    const double shape[] = {0.6, 0, 1, 0.4, 0.8, 0, 0.2, 0.9, 0.5, 0.7};
    for (int before = 29; before >= 0; --before) {
      const auto units =
          static_cast<std::int64_t>(std::llround(static_cast<double>(top) * shape[before % 10]));
      if (units <= 0) continue;
      day.uses.push_back({Uuid::random(), kBoardNow - Seconds(86400.0 * before + 600.0), units});
    }
    return {{day}};
  }
  // This test must come after the usage-top and usage-far branch, or those scenes would match
  // starts_with("usage-") and get this book instead.
  if (scene.starts_with("usage-") || scene == "pace") {
    // Some days busy, some idle; today three uses so far.
    std::mt19937_64 random(11);
    std::uniform_int_distribution<std::int64_t> units(1, 14);
    // Today's three uses come to 12 + 10 + 8 = 30 of the 40.
    Pool day = makePool("Nightly builds", ResetRule::day, "Europe/Berlin", 40,
                        {{3600.0 * 6, 12}, {3600.0 * 3, 10}, {3600.0, 8}});
    for (int before = 45; before >= 1; --before) {
      // Roughly one past day in five is left idle, and each of the three hours is dropped about
      // one time in three.
      if (random() % 5 == 0) continue;
      for (int hour : {9, 13, 18}) {
        if (random() % 3 == 0) continue;
        // Places the use `before` days back and shifted by hour − 14 hours from kBoardNow's time
        // of day. Hour 9 lands 5 hours earlier in the day and hour 18 lands 4 hours later.
        day.uses.push_back({Uuid::random(),
                            kBoardNow - Seconds(86400.0 * before - 3600.0 * (hour - 14)),
                            units(random)});
      }
    }
    // The generated uses were appended after today's three, so all of them are put in order by
    // time.
    std::ranges::sort(day.uses, {}, &Use::at);
    Pool month = makePool("Voice studio credits", ResetRule::month, "Europe/Berlin", 5000, {},
                          kBoardNow - Seconds(86400.0 * 500));
    std::uniform_int_distribution<std::int64_t> hours(10, 400);
    for (int before = 400; before >= 0; --before) {
      // A slow start, then busier months.
      if (random() % (before > 200 ? 3 : 2) != 0) continue;
      month.uses.push_back(
          {Uuid::random(), kBoardNow - Seconds(86400.0 * before + 3600.0), hours(random)});
    }
    return {{day, month}};
  }
  if (scene == "empty" || scene == "review") return {};
  return {{makePool("Render minutes", ResetRule::rolling, "Europe/Berlin", 60,
                    {{3600.0 * 4.2, 12}, {3600.0 * 2.5, 8}, {3600.0 * 0.75, 5}, {86400.0, 20}}),
           makePool("Voice studio credits for the long-form narration project", ResetRule::month,
                    "America/Argentina/ComodRivadavia", 10000000, {{86400.0 * 2, 125000}}),
           makePool("Nightly builds", ResetRule::day, "UTC", 24, {{3600.0, 3}})}};
}

// Clicks the descendant button with this object name. It does nothing when there is none, so the
// scene still renders.
void press(QWidget* root, const char* name) {
  if (auto* button = root->findChild<QAbstractButton*>(name)) button->click();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: quorvel_board_scenes SCENE OUT.png\n");
    return 2;
  }
  QApplication app(argc, argv);
  // Sets a dark palette for the whole application before any window exists, so the screenshot
  // shows whether the board keeps its own colors.
  if (qEnvironmentVariableIntValue("QUORVEL_DARK_DESKTOP") == 1) {
    QPalette dark;
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
      dark.setColor(group, QPalette::Window, QColor(0x2b, 0x2b, 0x2b));
      dark.setColor(group, QPalette::WindowText, Qt::white);
      dark.setColor(group, QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
      dark.setColor(group, QPalette::Text, Qt::white);
      dark.setColor(group, QPalette::Button, QColor(0x3c, 0x3c, 0x3c));
      dark.setColor(group, QPalette::ButtonText, Qt::white);
      dark.setColor(group, QPalette::ToolTipBase, QColor(0x10, 0x10, 0x10));
      dark.setColor(group, QPalette::ToolTipText, Qt::white);
    }
    QApplication::setPalette(dark);
  }
  const std::string scene = argv[1];
  BoardWorld world;
  // Only the "review" scene opens the library with reviewSample set.
  Library& library = world.open(bookFor(scene), scene == "review");

  ManagerWindow window(library, world.timeline.make());
  // Alerts kept in memory, as the app keeps them in the user's settings file.
  PoolSettings alertSettings{.alerts = true, .low = LowThreshold::percentage(25)};
  window.setAlertSettings(
      {.read = [&](const Uuid&) { return alertSettings; },
       .write = [&](const Uuid&, const PoolSettings& settings) -> std::expected<void, std::string> {
         alertSettings = settings;
         return {};
       }});
  auto* board = window.findChild<Board*>();
  // Moved to the origin, so a screen grab that starts at 0,0 covers the whole frame.
  window.resize(ManagerWindow::defaultSize(QRect()));
  window.move(0, 0);
  window.show();
  // Exits with 1 when the window is never exposed, so no picture is saved.
  if (!QTest::qWaitForWindowExposed(&window)) return 1;

  if (scene.starts_with("usage-top-") || scene == "usage-far") {
    press(board, "usageTab");
    // The keyboard on a bar: its text above the plot, beside the capacity.
    if (auto* bars = board->findChild<QWidget*>("usageBars")) {
      bars->setFocus();
      QTest::keyClick(bars, Qt::Key_Home);
      QTest::keyClick(bars, Qt::Key_Right);
      QTest::keyClick(bars, Qt::Key_Right);
    }
  } else if (scene == "usage-day" || scene == "usage-month") {
    // The month pool is the second one in the usage book, and it is selected before the tab opens.
    if (scene == "usage-month") library.select(library.book().pools[1].id);
    press(board, "usageTab");
    if (scene == "usage-month") press(board, "usageWindows");
  } else if (scene == "alerts") {
    press(board, "alerts");
  } else if (scene == "units-left") {
    press(board, "unitsLeft");
  } else if (scene == "narrow") {
    // The smallest window the board allows.
    window.resize(760, 530);
  } else if (scene == "large") {
    press(board, "historyTab");
    // Lets the history tab lay out, so the scroll bar has its full range before it is moved to the
    // end.
    QCoreApplication::processEvents();
    auto* bar = board->findChild<QScrollArea*>("detail")->verticalScrollBar();
    bar->setValue(bar->maximum());
  } else if (scene == "add") {
    press(board, "addPool");
  } else if (scene == "edit") {
    press(board, "edit");
  } else if (scene == "usage") {
    press(board, "action");
  } else if (scene == "delete") {
    press(board, "deletePool");
  } else if (scene == "error") {
    library.change([](PoolBook& book) -> std::expected<void, PoolError> {
      return book.pools.front().record(0, kBoardNow);
    });
  } else if (scene == "many") {
    // Selects index 21 of the 40 pools.
    library.select(library.book().pools[21].id);
  } else if (scene == "rolling") {
    press(board, "historyTab");
  }
  // The panel is built for every scene but opened only for "panel", at a 24 × 24 rect that stands
  // for the tray icon.
  testing::FakeTimeline panelTimeline;
  MenuPanel panel(library, panelTimeline.make());
  if (scene == "panel") panel.popUp(QRect(620, 0, 24, 24));
  // Lets pending events and layouts settle before the picture is taken.
  QTest::qWait(300);

  const bool offscreen = QGuiApplication::platformName() == QLatin1String("offscreen");
  // The offscreen platform has no screen to grab, so only the window is drawn. Otherwise the
  // screen is grabbed from the origin, so open sheets, alerts and the panel show too. The +1 is
  // needed because QRect's right and bottom are inclusive.
  QPixmap picture = offscreen ? window.grab()
                              : QGuiApplication::primaryScreen()->grabWindow(
                                    0, 0, 0, window.frameGeometry().right() + 1,
                                    window.frameGeometry().bottom() + 1);
  return picture.save(QString::fromLocal8Bit(argv[2])) ? 0 : 1;
}
