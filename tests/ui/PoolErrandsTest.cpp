// SPDX-License-Identifier: GPL-3.0-or-later
// What the pool manager offers beyond logging: the pace under the gauge, putting the units
// left right, a pool's alerts, the usage chart under its own tab and the export of a pool's
// history.

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>

#include <expected>
#include <string>
#include <vector>

#include "BoardFixture.h"
#include "UiTest.h"
#include "board/TabBar.h"
#include "board/UsageChart.h"
#include "quorvel/core/History.h"
#include "quorvel/ui/AlertsEditor.h"
#include "quorvel/ui/Board.h"
#include "quorvel/ui/UnitsLeftEditor.h"

using namespace quorvel;
using namespace quorvel::test;

namespace {

// Errands bundles a board world, a host window and the board shown in that window, so each test
// builds its pool book and gets a visible board in one line.
struct Errands {
  BoardWorld world;
  QWidget window;
  Board* board = nullptr;

  // watchFile is passed through to the world's open; the pool-gone test sets it so the window
  // follows changes another writer makes to the file.
  explicit Errands(const PoolBook& book, bool watchFile = false) {
    world.open(book, false, watchFile);
    board = world.show(window);
  }
  Library& library() { return *world.library; }
  template <typename T = QWidget>
  T* find(const char* name) const {
    return board->findChild<T*>(QString::fromLatin1(name));
  }
  QString text(const char* name) const { return find<QLabel>(name)->text(); }
  // isVisibleTo(board) asks whether the widget would show along with the board, whether or not the
  // host window itself is on screen.
  bool shown(const char* name) const { return find(name)->isVisibleTo(board); }
  void press(const char* name) const {
    QTest::mouseClick(find<QAbstractButton>(name), Qt::LeftButton);
  }
  template <typename T>
  T* sheet() const {
    return openSheet<T>(*board);
  }
  // Rereads the book from the file the world points to, so checks see what was saved rather than
  // the library's memory; it dereferences the load result and so presumes the file parses.
  PoolBook onDisk() const { return *PoolBook::load(world.location()); }
};

// Scans the top-level widgets for a visible one with the given object name; returns null when none
// is visible or when the match is not a QMessageBox.
QMessageBox* visibleAlert(const char* name) {
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (top->objectName() == QLatin1String(name) && top->isVisible()) {
      return qobject_cast<QMessageBox*>(top);
    }
  }
  return nullptr;
}

// selectAll makes the typed keys replace the old text; an empty text sends nothing through
// keyClicks, so Delete is pressed to clear the selection instead.
void type(QWidget* sheet, const char* field, const QString& text) {
  auto* edit = sheet->findChild<QLineEdit*>(field);
  edit->selectAll();
  if (text.isEmpty()) QTest::keyClick(edit, Qt::Key_Delete);
  QTest::keyClicks(edit, text);
}

// A hidden message label yields an empty string, so text left over from an earlier message does
// not count.
QString message(QWidget* sheet) {
  auto* label = sheet->findChild<QLabel*>("message");
  return label->isVisible() ? label->text() : QString();
}

// Drops the Uuid of a recorded use and keeps only its error, to fit the void result that library
// change callbacks return.
std::expected<void, PoolError> logged(const std::expected<Uuid, PoolError>& recorded) {
  if (!recorded) return std::unexpected(recorded.error());
  return {};
}

// A settings file played by the test: what was read and written, and a refusal on demand.
struct FakeSettings {
  // stored is returned on each read and replaced on each accepted write.
  PoolSettings stored;
  std::vector<std::pair<Uuid, PoolSettings>> writes;
  std::vector<Uuid> reads;
  std::string refusal;

  // Both lambdas capture this, so the FakeSettings must outlive any board given this access.
  AlertSettingsAccess access() {
    return {.read =
                [this](const Uuid& poolID) {
                  reads.push_back(poolID);
                  return stored;
                },
            .write = [this](const Uuid& poolID,
                            const PoolSettings& settings) -> std::expected<void, std::string> {
              // A non-empty refusal fails the write before anything is recorded, so writes and
              // stored stay as they were.
              if (!refusal.empty()) return std::unexpected(refusal);
              writes.emplace_back(poolID, settings);
              stored = settings;
              return {};
            }};
  }
};

}  // namespace

// Lets Pool travel through the QTest data columns and QFETCH below.
Q_DECLARE_METATYPE(quorvel::Pool)

class PoolErrandsTest : public QObject {
  Q_OBJECT

 private slots:
  // kBoardNow is 14:07:30 UTC, 9:07:30 in New York.
  void thePaceLineFollowsThePool_data() {
    QTest::addColumn<Pool>("pool");
    QTest::addColumn<QString>("expected");
    // 30 used in 9 h 07 min 30 s: the other 30 last as long again.
    QTest::newRow("day pool, empty before its reset")
        << makePool("Renders", ResetRule::day, "America/New_York", 60, {{7200.0, 30}})
        << QStringLiteral("At this pace: empty at 6:15 PM");
    // UTC day with 14 h 07 min 30 s gone and 10 used: the 9 h 52 min 30 s left before midnight use
    // 10 × 9.875 / 14.125 ≈ 7 more, so 60 − 10 − 7 = 43 remain at reset.
    QTest::newRow("day pool, lasting to its reset")
        << makePool("Renders", ResetRule::day, "UTC", 60, {{3600.0, 10}})
        << QStringLiteral("At this pace: 43 left at reset");
    // 20 + 20 + 10 = 50 of 60 units are in use at once; the expected line is only a lower bound
    // because the row counts on uses coming back as the rolling window passes them.
    QTest::newRow("rolling pool kept up by its returns")
        << makePool("Renders", ResetRule::rolling, "UTC", 60,
                    {{4.5 * 3600, 20}, {3 * 3600.0, 20}, {3600.0, 10}})
        << QStringLiteral("At this pace: at least 5 left");
    // A use two days old lies before today's UTC window, so there is no rate to project and the
    // pace line is empty and hidden.
    QTest::newRow("no use in this window")
        << makePool("Renders", ResetRule::day, "UTC", 60, {{86400.0 * 2, 10}}) << QString();
  }
  void thePaceLineFollowsThePool() {
    QFETCH(Pool, pool);
    QFETCH(QString, expected);
    Errands w(PoolBook{{pool}});
    QCOMPARE(w.text("pace"), expected);
    // The label must be hidden exactly when it has nothing to say.
    QCOMPARE(w.shown("pace"), !expected.isEmpty());
  }

  void thePaceMovesWithTheTicksAndEveryChange() {
    const Pool pool = makePool("Renders", ResetRule::day, "UTC", 60, {{7200.0, 45}});
    Errands w(PoolBook{{pool}});
    // 45 in 14 h 07 min 30 s; the 15 left last 4 h 42 min 30 s more.
    QCOMPARE(w.text("pace"), QStringLiteral("At this pace: empty at 6:50 PM"));
    // An hour on, the same 45 spread over an hour more.
    w.world.clock->set(kBoardNow + Seconds(3600.0));
    // The clock is set first so the tick fired at the same instant reads the new time; with 15 h
    // 07 min 30 s gone, the 15 left last 15 × 15.125 / 45 h = 5 h 02 min 30 s, to 20:10.
    QVERIFY(w.world.timeline.fire(kBoardNow + Seconds(3600.0)));
    QCOMPARE(w.text("pace"), QStringLiteral("At this pace: empty at 8:10 PM"));
    // A use logged anywhere is counted at once.
    QVERIFY(w.library().change([&](PoolBook& book) -> std::expected<void, PoolError> {
      return logged(book.recordUse(pool.id, 15, kBoardNow + Seconds(3600.0)));
    }));
    QCOMPARE(w.text("pace"), QString());
    QVERIFY(!w.shown("pace"));
  }

  void settingTheUnitsLeft_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("uses");      // on disk afterwards
    QTest::addColumn<bool>("closed");   // the sheet
    QTest::addColumn<QString>("said");  // in the sheet
    // The pool starts at 55 left (60 minus a use of 5): typing 50 logs the difference of 5, 55
    // leaves the file alone, and 56 would need a logged use removed.
    QTest::newRow("lower: one use of the difference") << "50" << 2 << true << QString();
    QTest::newRow("equal: nothing changes") << "55" << 1 << true << QString();
    QTest::newRow("higher: refused in the sheet")
        << "56" << 1 << false
        << QStringLiteral("Quorvel can only lower the balance; removing a logged use raises it.");
  }
  void settingTheUnitsLeft() {
    QFETCH(QString, typed);
    QFETCH(int, uses);
    QFETCH(bool, closed);
    QFETCH(QString, said);
    const Pool pool = makePool("Renders", ResetRule::rolling, "UTC", 60, {{600.0, 5}});
    Errands w(PoolBook{{pool}});
    // An old time on the file tells a rewrite apart.
    const QString path = QString::fromStdString(w.world.location().string());
    const QDateTime old = QDateTime::currentDateTimeUtc().addDays(-3);
    {
      QFile file(path);
      // setFileTime needs the file open; the block closes it again before the board writes
      // anything.
      QVERIFY(file.open(QIODevice::ReadWrite));
      QVERIFY(file.setFileTime(old, QFileDevice::FileModificationTime));
    }
    w.press("unitsLeft");
    auto* sheet = w.sheet<UnitsLeftEditor>();
    QVERIFY(sheet);
    QVERIFY(sheet->isModal());
    auto* field = sheet->findChild<QLineEdit*>("left");
    QCOMPARE(field->text(), QStringLiteral("55"));
    // The entry is stamped when the count is set, not when the sheet opened.
    w.world.clock->set(kBoardNow + Seconds(30.0));
    type(sheet, "left", typed);
    // Return in the field submits the typed count.
    QTest::keyClick(field, Qt::Key_Return);
    // A closed sheet means the value was accepted; the refused row keeps the sheet open with its
    // message.
    QCOMPARE(w.sheet<UnitsLeftEditor>() == nullptr, closed);
    if (!closed) QCOMPARE(message(sheet), said);
    // No row, not even the refused one, may raise an error alert: the refusal is said in the sheet
    // only.
    QVERIFY(!visibleAlert("errorAlert"));
    const PoolBook onDisk = w.onDisk();
    QCOMPARE(onDisk.pools[0].uses.size(), std::size_t(uses));
    // Two uses means the difference was logged: 5 units, stamped at the clock time set before
    // typing.
    if (uses == 2) {
      const Use& added = onDisk.pools[0].uses.back();
      QCOMPARE(added.units, 5);
      QCOMPARE(added.at, kBoardNow + Seconds(30.0));
      QCOMPARE(w.text("availableUnits"), QStringLiteral("50"));
    } else {
      // Not even rewritten.
      QCOMPARE(QFileInfo(path).lastModified().toUTC(), old);
      // Comparing the whole pool also checks that the library in memory kept its single use
      // unchanged.
      QCOMPARE(w.library().book().pools[0], pool);
    }
  }

  void theUnitsLeftSheetTakesOnlyCountsAndEscapeCancels() {
    // Markup in the name checks that the label shows it literally, in plain text format, not as
    // rich text.
    Errands w(PoolBook{{makePool("R&D <b>renders</b>", ResetRule::rolling, "UTC", 60)}});
    w.press("unitsLeft");
    auto* sheet = w.sheet<UnitsLeftEditor>();
    // The sheet names its pool, as written.
    QCOMPARE(sheet->findChild<QLabel*>("poolName")->text(), QStringLiteral("R&D <b>renders</b>"));
    QCOMPARE(sheet->findChild<QLabel*>("poolName")->textFormat(), Qt::PlainText);
    auto* set = sheet->findChild<QPushButton*>("set");
    // Empty, negative, fractional, wordy and space-padded entries all leave set disabled; the text
    // is handed to QVERIFY2 to name the failing case.
    for (const char* text : {"", "-1", "2.5", "ten", "12 "}) {
      type(sheet, "left", QString::fromLatin1(text));
      QVERIFY2(!set->isEnabled(), text);
    }
    // Zero is a valid count and enables set.
    type(sheet, "left", QStringLiteral("0"));
    QVERIFY(set->isEnabled());
    QTest::keyClick(sheet, Qt::Key_Escape);
    QVERIFY(!w.sheet<UnitsLeftEditor>());
    // Escape closes the sheet without logging any use.
    QVERIFY(w.onDisk().pools[0].uses.empty());
  }

  void theUnitsLeftSheetRefusesAPoolThatIsGone() {
    const PoolBook book{{makePool("Kept", ResetRule::rolling, "UTC", 60),
                         makePool("Doomed", ResetRule::rolling, "UTC", 60)}};
    // Watching the file lets the window reload when another writer changes it.
    Errands w(book, /*watchFile=*/true);
    w.library().select(book.pools[1].id);
    w.press("unitsLeft");
    auto* sheet = w.sheet<UnitsLeftEditor>();
    type(sheet, "left", QStringLiteral("40"));
    // Another writer (quorvelctl delete) removes the pool; the window follows.
    QVERIFY(w.world.removeElsewhere(book.pools[1].id));
    // QTRY_COMPARE spins the event loop until the watcher's reload reaches the library.
    QTRY_COMPARE(w.library().book().pools.size(), std::size_t(1));
    QTest::keyClick(sheet->findChild<QLineEdit*>("left"), Qt::Key_Return);
    // The sheet stays open so the typed count is not lost, while the error goes to an alert box.
    QCOMPARE(w.sheet<UnitsLeftEditor>(), sheet);
    QVERIFY(visibleAlert("errorAlert"));
    QCOMPARE(visibleAlert("errorAlert")->informativeText(),
             QStringLiteral("This pool no longer exists."));
    // The file holds only the kept pool; the 40 typed for the removed one was never written.
    QCOMPARE(w.onDisk(), PoolBook{{book.pools[0]}});
  }

  void alertsAreOfferedOnceTheSettingsAreReachable() {
    Errands w(PoolBook{{makePool("Renders", ResetRule::rolling, "UTC", 60)}});
    QVERIFY(!w.shown("alerts"));
    FakeSettings settings;
    w.board->setAlertSettings(settings.access());
    QVERIFY(w.shown("alerts"));
    // An empty access hides the button again, so the button tracks whether settings can be
    // reached.
    w.board->setAlertSettings({});
    QVERIFY(!w.shown("alerts"));
  }

  void theAlertsSheetReadsAndWritesThePoolsSettings() {
    const PoolBook book{{makePool("R&D credits", ResetRule::rolling, "UTC", 60),
                         makePool("Renders", ResetRule::rolling, "UTC", 60)}};
    Errands w(book);
    FakeSettings settings;
    settings.stored = {.alerts = true, .low = LowThreshold::units(9)};
    w.board->setAlertSettings(settings.access());
    w.press("alerts");
    auto* sheet = w.sheet<AlertsEditor>();
    QVERIFY(sheet);
    // One read, for the first pool, which is current without any call to select.
    QCOMPARE(settings.reads, std::vector<Uuid>{book.pools[0].id});
    QCOMPARE(sheet->findChild<QLabel*>("poolName")->text(), QStringLiteral("R&D credits"));
    auto* on = sheet->findChild<QCheckBox*>("alertsOn");
    auto* kind = sheet->findChild<QComboBox*>("thresholdKind");
    auto* save = sheet->findChild<QPushButton*>("save");
    QVERIFY(on->isChecked());
    QCOMPARE(sheet->findChild<QLineEdit*>("threshold")->text(), QStringLiteral("9"));
    // Index 0 is percent of capacity and 1 is units, as the refused table below relies on.
    QCOMPARE(kind->currentIndex(), 1);  // units

    // Out of range or not a number: nothing to save, and a line under the field says why
    // (an empty field says so itself).
    auto* problem = sheet->findChild<QLabel*>("thresholdProblem");
    const QString percent = QStringLiteral("Enter a whole number from 0 to 100.");
    const QString units = QStringLiteral("Enter a whole number from 0 to 10,000,000.");
    // Each row sets the kind before typing, so the range message matches it: 0 to 100 for percent,
    // 0 to 10,000,000 for units.
    const struct {
      int kind;
      const char* text;
      QString said;
    } refused[] = {{0, "150", percent},  {0, "-5", percent},    {0, "abc", percent},
                   {0, "12.5", percent}, {0, "5 %x", percent},  {0, "", QString()},
                   {1, "abc", units},    {1, "20000000", units}};
    for (const auto& each : refused) {
      kind->setCurrentIndex(each.kind);
      type(sheet, "threshold", QString::fromLatin1(each.text));
      QVERIFY2(!save->isEnabled(), each.text);
      // The problem line counts only while visible, so an empty field with a hidden line compares
      // equal to an empty string.
      QCOMPARE(problem->isVisible() ? problem->text() : QString(), each.said);
    }
    kind->setCurrentIndex(0);  // % of capacity
    type(sheet, "threshold", QStringLiteral("25"));
    QVERIFY(save->isEnabled());
    QVERIFY(!problem->isVisible());
    // A store that cannot write: said in the sheet on one line, the sheet stays as set.
    type(sheet, "threshold", QStringLiteral("25"));
    // The refusal holds a newline; the sheet is expected to show it with a space in its place.
    settings.refusal = "The settings could not be saved:\nNo space left on device";
    QTest::mouseClick(save, Qt::LeftButton);
    QCOMPARE(w.sheet<AlertsEditor>(), sheet);
    QCOMPARE(message(sheet),
             QStringLiteral("The settings could not be saved: No space left on device"));
    // The fake refused before recording, so no write reached storage.
    QVERIFY(settings.writes.empty());

    settings.refusal.clear();
    // Return in the threshold field saves; with the refusal cleared, the write is recorded for the
    // first pool and the sheet closes.
    QTest::keyClick(sheet->findChild<QLineEdit*>("threshold"), Qt::Key_Return);
    QVERIFY(!w.sheet<AlertsEditor>());
    QCOMPARE(settings.writes.size(), std::size_t(1));
    QCOMPARE(settings.writes[0].first, book.pools[0].id);
    QCOMPARE(settings.writes[0].second,
             (PoolSettings{.alerts = true, .low = LowThreshold::percentage(25)}));

    // Off: the threshold waits, unchanged, for alerts to come back on.
    w.press("alerts");
    sheet = w.sheet<AlertsEditor>();
    QCOMPARE(sheet->findChild<QLineEdit*>("threshold")->text(), QStringLiteral("25"));
    sheet->findChild<QCheckBox*>("alertsOn")->setChecked(false);
    // Turning alerts off disables the threshold field, so the 500 typed next does not take and the
    // saved threshold stays at 25 percent.
    QVERIFY(!sheet->findChild<QLineEdit*>("threshold")->isEnabled());
    type(sheet, "threshold", QStringLiteral("500"));
    QTest::mouseClick(sheet->findChild<QPushButton*>("save"), Qt::LeftButton);
    QCOMPARE(settings.writes.back().second,
             (PoolSettings{.alerts = false, .low = LowThreshold::percentage(25)}));

    // Escape changes nothing.
    w.press("alerts");
    QTest::keyClick(w.sheet<AlertsEditor>(), Qt::Key_Escape);
    QVERIFY(!w.sheet<AlertsEditor>());
    // Still two writes: the one saved at 25 percent and the one with alerts off.
    QCOMPARE(settings.writes.size(), std::size_t(2));
  }

  void theAlertsSheetRefusesAPoolThatIsGone() {
    const PoolBook book{{makePool("Kept", ResetRule::rolling, "UTC", 60),
                         makePool("Doomed", ResetRule::rolling, "UTC", 60)}};
    Errands w(book);
    FakeSettings settings;
    w.board->setAlertSettings(settings.access());
    w.library().select(book.pools[1].id);
    w.press("alerts");
    auto* sheet = w.sheet<AlertsEditor>();
    // The pool is removed in memory through the library while the sheet is open, with no other
    // file writer involved.
    QVERIFY(w.library().change([&](PoolBook& each) {
      each.removePool(book.pools[1].id);
      return std::expected<void, PoolError>{};
    }));
    QTest::mouseClick(sheet->findChild<QPushButton*>("save"), Qt::LeftButton);
    QCOMPARE(w.sheet<AlertsEditor>(), sheet);
    // Unlike the units-left sheet, the alerts sheet reports the missing pool in its own message
    // line and never calls the store.
    QCOMPARE(message(sheet), QStringLiteral("This pool no longer exists."));
    QVERIFY(settings.writes.empty());
  }

  void theUsageTabComesThirdAndShowsTheCurrentPool() {
    const PoolBook book{
        {makePool("Nightly", ResetRule::day, "UTC", 24, {{3600.0, 3}, {86400.0, 7}}),
         makePool("Studio", ResetRule::month, "Europe/Berlin", 500, {{86400.0 * 39, 90}})}};
    Errands w(book);
    auto* tabs = w.find<board::TabBar>("tabBar");
    // Three buttons, the third of them Usage.
    QCOMPARE(tabs->buttons().size(), 3);
    QCOMPARE(tabs->buttons()[2]->text(), QStringLiteral("Usage"));
    auto* chart = w.find<board::UsageChart>("usageChart");
    QVERIFY(!chart->isVisibleTo(w.board));
    w.press("usageTab");
    QVERIFY(chart->isVisibleTo(w.board));
    QVERIFY(!w.shown("releaseSchedule"));
    // The first pool is current: 3 units an hour ago and 7 a day ago total 10, with the older day
    // the busiest.
    QCOMPARE(chart->summary(), QStringLiteral("30 days: 10 units, most on Mar 4 (7)"));
    // A day pool offers no windows button.
    QVERIFY(!chart->windowsButton()->isVisibleTo(w.board));

    // The chart follows the selection, and a month pool offers its windows.
    w.library().select(book.pools[1].id);
    QVERIFY(chart->windowsButton()->isVisibleTo(w.board));
    // The month pool offers a view by reset windows, labelled for twelve of them.
    QCOMPARE(chart->windowsButton()->text(), QStringLiteral("12 months"));
    QTest::mouseClick(chart->windowsButton(), Qt::LeftButton);
    QCOMPARE(chart->view(), board::UsageChart::View::windows);
    // Its one use of 90, 39 days back, falls in a single month, which is therefore also the
    // busiest.
    QCOMPARE(chart->summary(), QStringLiteral("12 months: 90 units, most in Jan 2025 (90)"));

    // And every change: a use logged now is today's.
    w.library().select(book.pools[0].id);
    QVERIFY(w.library().change([&](PoolBook& each) -> std::expected<void, PoolError> {
      return logged(each.recordUse(book.pools[0].id, 4, kBoardNow));
    }));
    // The last bucket is today's: 3 units from an hour ago plus the 4 logged now make 7.
    QCOMPARE(chart->buckets().back().units, 7);
  }

  void exportWritesThePoolsHistoryWhereTheUserChooses() {
    Pool pool = makePool("Renders / nightly", ResetRule::rolling, "Europe/Berlin", 60,
                         {{600.0, 5}, {7200.0, 3}});
    const PoolBook book{{pool, makePool("Other", ResetRule::day, "UTC", 10, {{60.0, 1}})}};
    Errands w(book);
    // QTemporaryDir removes its folder when the test returns.
    QTemporaryDir out;
    QString suggested;
    QString chosen = out.filePath(QStringLiteral("renders.csv"));
    // The board asks this callback for a path, handing it the suggested one; returning an empty
    // string plays a cancelled dialog.
    w.board->setSaveLocation([&](QWidget*, const QString& offered) {
      suggested = offered;
      return chosen;
    });
    // Named after the pool, in the documents folder; no "/" to make a folder of it. Without
    // a documents folder, in the home folder, never the process's working folder.
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    QDir(documents).removeRecursively();
    w.press("exportHistory");
    // The "/" in the pool name becomes " - ", so the suggestion stays a single file name.
    QCOMPARE(QFileInfo(suggested).fileName(), QStringLiteral("Renders - nightly history.csv"));
    QCOMPARE(QFileInfo(suggested).absolutePath(), QDir::homePath());
    QVERIFY(QDir().mkpath(documents));
    w.press("exportHistory");
    QCOMPARE(QFileInfo(suggested).absolutePath(), documents);
    QFile written(chosen);
    QVERIFY(written.open(QIODevice::ReadOnly));
    // The file must match historyCsv filtered to this pool, so the other pool's use is left out.
    QCOMPARE(written.readAll().toStdString(), historyCsv(book, HistoryFilter{.pool = pool.id}));
    written.close();
    // Written whole and renamed into place: nothing else is left in the folder.
    QCOMPARE(QDir(out.path()).entryList(QDir::Files), QStringList{QStringLiteral("renders.csv")});

    // Cancelled: nothing written, nothing said.
    chosen.clear();
    w.press("exportHistory");
    // Cancelling raises no export alert.
    QVERIFY(!visibleAlert("exportAlert"));

    // A place that cannot be written: one line says why, and no file is made.
    chosen = out.filePath(QStringLiteral("missing/renders.csv"));
    // The subfolder "missing" does not exist, so writing there fails.
    w.press("exportHistory");
    QMessageBox* alert = visibleAlert("exportAlert");
    QVERIFY(alert);
    QCOMPARE(alert->text(), QStringLiteral("The history could not be exported."));
    QVERIFY(!alert->informativeText().isEmpty());
    // The reason is a single line, with no newline in it.
    QVERIFY(!alert->informativeText().contains(QLatin1Char('\n')));
    // Nothing is created at the chosen path either.
    QVERIFY(!QFileInfo::exists(chosen));
    QTest::keyClick(alert, Qt::Key_Escape);
    QVERIFY(!visibleAlert("exportAlert"));
  }
};

QUORVEL_UI_TEST(PoolErrandsTest)
#include "PoolErrandsTest.moc"
