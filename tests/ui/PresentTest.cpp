// SPDX-License-Identifier: GPL-3.0-or-later
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QLabel>
#include <QTest>

#include <functional>

#include "BoardFixture.h"
#include "UiTest.h"
#include "quorvel/ui/MenuPanel.h"

using namespace quorvel;
using namespace quorvel::test;

namespace {

// The panel and the pool manager on one library: 11 of 40 used half an hour before
// kBoardNow, a whole multiple of 15 s.
struct Views {
  BoardWorld world;
  testing::FakeTimeline panelTimeline;
  QWidget window;
  Board* board = nullptr;
  std::unique_ptr<MenuPanel> panel;
  Uuid poolID;

  Views() {
    Pool pool = makePool("Studio", ResetRule::rolling, "UTC", 40, {{1800.0, 11}});
    poolID = pool.id;
    world.open(PoolBook{{pool}});
    board = world.show(window);
    panel = std::make_unique<MenuPanel>(*world.library, panelTimeline.make());
    panel->popUp({});
  }

  void tick(Instant at) {
    QVERIFY(world.timeline.fire(at));
    QVERIFY(panelTimeline.fire(at));
  }

  void log(std::int64_t units) {
    const Instant now = world.clock->now();
    QVERIFY(world.library->change([&](PoolBook& book) -> std::expected<void, PoolError> {
      auto recorded = book.recordUse(poolID, units, now);
      if (!recorded) return std::unexpected(recorded.error());
      return {};
    }));
  }

  QString label(const QWidget& root, const char* name) const {
    auto* found = root.findChild<QLabel*>(QString::fromLatin1(name));
    return found ? found->text() : QStringLiteral("<missing>");
  }
  int rows(const char* list) const {
    if (qstrcmp(list, "usageList") == 0) {
      // The history is filled while its tab is chosen.
      if (auto* tab = board->findChild<QAbstractButton*>(QStringLiteral("historyTab"))) {
        if (!tab->isChecked()) tab->click();
      }
    }
    auto* view = board->findChild<QAbstractItemView*>(QString::fromLatin1(list));
    return view ? view->model()->rowCount() : -1;
  }
  QString panelFigure() const {
    for (QLabel* each : panel->findChildren<QLabel*>()) {
      if (each->text().contains(QStringLiteral(" / "))) return each->text();
    }
    return QStringLiteral("<missing>");
  }
};

using Reading = std::function<QString(Views&)>;

}  // namespace

Q_DECLARE_METATYPE(Reading)

// What each view shows of a pool right after a change, before the next step of its timeline.
class PresentTest : public QObject {
  Q_OBJECT

 private slots:
  void aPublicationShowsThePresent_data() {
    QTest::addColumn<Reading>("read");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::newRow("panel") << Reading([](Views& v) { return v.panelFigure(); }) << "29 / 40"
                           << "28 / 40";
    QTest::newRow("overview units")
        << Reading([](Views& v) { return v.label(*v.board, "availableUnits"); }) << "29"
        << "28";
    QTest::newRow("overview used")
        << Reading([](Views& v) { return v.label(*v.board, "usedInWindow"); })
        << "11 used in this window"
        << "12 used in this window";
    QTest::newRow("release schedule")
        << Reading([](Views& v) { return QString::number(v.rows("releaseList")); }) << "1"
        << "2";
    QTest::newRow("usage history")
        << Reading([](Views& v) { return QString::number(v.rows("usageList")); }) << "1"
        << "2";
  }
  void aPublicationShowsThePresent() {
    QFETCH(Reading, read);
    QFETCH(QString, before);
    QFETCH(QString, after);
    Views views;
    views.tick(kBoardNow);
    QCOMPARE(read(views), before);

    // 7 s after the step, one unit is logged: every view counts it at once.
    views.world.clock->advance(Seconds(7));
    views.log(1);
    QCOMPARE(read(views), after);

    // A tick for the step before the change, delivered late, does not take it back; the
    // next step keeps it too.
    views.tick(kBoardNow);
    QCOMPARE(read(views), after);
    views.world.clock->advance(Seconds(8));
    views.tick(kBoardNow + Seconds(15));
    QCOMPARE(read(views), after);
  }

  // The 15-second redraws keep their alignment: a tick shows its own instant, not the clock's.
  void ticksKeepTheirInstant() {
    Views views;
    views.world.clock->advance(Seconds(3 * 3600));
    // Half an hour before the 11 units return: the tick at the multiple shows them still out.
    views.tick(kBoardNow + Seconds(4.5 * 3600 - 15));
    QCOMPARE(views.label(*views.board, "availableUnits"), QStringLiteral("29"));
    QCOMPARE(views.panelFigure(), QStringLiteral("29 / 40"));
    views.tick(kBoardNow + Seconds(4.5 * 3600));
    QCOMPARE(views.label(*views.board, "availableUnits"), QStringLiteral("40"));
    QCOMPARE(views.panelFigure(), QStringLiteral("40 / 40"));
  }
};

QUORVEL_UI_TEST(PresentTest)
#include "PresentTest.moc"
