// SPDX-License-Identifier: GPL-3.0-or-later
#include <QFile>
#include <QMenu>
#include <QSignalSpy>

#include <QTest>
#include <expected>

#include "UiFixture.h"
#include "UiTest.h"
#include "quorvel/ui/TrayItem.h"

using namespace quorvel;
using namespace quorvel::test;

namespace {

// Records what the tray item hands over.
class RecordingBackend final : public TrayBackend {
 public:
  // Counts live backends across all instances, so a test can see that the item destroyed a backend
  // it replaced.
  RecordingBackend() { ++alive; }
  ~RecordingBackend() override { --alive; }

  // Each call is appended, so tests see every title and tooltip handed over, in order.
  void setTitle(const QString& title) override { titles.append(title); }
  void setToolTip(const QString& toolTip) override { toolTips.append(toolTip); }
  // Counts every icon handed over, so a test can tell whether the item redrew.
  void setIcon(const QIcon& icon) override {
    ++icons;
    lastIcon = icon;
  }
  void setAttention(bool on) override { attention = on; }
  void setMenu(QMenu* given) override { menu = given; }
  // Emits activated as a tray would on a click at that place.
  void click(QRect anchor) { emit activated(anchor); }

  // Shared by every instance; theItemMovesToTheBestTrayThereIs resets it to 0 before counting.
  static inline int alive = 0;
  QStringList titles;
  QStringList toolTips;
  int icons = 0;
  QIcon lastIcon;
  bool attention = false;
  QMenu* menu = nullptr;
};

// The desktop's trays, as the test sets them; each backend made is recorded.
class FakeHosts final : public TrayHosts {
 public:
  // A status notifier watcher wins over an XEmbed tray; with neither there is no tray.
  TrayKind best() const override {
    if (statusNotifier) return TrayKind::statusNotifier;
    return xembed ? TrayKind::systemTray : TrayKind::none;
  }
  // Each request is recorded by kind, and last points at the newest backend while ownership passes
  // to the caller.
  std::unique_ptr<TrayBackend> makeBackend(TrayKind kind) override {
    made.append(kind);
    auto backend = std::make_unique<RecordingBackend>();
    last = backend.get();
    return backend;
  }
  // Sets both flags before announcing the change, so the item sees one consistent desktop.
  void set(bool notifier, bool embed) {
    statusNotifier = notifier;
    xembed = embed;
    emit changed();
  }

  bool statusNotifier = false;
  bool xembed = false;
  QList<TrayKind> made;
  RecordingBackend* last = nullptr;
};

// The library is declared first and so destroyed after the item; backend points into the backend
// the item now owns and is valid while the item lives.
struct Tray {
  TestLibrary store;
  RecordingBackend* backend;
  std::unique_ptr<TrayItem> item;

  Tray() {
    auto recording = std::make_unique<RecordingBackend>();
    backend = recording.get();
    item = std::make_unique<TrayItem>(store.library, std::move(recording));
  }
};

}  // namespace

class TrayItemTest : public QObject {
  Q_OBJECT

 private slots:
  void anEmptyBookShowsTheNameAndTheTimer() {
    Tray tray;
    // With no pools the title is the app's name with the timer glyph.
    QCOMPARE(tray.item->title(), QStringLiteral("◷ Quorvel"));
    QCOMPARE(tray.backend->titles, QStringList{QStringLiteral("◷ Quorvel")});
    QCOMPARE(tray.item->figure(), TrayFigure{});
    // One icon drawn at construction.
    QCOMPARE(tray.backend->icons, 1);
    QVERIFY(!tray.backend->lastIcon.isNull());
  }

  void theTitleAndFigureFollowEachPublication() {
    Tray tray;
    tray.store.addPool("Studio", 60, 23);
    // 60 capacity less 23 used leaves 37; the countdown runs to when that use returns.
    QCOMPARE(tray.item->title(), QStringLiteral("◷ 37 · 5h 0m"));
    QCOMPARE(tray.item->figure().number, 37);
    // The first pool changed the figure, hence a second icon.
    QCOMPARE(tray.backend->icons, 2);
    // The label follows the first pool only.
    tray.store.addPool("Second", 10);
    QCOMPARE(tray.item->title(), QStringLiteral("◷ 37 · 5h 0m"));
    // The second pool leaves the first pool's figure as it was, so no icon is redrawn.
    QCOMPARE(tray.backend->icons, 2);
  }

  void theMenuClockMovesTheCountdownAndRedrawsOnlyAChangedFigure() {
    Tray tray;
    tray.store.addPool("Studio", 60, 23);
    const int iconsBefore = tray.backend->icons;
    tray.store.clock->advance(Seconds(30));
    // After 30 s the remaining 4h 59m 30s still reads 5h 0m: the countdown shows whole minutes
    // rounded up.
    QVERIFY(tray.store.menuTimer.fire());
    QCOMPARE(tray.item->title(), QStringLiteral("◷ 37 · 5h 0m"));
    tray.store.clock->advance(Seconds(60));
    QVERIFY(tray.store.menuTimer.fire());
    // After 90 s in all, 4h 58m 30s reads 4h 59m.
    QCOMPARE(tray.item->title(), QStringLiteral("◷ 37 · 4h 59m"));
    // The units left did not change: no new icon.
    QCOMPARE(tray.backend->icons, iconsBefore);
    // Five hours on, the entry has returned.
    tray.store.clock->advance(Seconds(5 * 3600));
    QVERIFY(tray.store.menuTimer.fire());
    // The use has returned, so the title switches to the plain count left.
    QCOMPARE(tray.item->title(), QStringLiteral("◷ 60 left"));
    QCOMPARE(tray.item->figure().number, 60);
    QCOMPARE(tray.backend->icons, iconsBefore + 1);
  }

  void theFigureBecomesAGaugePastThreeDigits_data() {
    QTest::addColumn<qint64>("capacity");
    QTest::addColumn<qint64>("used");
    QTest::addColumn<qint64>("number");
    QTest::addColumn<qint64>("eighths");
    QTest::addColumn<bool>("low");
    // Eighths is the share left rounded down: 37 of 60 is 4.93 eighths, giving 4; 999 of 1000
    // gives 7 and 4000000 of 10000000 gives 3.
    QTest::newRow("37 of 60") << qint64(60) << qint64(23) << qint64(37) << qint64(4) << false;
    QTest::newRow("12 of 60 is low") << qint64(60) << qint64(48) << qint64(12) << qint64(1) << true;
    QTest::newRow("none left") << qint64(60) << qint64(60) << qint64(0) << qint64(0) << true;
    QTest::newRow("999 of 1000") << qint64(1000) << qint64(1) << qint64(999) << qint64(7) << false;
    // Past three digits the number is -1 and only the eighths show the share.
    QTest::newRow("10000000 full")
        << qint64(10000000) << qint64(0) << qint64(-1) << qint64(8) << false;
    QTest::newRow("4000000 of 10000000")
        << qint64(10000000) << qint64(6000000) << qint64(-1) << qint64(3) << false;
  }
  void theFigureBecomesAGaugePastThreeDigits() {
    QFETCH(qint64, capacity);
    QFETCH(qint64, used);
    QFETCH(qint64, number);
    QFETCH(qint64, eighths);
    QFETCH(bool, low);
    Tray tray;
    tray.store.addPool("Pool", capacity, used);
    QCOMPARE(tray.item->figure().kind, TrayFigure::Kind::pool);
    QCOMPARE(tray.item->figure().number, number);
    QCOMPARE(tray.item->figure().eighths, eighths);
    QCOMPARE(tray.item->figure().low, low);
  }

  // The icon's tint says "low" by the pool's own threshold, as its alerts do.
  void theFigureIsLowByThePoolsThreshold_data() {
    QTest::addColumn<bool>("units");
    QTest::addColumn<qint64>("value");
    QTest::addColumn<bool>("low");
    // 37 left of 60: a units threshold of 37 makes it low and 36 does not; 37 / 60 is 61.7
    // percent, so 62 percent is low and 61 is not.
    QTest::newRow("37 units or fewer") << true << qint64(37) << true;
    QTest::newRow("36 units or fewer") << true << qint64(36) << false;
    QTest::newRow("62 %") << false << qint64(62) << true;
    QTest::newRow("61 %") << false << qint64(61) << false;
  }
  void theFigureIsLowByThePoolsThreshold() {
    QFETCH(bool, units);
    QFETCH(qint64, value);
    QFETCH(bool, low);
    Tray tray;
    const Uuid pool = tray.store.addPool("Pool", 60, 23);
    // Without settings for the pool, 37 of 60 is not low.
    QCOMPARE(tray.item->figure().low, false);
    Settings settings;
    settings.set(pool,
                 {.alerts = true,
                  .low = units ? LowThreshold::units(value) : LowThreshold::percentage(value)});
    // The item takes settings directly; only the pool's low threshold differs between rows.
    tray.item->setSettings(settings);
    QCOMPARE(tray.item->figure().number, 37);
    QCOMPARE(tray.item->figure().low, low);
  }

  // While the library cannot be read the item says so: its own figure, a tooltip that names
  // the trouble, and a request for attention; all of it goes once the file reads again.
  void anUnreadableLibraryShowsAnErrorState() {
    // A watched library file holding [], which the library reports as unreadable, as the next line
    // asserts.
    FileLibrary unreadable("[]", /*watchFile=*/true);
    Library& library = *unreadable.library;
    const QString& path = unreadable.path;
    QVERIFY(library.unreadable());
    auto recording = std::make_unique<RecordingBackend>();
    RecordingBackend* backend = recording.get();
    TrayItem item(library, std::move(recording));
    QCOMPARE(item.figure().kind, TrayFigure::Kind::unreadable);
    QVERIFY(item.attention());
    QVERIFY(backend->attention);
    QCOMPARE(backend->toolTips.back(),
             QStringLiteral("Quorvel: the pool library could not be read"));
    QCOMPARE(item.title(), QStringLiteral("◷ Quorvel"));
    // The error figure is drawn differently from the default one, here at 22 pixels and ratio 1.
    QVERIFY(trayImage(item.figure(), 22, 1.0) != trayImage(TrayFigure{}, 22, 1.0));

    // The user moves the file aside: the library reads again, and the item is itself again.
    QVERIFY(QFile::rename(path, path + QStringLiteral(".aside")));
    // The watched file's move is noticed asynchronously, so this waits with a longer limit of
    // 10000.
    QVERIFY(waitFor([&] { return !item.attention(); }, 10000));
    QVERIFY(!backend->attention);
    QCOMPARE(item.figure(), TrayFigure{});
    // The tooltip goes back to the plain title.
    QCOMPARE(backend->toolTips.back(), QStringLiteral("◷ Quorvel"));
  }

  void theMenuOpensTheManagerOrQuits() {
    Tray tray;
    QMenu* menu = tray.backend->menu;
    QVERIFY(menu != nullptr);
    QCOMPARE(menu, tray.item->menu());
    QStringList entries;
    // Separators have no text, so they show as empty strings in the list.
    for (const QAction* action : menu->actions()) entries << action->text();
    QCOMPARE(
        entries,
        (QStringList{QStringLiteral("Open pool manager"), QString(), QStringLiteral("Label shows"),
                     QStringLiteral("Sync folder…"), QStringLiteral("Start at login"), QString(),
                     QStringLiteral("About Quorvel"), QStringLiteral("Quit Quorvel")}));
    QSignalSpy open(tray.item.get(), &TrayItem::openManagerRequested);
    QSignalSpy quit(tray.item.get(), &TrayItem::quitRequested);
    QSignalSpy about(tray.item.get(), &TrayItem::aboutRequested);
    QSignalSpy sync(tray.item.get(), &TrayItem::syncFolderRequested);
    // Indices count the separators too: 0 opens the manager, 3 the sync folder, 6 about, 7 quits.
    menu->actions().at(0)->trigger();
    QCOMPARE(open.size(), 1);
    menu->actions().at(3)->trigger();
    QCOMPARE(sync.size(), 1);
    menu->actions().at(6)->trigger();
    QCOMPARE(about.size(), 1);
    menu->actions().at(7)->trigger();
    QCOMPARE(quit.size(), 1);
  }

  // "Start at login" is a check mark that shows what the app says; a click asks for the
  // opposite.
  void startAtLoginAsksAndShowsWhatIsSo() {
    Tray tray;
    // Index 4 is Start at login.
    QAction* start = tray.item->menu()->actions().at(4);
    QVERIFY(start->isCheckable());
    QVERIFY(!start->isChecked());
    QSignalSpy asked(tray.item.get(), &TrayItem::startAtLoginRequested);
    start->trigger();
    QCOMPARE(asked.size(), 1);
    // The request carries the opposite of the unchecked state.
    QCOMPARE(asked.front().front().toBool(), true);
    // Triggering toggled the check by itself; setStartsAtLogin sets it back to what the app
    // reports.
    tray.item->setStartsAtLogin(false);  // it could not be set
    QVERIFY(!start->isChecked());
    tray.item->setStartsAtLogin(true);
    QVERIFY(start->isChecked());
  }

  // "Label shows" lists the first pool, the lowest share and each pool by name, one checked;
  // the label and the icon follow the choice the app hands back.
  void theLabelFollowsTheChoice() {
    Tray tray;
    const Uuid studio = tray.store.addPool("Studio", 60, 23);
    const Uuid render = tray.store.addPool("Render & print", 10, 9);
    // Label shows, at index 2, has its own submenu.
    QMenu* labels = tray.item->menu()->actions().at(2)->menu();
    QVERIFY(labels != nullptr);
    QStringList entries;
    for (const QAction* action : labels->actions()) entries << action->text();
    QCOMPARE(entries,
             (QStringList{QStringLiteral("First pool"), QStringLiteral("Lowest share"), QString(),
                          QStringLiteral("Studio"), QStringLiteral("Render && print")}));
    QVERIFY(labels->actions().at(0)->isChecked());
    QCOMPARE(tray.item->title(), QStringLiteral("◷ 37 · 5h 0m"));

    QSignalSpy chosen(tray.item.get(), &TrayItem::labelChosen);
    // Index 4 is Render & print; triggering it emits labelChosen with that pool.
    labels->actions().at(4)->trigger();
    QCOMPARE(chosen.size(), 1);
    QCOMPARE(chosen.front().front().value<LabelChoice>(),
             (LabelChoice{.follows = LabelFollows::pool, .pool = render}));

    struct Case {
      LabelChoice choice;
      QString title;
      int checked;
    };
    // Render has 1 of 10 left and Studio 37 of 60, so the lowest share, 0.1 against about 0.62, is
    // Render's; checked indices 0, 1, 3 and 4 skip the separator at 2.
    const Case cases[] = {
        {{.follows = LabelFollows::pool, .pool = render}, QStringLiteral("◷ 1 · 5h 0m"), 4},
        {{.follows = LabelFollows::lowestShare, .pool = {}}, QStringLiteral("◷ 1 · 5h 0m"), 1},
        {{.follows = LabelFollows::pool, .pool = studio}, QStringLiteral("◷ 37 · 5h 0m"), 3},
        // A chosen pool that is gone: the first pool, and the menu says so.
        {{.follows = LabelFollows::pool, .pool = Uuid::random()},
         QStringLiteral("◷ 37 · 5h 0m"),
         0},
        {{.follows = LabelFollows::first, .pool = {}}, QStringLiteral("◷ 37 · 5h 0m"), 0},
    };
    for (const Case& c : cases) {
      // Only the label choice is set; pool and sync settings are empty.
      tray.item->setSettings(Settings{.pools = {}, .label = c.choice, .sync = {}});
      QCOMPARE(tray.item->title(), c.title);
      QCOMPARE(tray.backend->titles.back(), c.title);
      QVERIFY(labels->actions().at(c.checked)->isChecked());
      // The figure follows the same pool as the title.
      QCOMPARE(tray.item->figure().number, c.title == QStringLiteral("◷ 1 · 5h 0m") ? 1 : 37);
    }

    // A pool deleted leaves the menu.
    tray.store.library.change([&](PoolBook& book) -> std::expected<void, PoolError> {
      book.removePool(render);
      return {};
    });
    // Two fixed entries, the separator and Studio are left.
    QCOMPARE(labels->actions().size(), 4);
  }

  // Without a notification server the tooltip says what alerts would have said, for pools
  // whose alerts are on.
  void withoutANotificationServerTheToolTipCarriesLowPools() {
    Tray tray;
    // Studio has 9 of 60 left, Render 0 of 10 and Plenty 9 of 10; the title follows Studio as the
    // first pool.
    tray.store.addPool("Studio", 60, 51);
    const Uuid quiet = tray.store.addPool("Render", 10, 10);
    tray.store.addPool("Plenty", 10, 1);
    QCOMPARE(tray.item->toolTip(), QStringLiteral("◷ 9 · 5h 0m"));
    // Alerts are not heard, so the tooltip takes over their messages.
    tray.item->setAlertsHeard(false);
    QStringList lines = tray.item->toolTip().split(QLatin1Char('\n'));
    // Title, Studio low and Render empty; Plenty is not listed.
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines.at(0), QStringLiteral("◷ 9 · 5h 0m"));
    QVERIFY2(lines.at(1).startsWith(QStringLiteral("Studio is running low: 9 / 60 left.")),
             qPrintable(lines.at(1)));
    QVERIFY2(lines.at(2).startsWith(QStringLiteral("Render is empty: 0 / 10 left.")),
             qPrintable(lines.at(2)));
    QCOMPARE(tray.backend->toolTips.back(), tray.item->toolTip());
    Settings settings;
    settings.set(quiet, {.alerts = false, .low = {}});
    tray.item->setSettings(settings);
    // Render's alerts are off, so only Studio's line stays.
    QCOMPARE(tray.item->toolTip().count(QLatin1Char('\n')), 1);
    tray.item->setAlertsHeard(true);
    QCOMPARE(tray.item->toolTip(), QStringLiteral("◷ 9 · 5h 0m"));
  }

  // The item follows the trays as they come and go: to the best there is, one at a time,
  // and it gives up on a vanished tray only after a grace in which a panel may restart.
  void theItemMovesToTheBestTrayThereIs() {
    TestLibrary store;
    auto fake = std::make_unique<FakeHosts>();
    FakeHosts* hosts = fake.get();
    // The count is shared, so it is reset to measure this item alone.
    RecordingBackend::alive = 0;
    TrayItem item(store.library, std::move(fake));
    // 150 ms grace: the 50 ms outage below falls inside it, and the later waits go beyond it.
    item.setVanishGrace(std::chrono::milliseconds(150));
    QSignalSpy shown(&item, &TrayItem::shownChanged);
    QVERIFY(!item.shown());
    // No tray at first: not shown, and no backend made.
    QCOMPARE(RecordingBackend::alive, 0);

    struct Step {
      const char* what;
      bool notifier, xembed;
      TrayKind kind;
    };
    const Step steps[] = {
        {"an XEmbed tray starts late", false, true, TrayKind::systemTray},
        {"a watcher joins it and is preferred", true, true, TrayKind::statusNotifier},
        {"the watcher goes, the XEmbed tray is left", false, true, TrayKind::systemTray},
        {"a watcher alone", true, false, TrayKind::statusNotifier},
    };
    // After each change one backend is alive, so the previous one was destroyed, and the new one
    // got the title and the same menu.
    for (const Step& step : steps) {
      hosts->set(step.notifier, step.xembed);
      QVERIFY2(item.kind() == step.kind, step.what);
      QVERIFY2(RecordingBackend::alive == 1, step.what);
      QVERIFY2(hosts->last->titles == QStringList{QStringLiteral("◷ Quorvel")}, step.what);
      QVERIFY2(hosts->last->menu == item.menu(), step.what);
    }
    // Moving between trays never hid the item: only the first appearance was signalled.
    QCOMPARE(shown.size(), 1);
    // Four steps, four backends.
    QCOMPARE(hosts->made.size(), 4);

    // A panel restart: the watcher is gone a moment and back; the same item stays.
    hosts->set(false, false);
    QVERIFY(item.shown());
    // 50 ms is within the 150 ms grace; the watcher returns, and 250 ms later nothing was rebuilt.
    QTest::qWait(50);
    hosts->set(true, false);
    QTest::qWait(250);
    QVERIFY(item.shown());
    QCOMPARE(hosts->made.size(), 4);

    // The only tray goes for good.
    hosts->set(false, false);
    // Past the grace the item hides and its backend is destroyed.
    QVERIFY(waitFor([&] { return !item.shown(); }));
    QCOMPARE(RecordingBackend::alive, 0);
    QCOMPARE(shown.size(), 2);
    QCOMPARE(shown.back().front().toBool(), false);

    // And comes back.
    hosts->set(true, false);
    // A tray that comes back shows the item at once, with a new backend.
    QVERIFY(item.shown());
    QCOMPARE(RecordingBackend::alive, 1);
    QCOMPARE(shown.size(), 3);
  }

  void aClickIsPassedOnWithItsPlace() {
    Tray tray;
    QSignalSpy clicks(tray.item.get(), &TrayItem::activated);
    // The anchor rectangle is passed through unchanged.
    tray.backend->click(QRect(700, 0, 22, 22));
    QCOMPARE(clicks.size(), 1);
    QCOMPARE(clicks.front().front().toRect(), QRect(700, 0, 22, 22));
  }
};

QUORVEL_UI_TEST(TrayItemTest)
#include "TrayItemTest.moc"
