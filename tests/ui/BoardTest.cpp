// SPDX-License-Identifier: GPL-3.0-or-later
#include <QAbstractItemModelTester>
#include <QAbstractItemView>
#include <QApplication>
#include <QBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <memory>

#include "BoardFixture.h"
#include "UiTest.h"
#include "quorvel/ui/Board.h"
#include "quorvel/ui/Gauge.h"
#include "quorvel/ui/ManagerWindow.h"
#include "quorvel/ui/Palette.h"
#include "quorvel/ui/Style.h"
#include "support/Files.h"

using namespace quorvel;
using namespace quorvel::test;

namespace {

// The pool manager window around a board on a library in its own folder.
struct Scene {
  // As in Presenter, the world is declared first, so it outlives the window and board built on it.
  BoardWorld world;
  QWidget window;
  Board* board = nullptr;

  // reviewSample is forwarded to the world. With it, the sample shows with edit, delete and entry
  // removal offered.
  explicit Scene(const PoolBook& book = {}, bool reviewSample = false, bool watchFile = false) {
    world.open(book, reviewSample, watchFile);
    window.setWindowTitle(QStringLiteral("Quorvel"));
    board = world.show(window);
  }

  Library& library() { return *world.library; }
  template <typename T>
  T* find(const char* name) const {
    return board->findChild<T*>(QString::fromLatin1(name));
  }
  // A missing label yields "<missing name>" instead of a null dereference, so the failing QCOMPARE
  // names the label that was absent.
  QString text(const char* name) const {
    auto* label = find<QLabel>(name);
    return label ? label->text() : QStringLiteral("<missing %1>").arg(name);
  }
  // Visibility is judged relative to the board, so hidden parents inside the board count but the
  // top-level window's state does not.
  bool shown(const char* name) const {
    auto* widget = find<QWidget>(name);
    return widget && widget->isVisibleTo(board);
  }
  // Does nothing when no button has that name. A test then fails on its later checks, not here.
  void press(const char* name) const {
    if (auto* button = find<QAbstractButton>(name)) QTest::mouseClick(button, Qt::LeftButton);
  }
  QAbstractItemView* pools() const { return list("poolList"); }
  QStringList poolNames() const {
    QStringList names;
    for (int row = 0; row < pools()->model()->rowCount(); ++row) names << cell("poolList", row);
    return names;
  }
  // The highlighted row: the chosen pool's.
  int chosenRow() const {
    const auto selected = pools()->selectionModel()->selectedIndexes();
    return selected.size() == 1 ? selected[0].row() : -1;
  }
  // Clicks the centre of the row's rectangle in viewport coordinates, so selection goes through
  // the view's mouse handling as a user's would.
  void clickPool(int row) const {
    const QModelIndex index = pools()->model()->index(row, 0);
    QTest::mouseClick(pools()->viewport(), Qt::LeftButton, {}, pools()->visualRect(index).center());
  }
  QAbstractItemView* list(const char* name) const { return find<QAbstractItemView>(name); }
  QAbstractItemModel* model(const char* name) const {
    auto* view = list(name);
    return view ? view->model() : nullptr;
  }
  // Returns an empty string when the list is missing. role lets tests read the figure column
  // through figureRole().
  QString cell(const char* listName, int row, int role = Qt::DisplayRole) const {
    auto* m = model(listName);
    return m ? m->index(row, 0).data(role).toString() : QString();
  }
};

// The open alert or sheet named `name`, anywhere.
template <typename T = QWidget>
T* topWindow(const char* name) {
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (top->objectName() == QLatin1String(name) && top->isVisible()) {
      if (auto* found = qobject_cast<T*>(top)) return found;
    }
  }
  return nullptr;
}

// Converts through whole seconds since the epoch, so any fractional part of the parsed time is
// dropped. For example, "2025-04-01T00:00:00Z" becomes that midnight's Unix second.
Instant at(const char* utc) {
  const QDateTime time = QDateTime::fromString(QString::fromLatin1(utc), Qt::ISODate);
  return Instant::fromUnix(static_cast<double>(time.toSecsSinceEpoch()));
}

// Replaces every use with the given instants and units, in the given order, each with a fresh
// random id. theHistoryIsNewestFirst depends on that order for equal instants.
Pool withUses(Pool pool, std::vector<std::pair<Instant, std::int64_t>> uses) {
  pool.uses.clear();
  for (const auto& [when, units] : uses) pool.uses.push_back({Uuid::random(), when, units});
  return pool;
}

// Renders the whole widget and samples one pixel in the widget's own coordinates.
QRgb pixel(QWidget* widget, QPoint point) {
  return widget->grab().toImage().pixel(point);
}

}  // namespace

class BoardTest : public QObject {
  Q_OBJECT

 private slots:
  // An empty book shows the sample, which can be neither edited nor deleted. Its history has a
  // single column because no remove buttons are offered.
  void anEmptyBookShowsTheSample() {
    Scene scene;
    QCOMPARE(scene.poolNames(), QStringList{QStringLiteral("Studio credits")});
    QCOMPARE(scene.chosenRow(), 0);
    QCOMPARE(scene.text("header"), QStringLiteral("SAMPLE POOL"));
    QCOMPARE(scene.text("poolName"), QStringLiteral("Studio credits"));
    QVERIFY(!scene.shown("edit"));
    QVERIFY(!scene.shown("deletePool"));
    QVERIFY(scene.shown("sampleExplanation"));
    QCOMPARE(scene.find<QAbstractButton>("action")->text(), QStringLiteral("Create pool"));
    // The sample's three entries, without remove buttons.
    scene.press("historyTab");
    QCOMPARE(scene.model("usageList")->rowCount(), 3);
    QCOMPARE(scene.model("usageList")->columnCount(), 1);
  }

  // Review mode shows the same sample but offers editing, deleting and logging. The second history
  // column holds the remove buttons.
  void reviewModeShowsTheSampleButOffersEverything() {
    Scene scene({}, /*reviewSample=*/true);
    QCOMPARE(scene.text("header"), QStringLiteral("SAMPLE POOL"));
    QVERIFY(scene.shown("sampleExplanation"));
    QVERIFY(scene.shown("edit"));
    QVERIFY(scene.shown("deletePool"));
    QCOMPARE(scene.find<QAbstractButton>("action")->text(), QStringLiteral("Log usage"));
    scene.press("historyTab");
    QCOMPARE(scene.model("usageList")->columnCount(), 2);
  }

  void theRowOfTheCurrentPoolIsHighlighted() {
    const PoolBook book{{makePool("First", ResetRule::rolling, "UTC", 60),
                         makePool("Second", ResetRule::day, "Europe/Berlin", 10),
                         makePool("Third", ResetRule::month, "Asia/Tokyo", 500)}};
    Scene scene(book);
    // A random id matches no pool, so the board falls back to the first pool and highlights row 0.
    scene.library().select(Uuid::random());  // matches no pool
    QCOMPARE(scene.text("header"), QStringLiteral("POOL OVERVIEW"));
    QCOMPARE(scene.text("poolName"), QStringLiteral("First"));
    QCOMPARE(scene.poolNames(), (QStringList{"First", "Second", "Third"}));
    QCOMPARE(scene.chosenRow(), 0);

    scene.clickPool(2);
    QCOMPARE(scene.library().selected(), book.pools[2].id);
    QCOMPARE(scene.text("poolName"), QStringLiteral("Third"));
    QCOMPARE(scene.text("ruleTitle"), QStringLiteral("Calendar month"));
    QCOMPARE(scene.chosenRow(), 2);
    QCOMPARE(scene.text("nextHeading"), QStringLiteral("NEXT RESET"));
  }

  // The chosen tab belongs to the board, not the pool. After switching pools, history is still
  // shown and its tab still checked.
  void theHistoryTabIsKeptAcrossSelection() {
    const PoolBook book{{makePool("First", ResetRule::rolling, "UTC", 60, {{60.0, 5}}),
                         makePool("Second", ResetRule::rolling, "UTC", 60)}};
    Scene scene(book);
    scene.press("historyTab");
    QVERIFY(scene.shown("usageHistory"));
    scene.clickPool(1);
    QCOMPARE(scene.library().selected(), book.pools[1].id);
    QVERIFY(scene.shown("usageHistory"));
    QVERIFY(!scene.shown("releaseSchedule"));
    QVERIFY(scene.find<QAbstractButton>("historyTab")->isChecked());
    QVERIFY(!scene.find<QAbstractButton>("scheduleTab")->isChecked());
  }

  void theOverviewShowsTheBalance() {
    // 25 of 60 used in the last five hours.
    Scene scene({{makePool("Renders", ResetRule::rolling, "UTC", 60,
                           {{3600.0 * 4, 12}, {3600.0 * 2, 8}, {3600.0, 5}, {3600.0 * 6, 30}})}});
    QCOMPARE(scene.text("availableUnits"), QStringLiteral("35"));
    QCOMPARE(scene.text("poolCapacity"), QStringLiteral("/ 60"));
    QCOMPARE(scene.text("nextHeading"), QStringLiteral("NEXT RETURN"));
    QCOMPARE(scene.text("countdown"), QStringLiteral("1h 00m"));
    QCOMPARE(scene.text("nextDate"), QStringLiteral("Mar 5, 2025 \u00B7 3:07 PM"));
    QCOMPARE(scene.text("usedInWindow"), QStringLiteral("25 used in this window"));
    QCOMPARE(scene.model("releaseList")->rowCount(), 3);
    QCOMPARE(scene.cell("releaseList", 0, figureRole()), QStringLiteral("+12 units"));
    QCOMPARE(scene.cell("releaseList", 2, figureRole()), QStringLiteral("+5 units"));
  }

  // The figures keep their own family; only their digits are of equal width.
  void figuresKeepTheirFamilyWithDigitsOfEqualWidth() {
    Scene scene({{makePool("Idle", ResetRule::rolling, "UTC", 60)}});
    for (const char* name : {"availableUnits", "countdown"}) {
      auto* label = scene.find<QLabel>(name);
      QVERIFY(label);
      // The label's font is proportional, yet "11" and "88" must measure the same. That shows only
      // the digits are made equal-width.
      QVERIFY(!QFontInfo(label->font()).fixedPitch());
      label->setText(QStringLiteral("11"));
      const int narrow = label->sizeHint().width();
      label->setText(QStringLiteral("88"));
      QCOMPARE(label->sizeHint().width(), narrow);
    }
    QCOMPARE(scene.find<QLabel>("availableUnits")->font().family(),
             style::font(62, QFont::Normal, style::Design::serif).family());
    // Words are set in the text's family, at their own widths.
    auto* countdown = scene.find<QLabel>("countdown");
    countdown->setText(QStringLiteral("No active usage"));
    // For words, the size hint equals the rounded-up advance of the text in the label's own font,
    // so no equal-width digits pad them.
    QCOMPARE(countdown->sizeHint().width(),
             static_cast<int>(
                 std::ceil(QFontMetricsF(countdown->font()).horizontalAdvance(countdown->text()))));
  }

  void anIdlePoolHasNothingToReturn() {
    // The only use is 6 h old and already out of the window. Nothing is pending, so the countdown
    // reads "No active usage", the date and release list hide, and the empty message shows. The
    // large capacity checks that it is written without separators.
    Scene scene({{makePool("Idle", ResetRule::rolling, "UTC", 10000000, {{3600.0 * 6, 30}})}});
    QCOMPARE(scene.text("countdown"), QStringLiteral("No active usage"));
    QVERIFY(!scene.shown("nextDate"));
    QCOMPARE(scene.text("poolCapacity"), QStringLiteral("/ 10000000"));
    QCOMPARE(scene.text("usedInWindow"), QStringLiteral("0 used in this window"));
    QVERIFY(!scene.shown("releaseList"));
    QVERIFY(scene.board->findChild<QLabel*>()->isVisible());
    const auto labels = scene.board->findChildren<QLabel*>();
    QVERIFY(std::any_of(labels.begin(), labels.end(), [](QLabel* label) {
      return label->text() == QStringLiteral("No units are waiting to return.") &&
             label->isVisible();
    }));
  }

  // Under an hour the countdown rounds up to whole minutes: 10 s and 30 s show "1m", 61 s shows
  // "2m". From an hour it shows hours and two-digit minutes. From a full day it shows days and
  // hours, dropping minutes: 3 d 5 h 59 min shows "3d 5h".
  void countdownsFollowTheTimeline_data() {
    QTest::addColumn<double>("secondsToReset");
    QTest::addColumn<QString>("countdown");
    QTest::newRow("10 s") << 10.0 << "1m";
    QTest::newRow("30 s") << 30.0 << "1m";
    QTest::newRow("61 s") << 61.0 << "2m";
    QTest::newRow("60 min") << 3600.0 << "1h 00m";
    QTest::newRow("125 min") << 125 * 60.0 << "2h 05m";
    QTest::newRow("1439 min") << 1439 * 60.0 << "23h 59m";
    QTest::newRow("1440 min") << 1440 * 60.0 << "1d 0h";
    QTest::newRow("3 d 5 h 59 min") << (3 * 1440 + 5 * 60 + 59) * 60.0 << "3d 5h";
  }
  void countdownsFollowTheTimeline() {
    QFETCH(double, secondsToReset);
    QFETCH(QString, countdown);
    // A calendar-month pool in UTC resets at 2025-04-01T00:00:00Z.
    Scene scene({{makePool("Monthly", ResetRule::month, "UTC", 100)}});
    QVERIFY(scene.world.timeline.running());
    // Firing moves the timeline to that instant and ticks. The reset instant is fixed, so the
    // countdown shows the reset time minus the fired time.
    QVERIFY(scene.world.timeline.fire(at("2025-04-01T00:00:00Z") - Seconds(secondsToReset)));
    QCOMPARE(scene.text("countdown"), countdown);
    QCOMPARE(scene.text("nextDate"), QStringLiteral("Apr 1, 2025 \u00B7 12:00 AM"));
  }

  void theTimelineRunsOnlyWhileVisible() {
    // The use returns 100 s after kBoardNow, shown rounded up as "2m". At +45 s, 55 s are left, so
    // "1m". At +105 s the use has returned and all 60 units are available again.
    Scene scene({{makePool("Renders", ResetRule::rolling, "UTC", 60, {{3600.0 * 5 - 100.0, 7}})}});
    QCOMPARE(scene.text("countdown"), QStringLiteral("2m"));
    // Past the minute boundary the next tick shows the new minute, without user action.
    QVERIFY(scene.world.timeline.fire(kBoardNow + Seconds(45.0)));
    QCOMPARE(scene.text("countdown"), QStringLiteral("1m"));
    QVERIFY(scene.world.timeline.fire(kBoardNow + Seconds(105.0)));
    QCOMPARE(scene.text("availableUnits"), QStringLiteral("60"));
    // Hiding the window stops the timeline and showing it starts it again.
    scene.window.hide();
    QVERIFY(!scene.world.timeline.running());
    scene.window.show();
    QVERIFY(scene.world.timeline.running());
  }

  // The gauge has 48 segments, as the "all left" row shows. Whole results are exact: 30/60 fills
  // 24, 35/60 fills 28, 47/48 fills 47. Any balance above zero fills at least one segment: 1/60
  // and 1/10,000,000 each fill 1. A balance just below full, 9,999,999/10,000,000, still fills all
  // 48.
  void gaugeFilling_data() {
    QTest::addColumn<qint64>("remaining");
    QTest::addColumn<qint64>("capacity");
    QTest::addColumn<int>("filled");
    QTest::newRow("half") << qint64(30) << qint64(60) << 24;
    QTest::newRow("35 of 60") << qint64(35) << qint64(60) << 28;
    QTest::newRow("1 of 60 fills the first") << qint64(1) << qint64(60) << 1;
    QTest::newRow("none left") << qint64(0) << qint64(60) << 0;
    QTest::newRow("all left") << qint64(60) << qint64(60) << 48;
    QTest::newRow("just under a segment") << qint64(9'999'999) << qint64(10'000'000) << 48;
    QTest::newRow("47.0 exactly") << qint64(47) << qint64(48) << 47;
    QTest::newRow("one in ten million") << qint64(1) << qint64(10'000'000) << 1;
  }
  void gaugeFilling() {
    QFETCH(qint64, remaining);
    QFETCH(qint64, capacity);
    QFETCH(int, filled);
    QCOMPARE(gauge::filledSegments(remaining, capacity), filled);
    // Each segment index below the filled count is on, and every one from it upward is off.
    for (int i = 0; i < gauge::kSegments; ++i) {
      QCOMPARE(gauge::segmentFilled(i, remaining, capacity), i < filled);
    }
  }

  // A segment's width is the total width less 141, divided by 48. So 141 + 480 gives 10 and 600
  // gives 459/48. At 100, that would be negative, and the result is 1.0.
  void segmentWidths() {
    QCOMPARE(gauge::segmentWidth(141.0 + 48 * 10.0), 10.0);
    QCOMPARE(gauge::segmentWidth(600.0), (600.0 - 141.0) / 48);
    QCOMPARE(gauge::segmentWidth(100.0), 1.0);
  }

  // 60 − 25 leaves 35, which fills 28 segments (0 to 27). Each sample point is a segment's centre
  // along x, at y 4, halfway down the 9-pixel height.
  void theGaugeIsDrawnFromTheBalance() {
    Scene scene({{makePool("Renders", ResetRule::rolling, "UTC", 60, {{3600.0, 25}})}});
    auto* gauge = scene.find<QWidget>("gauge");
    QVERIFY(gauge);
    QCOMPARE(gauge->height(), 9);
    const double segment = gauge::segmentWidth(gauge->width());
    const auto centre = [&](int i) {
      return QPoint(static_cast<int>(i * (segment + gauge::kGap) + segment / 2), 4);
    };
    // 35 of 60: segments 0 to 27 filled.
    QCOMPARE(pixel(gauge, centre(0)), Palette::forest().rgb());
    QCOMPARE(pixel(gauge, centre(27)), Palette::forest().rgb());
    QVERIFY(pixel(gauge, centre(28)) != Palette::forest().rgb());
    QVERIFY(pixel(gauge, centre(47)) != Palette::forest().rgb());
  }

  // The uses are stored out of order. The list shows 11:30 first and 9:00 last. The two 10:15
  // entries keep their stored order, −3 then −12. The model tester checks the model's consistency
  // while it lives.
  void theHistoryIsNewestFirst() {
    Pool pool = makePool("Renders", ResetRule::day, "UTC", 100);
    pool = withUses(pool, {{at("2025-03-04T09:00:00Z"), 1},
                           {at("2025-03-04T11:30:00Z"), 2},
                           {at("2025-03-04T10:15:00Z"), 3},
                           {at("2025-03-04T10:15:00Z"), 12}});
    Scene scene({{pool}});
    scene.press("historyTab");
    QAbstractItemModelTester tester(scene.model("usageList"),
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(scene.model("usageList")->rowCount(), 4);
    QCOMPARE(scene.cell("usageList", 0), QStringLiteral("Mar 4, 2025 \u00B7 11:30 AM"));
    // Equal instants keep their stored order.
    QCOMPARE(scene.cell("usageList", 1, figureRole()), QStringLiteral("\u22123"));
    QCOMPARE(scene.cell("usageList", 2, figureRole()), QStringLiteral("\u221212"));
    QCOMPARE(scene.cell("usageList", 3), QStringLiteral("Mar 4, 2025 \u00B7 9:00 AM"));
    QCOMPARE(scene.model("usageList")->index(0, 1).data(Qt::AccessibleTextRole).toString(),
             QStringLiteral("Remove usage entry"));
  }

  void aPoolWithoutEntriesSaysSo() {
    Scene scene({{makePool("Fresh", ResetRule::rolling, "UTC", 60)}});
    scene.press("historyTab");
    QVERIFY(!scene.shown("usageList"));
    const auto labels = scene.board->findChildren<QLabel*>();
    QVERIFY(std::any_of(labels.begin(), labels.end(), [](QLabel* label) {
      return label->text() == QStringLiteral("No usage recorded yet.") && label->isVisible();
    }));
  }

  // 20 + 5 used leaves 35. Clicking the newest row's remove cell returns 5, leaving 40, in memory
  // and on disk. Delete on the remaining focused row returns the last 20, leaving 60.
  void removingAnEntryReturnsItsUnits() {
    Scene scene({{makePool("Renders", ResetRule::rolling, "UTC", 60, {{3600.0, 20}, {60.0, 5}})}});
    scene.press("historyTab");
    auto* view = scene.list("usageList");
    QAbstractItemModelTester tester(view->model(),
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(scene.text("availableUnits"), QStringLiteral("35"));
    // The newest entry (5 units) is on top; its remove button is the second cell.
    const QRect button = view->visualRect(view->model()->index(0, 1));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, button.center());
    QCOMPARE(view->model()->rowCount(), 1);
    QCOMPARE(scene.cell("usageList", 0, figureRole()), QStringLiteral("\u221220"));
    QCOMPARE(scene.text("availableUnits"), QStringLiteral("40"));
    QCOMPARE(scene.library().book().pools[0].uses.size(), 1u);
    QCOMPARE(PoolBook::load(scene.world.location())->pools[0].uses.size(), 1u);

    // From the keyboard: Delete on the focused row.
    view->setFocus();
    view->setCurrentIndex(view->model()->index(0, 0));
    QTest::keyClick(view, Qt::Key_Delete);
    QVERIFY(scene.library().book().pools[0].uses.empty());
    QCOMPARE(scene.text("availableUnits"), QStringLiteral("60"));
  }

  // Removing the 20-unit entry shows the undo bar. Undo restores the entry with its id, instant,
  // units and position, as the whole-vector comparisons check.
  void aRemovedEntryCanBeUndone() {
    Scene scene({{makePool("Renders", ResetRule::rolling, "UTC", 60, {{3600.0, 20}, {60.0, 5}})}});
    const std::vector<Use> before = scene.library().book().pools[0].uses;
    scene.press("historyTab");
    auto* view = scene.list("usageList");
    auto* bar = scene.find<QWidget>("undoBar");
    QVERIFY(bar && !bar->isVisible());
    // The older entry (20 units) is the second row.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                      view->visualRect(view->model()->index(1, 1)).center());
    QCOMPARE(scene.library().book().pools[0].uses.size(), 1u);
    QVERIFY(bar->isVisible());
    QCOMPARE(scene.text("undoText"),
             QStringLiteral("Removed \u221220 of Mar 5, 2025 \u00B7 1:07 PM"));
    scene.press("undo");
    QVERIFY(!bar->isVisible());
    // Back with its id, instant and units, in its place, on disk too.
    QCOMPARE(scene.library().book().pools[0].uses, before);
    QCOMPARE(PoolBook::load(scene.world.location())->pools[0].uses, before);
    QCOMPARE(scene.text("availableUnits"), QStringLiteral("35"));

    // Ctrl+Z while the offer stands; nothing once it is gone.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                      view->visualRect(view->model()->index(0, 1)).center());
    // The first Ctrl+Z undoes this second removal. The second finds no offer and must change
    // nothing.
    QTest::keyClick(scene.board, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(scene.library().book().pools[0].uses, before);
    QTest::keyClick(scene.board, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(scene.library().book().pools[0].uses, before);
  }

  void theErrorAlertClearsTheErrorHoweverDismissed_data() {
    QTest::addColumn<bool>("byEscape");
    QTest::newRow("OK") << false;
    QTest::newRow("Escape") << true;
  }
  void theErrorAlertClearsTheErrorHoweverDismissed() {
    QFETCH(bool, byEscape);
    Scene scene({{makePool("Plan", ResetRule::subscriptionMonth, "UTC", 60, {},
                           kBoardNow + Seconds(86400.0))}});
    const Uuid poolID = scene.library().book().pools[0].id;
    // change reports the refusal as a false value. The library also raises the error that the
    // board shows as the alert.
    QVERIFY(!scene.library().change([&](PoolBook& book) -> std::expected<void, PoolError> {
      auto recorded = book.recordUse(poolID, 5, kBoardNow);
      if (!recorded) return std::unexpected(recorded.error());
      return {};
    }));
    auto* alert = topWindow<QMessageBox>("errorAlert");
    QVERIFY(alert);
    QCOMPARE(alert->windowTitle(), QStringLiteral("Quorvel"));
    QCOMPARE(alert->informativeText(), QStringLiteral("This date precedes activation."));
    if (byEscape) {
      QTest::keyClick(alert, Qt::Key_Escape);
    } else {
      QCOMPARE(alert->buttons().size(), 1);
      QCOMPARE(alert->buttons()[0]->text(), QStringLiteral("OK"));
      QTest::mouseClick(alert->buttons()[0], Qt::LeftButton);
    }
    QVERIFY(!scene.library().error());
    QVERIFY(!topWindow("errorAlert"));
  }

  // Builds a Board directly from the library and a new timeline instead of using Scene. The
  // unreadable file must produce its alert as soon as the board is shown, and Return dismisses it,
  // clearing the error.
  void anUnreadableLibraryShowsItsErrorAtOnce() {
    BoardWorld world;
    testing::writeBytes(world.location(), "{ not json");
    world.open();
    Board board(*world.library, world.timeline.make());
    board.show();
    auto* alert = topWindow<QMessageBox>("errorAlert");
    QVERIFY(alert);
    QVERIFY(alert->informativeText().startsWith("The saved pool library could not be read. "));
    QTest::keyClick(alert, Qt::Key_Return);
    QVERIFY(!world.library->error());
  }

  // Escape on the confirmation changes nothing. Confirming deletes the only pool in memory and on
  // disk, and the board returns to the sample, selected, with "Create pool" and no delete button.
  void deletingTheLastPoolShowsTheSample() {
    Scene scene({{makePool("Only", ResetRule::rolling, "UTC", 60, {{60.0, 5}})}});
    // Cancel changes nothing.
    scene.press("deletePool");
    auto* alert = topWindow<QMessageBox>("deleteAlert");
    QVERIFY(alert);
    QCOMPARE(alert->windowTitle(), QStringLiteral("Delete this pool?"));
    QCOMPARE(alert->text(), QStringLiteral("Delete \u201COnly\u201D?"));
    QCOMPARE(alert->informativeText(),
             QStringLiteral("Its local usage history will also be deleted."));
    QTest::keyClick(alert, Qt::Key_Escape);
    QVERIFY(!topWindow("deleteAlert"));
    QCOMPARE(scene.library().book().pools.size(), 1u);

    scene.press("deletePool");
    alert = topWindow<QMessageBox>("deleteAlert");
    QVERIFY(alert);
    QAbstractButton* confirm = nullptr;
    for (auto* button : alert->buttons()) {
      if (button->text() == QStringLiteral("Delete pool")) confirm = button;
    }
    QVERIFY(confirm);
    QTest::mouseClick(confirm, Qt::LeftButton);
    QVERIFY(!topWindow("deleteAlert"));
    QVERIFY(scene.library().book().pools.empty());
    QVERIFY(PoolBook::load(scene.world.location())->pools.empty());
    QCOMPARE(scene.library().selected(), scene.library().sample().id);
    QCOMPARE(scene.text("header"), QStringLiteral("SAMPLE POOL"));
    QCOMPARE(scene.text("poolName"), QStringLiteral("Studio credits"));
    QCOMPARE(scene.find<QAbstractButton>("action")->text(), QStringLiteral("Create pool"));
    QVERIFY(!scene.shown("deletePool"));
  }

  // With the file watched, units logged by another process show without user action. 60 − 7 = 53,
  // and the history list appears in place of its empty message.
  void aChangeFromAnotherWriterShowsAtOnce() {
    Scene scene({{makePool("Shared", ResetRule::rolling, "UTC", 60)}}, false,
                /*watchFile=*/true);
    scene.press("historyTab");
    QVERIFY(!scene.shown("usageList"));
    // Another process (quorvelctl) logs 7 units.
    QVERIFY(scene.world.logElsewhere(7));
    QTRY_COMPARE(scene.text("availableUnits"), QStringLiteral("53"));
    QVERIFY(scene.shown("usageList"));
    QCOMPARE(scene.cell("usageList", 0, figureRole()), QStringLiteral("\u22127"));
  }

  // The application palette is forced dark. The inner scope destroys the scene before the original
  // palette is restored.
  void theBoardStaysLightOnADarkDesktop() {
    const QPalette before = QApplication::palette();
    QPalette dark = before;
    dark.setColor(QPalette::Window, Qt::black);
    dark.setColor(QPalette::WindowText, Qt::white);
    dark.setColor(QPalette::Base, Qt::black);
    QApplication::setPalette(dark);
    {
      Scene scene;
      QCOMPARE(scene.board->palette().color(QPalette::WindowText), Palette::ink());
      QCOMPARE(scene.find<QScrollArea>("detail")->viewport()->palette().color(QPalette::Window),
               Palette::paper());
      // The board's ink and paper colours stay as set despite the dark palette. Pixels at two
      // fixed points are expected in forest and paper.
      QCOMPARE(pixel(scene.board, QPoint(100, 600)), Palette::forest().rgb());
      QCOMPARE(pixel(scene.board, QPoint(940, 620)), Palette::paper().rgb());
    }
    QApplication::setPalette(before);
  }

  // At the window's default size every tab of the detail column shows whole, for a day pool
  // and for a month pool (whose chart has its two switches).
  void theDefaultSizeShowsEveryTabWhole() {
    const PoolBook book{{makePool("Nightly builds", ResetRule::day, "Europe/Berlin", 40,
                                  {{3600.0, 8}, {86400.0 * 3, 12}}),
                         makePool("Voice studio credits", ResetRule::month, "Europe/Berlin", 5000,
                                  {{3600.0, 120}, {86400.0 * 40, 300}})}};
    ManagerScene scene(book);
    // Uses the default size for an empty screen rectangle.
    scene.window->resize(ManagerWindow::defaultSize(QRect()));
    auto* bar = scene.find<QScrollArea>("detail")->verticalScrollBar();
    for (const Pool& pool : book.pools) {
      scene.world.library->select(pool.id);
      for (const char* tab : {"scheduleTab", "historyTab", "usageTab"}) {
        scene.find<QAbstractButton>(tab)->click();
        // qWait(0) processes pending events so the layout settles before the scroll bar is read. A
        // maximum of 0 means the tab fits without scrolling.
        QTest::qWait(0);
        QVERIFY2(bar->maximum() == 0, qPrintable(QStringLiteral("%1, %2: %3 px more")
                                                     .arg(QString::fromStdString(pool.name))
                                                     .arg(QLatin1String(tab))
                                                     .arg(bar->maximum())));
      }
    }
  }

  void theWindowHasAMinimumSize() {
    Scene scene;
    // The request for 300×200 is held at the board's minimum of 760×530. The sidebar's width stays
    // at 205.
    scene.window.resize(300, 200);
    QCoreApplication::processEvents();
    QVERIFY(scene.window.width() >= 760);
    QVERIFY(scene.window.height() >= 530);
    QCOMPARE(scene.board->minimumSize(), QSize(760, 530));
    QCOMPARE(scene.find<QWidget>("sidebar")->width(), 205);
  }

  void longNamesAndZonesAreShortened() {
    Scene scene({{makePool("A pool with a name long enough to need three lines in the list",
                           ResetRule::rolling, "America/Argentina/ComodRivadavia", 60)}});
    // Two lines in the row (and the gap to the next).
    const QFontMetrics metrics(scene.pools()->font());
    // The name is cut to two lines. The row's height is two line spacings plus 20 and a 4-pixel
    // gap.
    QCOMPARE(scene.pools()->visualRect(scene.pools()->model()->index(0, 0)).height(),
             2 * metrics.lineSpacing() + 20 + 4);
    scene.window.resize(760, 530);
    QCoreApplication::processEvents();
    auto* zone = scene.find<QWidget>("poolZone");
    // Narrowed to 120 px, the zone keeps its start and end with an ellipsis between them, which is
    // read from its "shownText" property.
    zone->resize(120, zone->height());
    const QString shown = zone->property("shownText").toString();
    QVERIFY(shown.startsWith(QStringLiteral("Ameri")));
    QVERIFY(shown.contains(QStringLiteral("\u2026")));
    QVERIFY(shown.endsWith(QStringLiteral("vadavia")));
  }

  void theKeyboardReachesEverything() {
    const PoolBook book{{makePool("First", ResetRule::rolling, "UTC", 60, {{60.0, 5}}),
                         makePool("Second", ResetRule::rolling, "UTC", 60)}};
    Scene scene(book);
    scene.window.activateWindow();
    // The window opens with the pools in hand.
    QTRY_COMPARE(QApplication::focusWidget(), scene.pools());
    // Arrows choose along the list, on to "Add pool" and back.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    QCOMPARE(scene.library().selected(), book.pools[1].id);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("addPool"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
    QCOMPARE(QApplication::focusWidget(), scene.pools());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
    QCOMPARE(scene.library().selected(), book.pools[0].id);
    // Tab: the list, "Add pool", the pool's actions, the tabs, "Set units left…", the action
    // button; nothing in between ("Alerts…" waits for the app's settings).
    const char* order[] = {"addPool",    "exportHistory", "edit",      "scheduleTab",
                           "historyTab", "usageTab",      "unitsLeft", "action"};
    // Each Tab must land on the next name in this order, with no widget in between.
    for (const char* name : order) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      QCOMPARE(QApplication::focusWidget()->objectName(), QString::fromLatin1(name));
    }
    // Left and Right switch the tabs.
    scene.find<QWidget>("scheduleTab")->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    QVERIFY(scene.shown("usageHistory"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
    QVERIFY(scene.shown("releaseSchedule"));
  }

  // The row roles the delegate draws from.
  static int figureRole() { return Qt::UserRole + 2; }
};

QUORVEL_UI_TEST(BoardTest)
#include "BoardTest.moc"
