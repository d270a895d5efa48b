// SPDX-License-Identifier: GPL-3.0-or-later
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>
#include <vector>

#include "UiTest.h"
#include "quorvel/ui/DesktopAlerts.h"
#include "support/EventLoop.h"
#include "support/FakeClock.h"
#include "support/PrivateBus.h"

using namespace quorvel;
using quorvel::testing::waitFor;

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

// 5 March 2025, 9:00 AM in New York, and the midnight that ends that day there.
const Instant kMorning = Instant::fromUnix(1741183200.0);
const Instant kMidnight = Instant::fromUnix(1741237200.0);

// The desktop's notification server, played by the test: records what it is asked.
class FakeServer : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

 public:
  struct Notified {
    QString app;
    uint replaces = 0;
    QString icon;
    QString summary;
    QString body;
    QStringList actions;
    QVariantMap hints;
    int timeout = 0;
    uint id = 0;
  };
  std::vector<Notified> notified;
  std::vector<uint> closed;
  uint nextID = 1;
  QStringList capabilities{QStringLiteral("actions"), QStringLiteral("body")};

 public slots:
  uint Notify(const QString& app, uint replaces, const QString& icon, const QString& summary,
              const QString& body, const QStringList& actions, const QVariantMap& hints,
              int timeout) {
    const uint id = replaces != 0 ? replaces : nextID++;
    notified.push_back({app, replaces, icon, summary, body, actions, hints, timeout, id});
    return id;
  }
  void CloseNotification(uint id) { closed.push_back(id); }
  QStringList GetCapabilities() { return capabilities; }

 signals:
  void ActionInvoked(uint id, const QString& action);
  void NotificationClosed(uint id, uint reason);
};

class FakeAlertTimer final : public AlertTimer {
 public:
  std::optional<Seconds> delay;

  void start(Seconds after, std::function<void()> fire) override {
    delay = after;
    fire_ = std::move(fire);
  }
  void stop() override {
    delay.reset();
    fire_ = nullptr;
  }
  // Fires the pending wake-up, as the event loop would when it is due.
  bool fire() {
    if (!fire_) return false;
    auto fire = std::move(fire_);
    delay.reset();
    fire();
    return true;
  }

 private:
  std::function<void()> fire_;
};

}  // namespace

class DesktopAlertsTest : public QObject {
  Q_OBJECT

  std::unique_ptr<testing::PrivateBus> bus_;

  // The app's side: a book, the clock, the timer and the alerts on their own connection.
  struct App {
    PoolBook book;
    bool unreadable = false;  // the library file fails to read
    std::shared_ptr<testing::FakeClock> clock = std::make_shared<testing::FakeClock>(kMorning);
    FakeAlertTimer* timer = nullptr;
    std::unique_ptr<DesktopAlerts> alerts;

    explicit App(QDBusConnection connection, const QString& record = {}) {
      auto owned = std::make_unique<FakeAlertTimer>();
      timer = owned.get();
      alerts = std::make_unique<DesktopAlerts>(
          [this]() -> const PoolBook* { return unreadable ? nullptr : &book; }, clock,
          std::move(owned), std::move(connection), record);
    }
    Uuid add(std::int64_t capacity, std::int64_t used, const char* name = "Studio credits") {
      Pool pool{.id = Uuid::random(),
                .name = name,
                .capacity = capacity,
                .rule = ResetRule::day,
                .zoneID = "America/New_York",
                .activated = Instant{},
                .uses = {}};
      if (used > 0) (void)pool.record(used, clock->now() - Seconds(60.0));
      book.pools.push_back(pool);
      return pool.id;
    }
    void use(const Uuid& pool, std::int64_t units) {
      (void)book.recordUse(pool, units, clock->now());
      alerts->bookChanged();
    }
  };

  std::unique_ptr<FakeServer> server_;
  QDBusConnection serverSide_{QString()};

  void startServer() {
    server_ = std::make_unique<FakeServer>();
    serverSide_ = bus_->connect(QStringLiteral("server"));
    QVERIFY(serverSide_.registerObject(
        kPath, server_.get(), QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));
    QVERIFY(serverSide_.registerService(kService));
  }

  // Ends the server's connection, as when its process ends, and waits until the bus has
  // given up its name.
  void stopServer() {
    if (!server_) return;
    const QString name = serverSide_.name();
    serverSide_ = QDBusConnection(QString());  // the last reference: the connection closes
    QDBusConnection::disconnectFromBus(name);
    server_.reset();
    QDBusConnection probe = bus_->connect(QStringLiteral("probe"));
    QVERIFY(waitFor([&] { return !probe.interface()->isServiceRegistered(kService).value(); }));
    bus_->disconnect(probe);
  }

  // Lets the bus carry what is under way, for checks that nothing more arrives.
  static void settle() { QTest::qWait(150); }

 private slots:
  void initTestCase() {
    bus_ = std::make_unique<testing::PrivateBus>();
    if (!bus_->start()) QSKIP("dbus-daemon is missing");
  }

  void cleanup() {
    stopServer();
    bus_->disconnectAll();
  }

  void cleanupTestCase() { bus_.reset(); }

  void eachEventOnceAndReplacedInPlace() {
    startServer();
    App app(bus_->connect(QStringLiteral("app")));
    const Uuid studio = app.add(60, 30);
    app.alerts->bookChanged();  // the state at launch: noted only
    settle();
    QCOMPARE(server_->notified.size(), 0u);
    QVERIFY(!app.timer->delay);  // nothing low: nothing to wake for

    app.use(studio, 21);
    QVERIFY(waitFor([&] { return server_->notified.size() == 1; }));
    const FakeServer::Notified low = server_->notified[0];
    QCOMPARE(low.app, QStringLiteral("Quorvel"));
    QCOMPARE(low.replaces, 0u);
    QCOMPARE(low.icon, QStringLiteral("quorvel"));
    QCOMPARE(low.summary, QStringLiteral("Studio credits is running low"));
    QCOMPARE(low.body,
             QStringLiteral("9 / 60 left. Next return in 15h 0m, at Mar 6, 2025 · 12:00 AM."));
    QCOMPARE(low.actions,
             (QStringList{QStringLiteral("default"), QStringLiteral("Open"), QStringLiteral("mute"),
                          QStringLiteral("Mute until reset")}));
    QCOMPARE(low.hints.value(QStringLiteral("urgency")).metaType(), QMetaType::fromType<uchar>());
    QCOMPARE(low.hints.value(QStringLiteral("urgency")).toInt(), 1);
    QCOMPARE(low.hints.value(QStringLiteral("category")).toString(),
             QStringLiteral("x-quorvel.low"));
    QCOMPARE(low.hints.value(QStringLiteral("desktop-entry")).toString(),
             QStringLiteral("quorvel"));
    QCOMPARE(low.timeout, -1);
    // The timer is set for the model's next instant: the reset at midnight.
    QVERIFY(app.timer->delay);
    QCOMPARE(app.timer->delay->count(), (kMidnight - kMorning).count());

    // Still low: once per crossing.
    app.clock->advance(Seconds(600.0));
    app.use(studio, 1);
    settle();
    QCOMPARE(server_->notified.size(), 1u);

    app.use(studio, 8);
    QVERIFY(waitFor([&] { return server_->notified.size() == 2; }));
    const FakeServer::Notified empty = server_->notified[1];
    QCOMPARE(empty.replaces, low.id);
    QCOMPARE(empty.summary, QStringLiteral("Studio credits is empty"));
    QCOMPARE(empty.hints.value(QStringLiteral("category")).toString(),
             QStringLiteral("x-quorvel.empty"));
    QCOMPARE(empty.hints.value(QStringLiteral("urgency")).toInt(), 1);

    // The reset brings everything back, at the instant the timer was set for.
    app.clock->set(kMidnight);
    QVERIFY(app.timer->fire());
    QVERIFY(waitFor([&] { return server_->notified.size() == 3; }));
    const FakeServer::Notified back = server_->notified[2];
    QCOMPARE(back.replaces, low.id);
    QCOMPARE(back.summary, QStringLiteral("Studio credits has units back"));
    QCOMPARE(back.body, QStringLiteral("60 units came back. 60 / 60 left."));
    QCOMPARE(back.hints.value(QStringLiteral("urgency")).toInt(), 0);
    QCOMPARE(back.hints.value(QStringLiteral("category")).toString(),
             QStringLiteral("x-quorvel.back"));
    QCOMPARE(back.actions, (QStringList{QStringLiteral("default"), QStringLiteral("Open")}));
    QVERIFY(!app.timer->delay);
  }

  void aPoolEmptyAtLaunchIsNotAnnouncedWhenUnitsComeBack() {
    startServer();
    App app(bus_->connect(QStringLiteral("app")));
    app.add(60, 60);
    app.alerts->bookChanged();
    app.clock->set(kMidnight);
    app.alerts->catchUp();
    settle();
    // Its fall was never announced: "back" would answer a question nobody asked.
    QCOMPARE(server_->notified.size(), 0u);
  }

  void theActionsOpenThePoolAndMuteIt() {
    startServer();
    App app(bus_->connect(QStringLiteral("app")));
    const Uuid studio = app.add(60, 30);
    app.alerts->bookChanged();
    app.use(studio, 25);
    QVERIFY(waitFor([&] { return server_->notified.size() == 1; }));
    const uint id = server_->notified[0].id;

    QSignalSpy opened(app.alerts.get(), &DesktopAlerts::openPoolRequested);
    QSignalSpy muted(app.alerts.get(), &DesktopAlerts::poolMuted);
    emit server_->ActionInvoked(id, QStringLiteral("default"));
    QVERIFY(waitFor([&] { return opened.size() == 1; }));
    QCOMPARE(opened.front().front().value<Uuid>(), studio);

    // Another program on the bus cannot play the server, and ids not ours mean nothing.
    FakeServer impostor;
    QDBusConnection other = bus_->connect(QStringLiteral("impostor"));
    QVERIFY(other.registerObject(kPath, &impostor, QDBusConnection::ExportAllSignals));
    emit impostor.ActionInvoked(id, QStringLiteral("default"));
    emit server_->ActionInvoked(id + 100, QStringLiteral("default"));
    settle();
    QCOMPARE(opened.size(), 1);

    emit server_->ActionInvoked(id, QStringLiteral("mute"));
    QVERIFY(waitFor([&] { return muted.size() == 1; }));
    QCOMPARE(muted.front().front().value<Uuid>(), studio);
    QVERIFY(app.alerts->watch().muted(studio, app.clock->now()));
    app.use(studio, 5);  // empty, but muted
    settle();
    QCOMPARE(server_->notified.size(), 1u);
    // The reset ends the mute and says so.
    app.clock->set(kMidnight);
    QVERIFY(app.timer->fire());
    QVERIFY(waitFor([&] { return server_->notified.size() == 2; }));
    QCOMPARE(server_->notified[1].summary, QStringLiteral("Studio credits has units back"));
  }

  void aClosedNotificationIsNotReplacedAndADeletedPoolsIsClosed() {
    startServer();
    App app(bus_->connect(QStringLiteral("app")));
    const Uuid studio = app.add(60, 30);
    const Uuid render = app.add(10, 0, "Render minutes");
    app.alerts->bookChanged();
    app.use(studio, 25);
    QVERIFY(waitFor([&] { return server_->notified.size() == 1; }));
    const uint first = server_->notified[0].id;
    emit server_->NotificationClosed(first, 2);  // dismissed by the user
    settle();
    app.use(studio, 5);
    QVERIFY(waitFor([&] { return server_->notified.size() == 2; }));
    QCOMPARE(server_->notified[1].replaces, 0u);

    app.use(render, 9);
    QVERIFY(waitFor([&] { return server_->notified.size() == 3; }));
    const uint renderID = server_->notified[2].id;
    app.book.removePool(render);
    app.alerts->bookChanged();
    QVERIFY(waitFor([&] { return server_->closed.size() == 1; }));
    QCOMPARE(server_->closed.front(), renderID);
  }

  void theSettingsDecideAndASleptMachineCatchesUp() {
    startServer();
    App app(bus_->connect(QStringLiteral("app")));
    const Uuid studio = app.add(60, 30);
    const Uuid render = app.add(60, 30, "Render minutes");
    Settings settings;
    settings.set(render, PoolSettings{false, LowThreshold{}});
    settings.set(studio, PoolSettings{true, LowThreshold::units(5)});
    app.alerts->setSettings(settings);
    app.alerts->bookChanged();
    app.use(render, 25);  // alerts off
    app.use(studio, 24);  // 6 left: above 5 units
    settle();
    QCOMPARE(server_->notified.size(), 0u);
    app.use(studio, 1);
    QVERIFY(waitFor([&] { return server_->notified.size() == 1; }));

    // The timer lost the time asleep: the menu clock's next tick finds the reset overdue.
    app.clock->set(kMidnight + Seconds(3600.0));
    app.alerts->catchUp();
    QVERIFY(waitFor([&] { return server_->notified.size() == 2; }));
    QCOMPARE(server_->notified[1].summary, QStringLiteral("Studio credits has units back"));
    app.alerts->catchUp();  // nothing more is due
    settle();
    QCOMPARE(server_->notified.size(), 2u);
  }

  void theQtTimerFiresOnceWhenDue() {
    auto timer = makeQtAlertTimer();
    int fired = 0;
    timer->start(Seconds(0.05), [&] { ++fired; });
    timer->start(Seconds(0.1), [&] { fired += 10; });  // replaces the first
    QVERIFY(waitFor([&] { return fired != 0; }));
    QTest::qWait(150);
    QCOMPARE(fired, 10);
    timer->start(Seconds(0.05), [&] { ++fired; });
    timer->stop();
    QTest::qWait(150);
    QCOMPARE(fired, 10);
  }

  void withoutAServerAlertsWaitForOne() {
    App app(bus_->connect(QStringLiteral("app")));
    const Uuid studio = app.add(60, 30);
    const Uuid render = app.add(10, 0, "Render minutes");
    app.alerts->bookChanged();
    app.use(studio, 21);
    const Uuid big = *app.book.recordUse(render, 9, app.clock->now());
    app.alerts->bookChanged();
    settle();  // both refused: no server
    // Render recovers meanwhile: its alert no longer holds.
    (void)app.book.removeUse(render, big);
    app.clock->advance(Seconds(3600.0));
    app.alerts->bookChanged();
    settle();

    startServer();
    QVERIFY(waitFor([&] { return server_->notified.size() == 1; }));
    settle();
    QCOMPARE(server_->notified.size(), 1u);
    QCOMPARE(server_->notified[0].summary, QStringLiteral("Studio credits is running low"));
    // With the figures of the moment it went out.
    QCOMPARE(server_->notified[0].body,
             QStringLiteral("9 / 60 left. Next return in 14h 0m, at Mar 6, 2025 · 12:00 AM."));

    // A server that restarts forgets its notifications: the next one is new.
    stopServer();
    settle();
    startServer();
    app.use(studio, 9);
    QVERIFY(waitFor([&] { return server_->notified.size() == 1; }));
    QCOMPARE(server_->notified[0].replaces, 0u);
  }

  void aFailedReadKeepsNotificationsAndMutes() {
    startServer();
    App app(bus_->connect(QStringLiteral("app")));
    const Uuid studio = app.add(60, 30);
    const Uuid render = app.add(10, 0, "Render minutes");
    app.alerts->bookChanged();
    app.use(studio, 25);
    app.use(render, 9);
    QVERIFY(waitFor([&] { return server_->notified.size() == 2; }));
    emit server_->ActionInvoked(server_->notified[0].id, QStringLiteral("mute"));
    QVERIFY(waitFor([&] { return app.alerts->watch().muted(studio, app.clock->now()); }));

    // A writer leaves a bad file for a moment: the store can say nothing of the pools.
    app.unreadable = true;
    app.alerts->bookChanged();
    app.clock->advance(Seconds(2.5));
    app.alerts->bookChanged();
    settle();
    app.unreadable = false;
    app.alerts->bookChanged();
    settle();
    QCOMPARE(server_->closed.size(), 0u);
    QCOMPARE(server_->notified.size(), 2u);
    // Still muted: emptying it says nothing.
    QVERIFY(app.alerts->watch().muted(studio, app.clock->now()));
    app.use(studio, 5);
    settle();
    QCOMPARE(server_->notified.size(), 2u);
  }

  void manyPoolsAtOnceShareOneSummary() {
    startServer();
    App app(bus_->connect(QStringLiteral("app")));
    std::vector<Uuid> pools;
    for (const char* name : {"A", "B", "C", "D", "E"}) pools.push_back(app.add(10, 0, name));
    app.alerts->bookChanged();
    // A alone first: its own notification.
    app.use(pools[0], 8);
    QVERIFY(waitFor([&] { return server_->notified.size() == 1; }));
    const uint ofA = server_->notified[0].id;

    // One import takes all five down: A empties, the others run low.
    for (const Uuid& pool : pools) (void)app.book.recordUse(pool, 9, app.clock->now());
    app.alerts->bookChanged();
    QVERIFY(waitFor([&] { return server_->notified.size() == 2; }));
    settle();
    QCOMPARE(server_->notified.size(), 2u);
    const FakeServer::Notified summary = server_->notified[1];
    QCOMPARE(summary.summary, QStringLiteral("1 pool is empty and 4 are running low"));
    QCOMPARE(summary.body, QStringLiteral("Empty: A. Running low: B, C, D and 1 more"));
    QCOMPARE(summary.actions, (QStringList{QStringLiteral("default"), QStringLiteral("Open")}));
    // A's own, now saying less than the summary, is gone.
    QVERIFY(waitFor([&] { return server_->closed == std::vector<uint>{ofA}; }));

    QSignalSpy opened(app.alerts.get(), &DesktopAlerts::openManagerRequested);
    emit server_->ActionInvoked(summary.id, QStringLiteral("default"));
    QVERIFY(waitFor([&] { return opened.size() == 1; }));

    // The midnight reset: one notification again, in the summary's place.
    app.clock->set(kMidnight);
    QVERIFY(app.timer->fire());
    QVERIFY(waitFor([&] { return server_->notified.size() == 3; }));
    settle();
    QCOMPARE(server_->notified.size(), 3u);
    QCOMPARE(server_->notified[2].replaces, summary.id);
    QCOMPARE(server_->notified[2].summary, QStringLiteral("5 pools have units back"));
    QCOMPARE(server_->notified[2].body, QStringLiteral("A, B, C and 2 more"));
  }

  void aNotificationNoLongerTrueIsClosedOrReplaced() {
    startServer();
    App app(bus_->connect(QStringLiteral("app")));
    const Uuid studio = app.add(60, 30);
    app.alerts->bookChanged();
    const Uuid last = *app.book.recordUse(studio, 30, app.clock->now());
    app.alerts->bookChanged();
    QVERIFY(waitFor([&] { return server_->notified.size() == 1; }));
    const uint id = server_->notified[0].id;
    QCOMPARE(server_->notified[0].summary, QStringLiteral("Studio credits is empty"));

    // Renamed: said again under its new name, in place.
    app.book.find(studio)->name = "Studio";
    app.alerts->bookChanged();
    QVERIFY(waitFor([&] { return server_->notified.size() == 2; }));
    QCOMPARE(server_->notified[1].replaces, id);
    QCOMPARE(server_->notified[1].summary, QStringLiteral("Studio is empty"));

    // Part of the last use taken back: low, not empty.
    (void)app.book.removeUse(studio, last);
    const Uuid part = *app.book.recordUse(studio, 25, app.clock->now());
    app.alerts->bookChanged();
    QVERIFY(waitFor([&] { return server_->notified.size() == 3; }));
    QCOMPARE(server_->notified[2].replaces, id);
    QCOMPARE(server_->notified[2].summary, QStringLiteral("Studio is running low"));

    // Unlogged above the threshold: nothing of it is true any more.
    (void)app.book.removeUse(studio, part);
    app.alerts->bookChanged();
    QVERIFY(waitFor([&] { return server_->closed == std::vector<uint>{id}; }));
    QCOMPARE(server_->notified.size(), 3u);
    // Nor is there "back" to announce at the reset.
    app.clock->set(kMidnight);
    app.alerts->catchUp();
    settle();
    QCOMPARE(server_->notified.size(), 3u);
  }

  void aServerStartedOnDemandIsHeardAndItsCapabilitiesCount() {
    // A bus that starts a notification server on demand, none running yet.
    testing::PrivateBus activating;
    if (!activating.start({kService})) QSKIP("dbus-daemon is missing");
    App waiting(activating.connect(QStringLiteral("app")));
    QVERIFY(waitFor([&] { return waiting.alerts->heard(); }));
    waiting.alerts.reset();
    activating.disconnectAll();

    // A server that shows no actions is offered none, and one that reads markup gets the
    // pool names escaped.
    startServer();
    server_->capabilities = {QStringLiteral("body"), QStringLiteral("body-markup")};
    App app(bus_->connect(QStringLiteral("app")));
    std::vector<Uuid> pools;
    for (const char* name : {"R&D", "<b>", "C", "D"}) pools.push_back(app.add(10, 0, name));
    app.alerts->bookChanged();
    settle();  // the capabilities are asked when the server is found
    for (const Uuid& pool : pools) (void)app.book.recordUse(pool, 9, app.clock->now());
    app.alerts->bookChanged();
    QVERIFY(waitFor([&] { return server_->notified.size() == 1; }));
    QCOMPARE(server_->notified[0].actions, QStringList());
    QCOMPARE(server_->notified[0].body, QStringLiteral("R&amp;D, &lt;b&gt;, C and 1 more"));
  }

  void theLastRunsNotificationsAreClosedOnlyOnTheSameServer() {
    startServer();
    QTemporaryDir folder;
    const QString record = folder.filePath(QStringLiteral("shown"));
    QDBusConnection app = bus_->connect(QStringLiteral("app"));
    const QDBusReply<QString> busID = app.call(QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId")));
    QVERIFY(busID.isValid());
    const auto writeRecord = [&](const QString& server) {
      QFile file(record);
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write(QStringLiteral("bus %1\nserver %2\n7\n9\n").arg(busID.value(), server).toUtf8());
    };
    // Another server's ids (this one restarted since) belong to other notifications.
    writeRecord(QStringLiteral(":1.9999"));
    {
      App other(app, record);
      settle();
    }
    QCOMPARE(server_->closed.size(), 0u);
    writeRecord(serverSide_.baseService());
    App same(app, record);
    QVERIFY(waitFor([&] { return server_->closed.size() == 2; }));
    QCOMPARE(server_->closed, (std::vector<uint>{7, 9}));

    // This run keeps its own, and takes them along when it quits.
    const Uuid studio = same.add(60, 30);
    same.alerts->bookChanged();
    same.use(studio, 25);
    QVERIFY(waitFor([&] { return server_->notified.size() == 1; }));
    QVERIFY(waitFor([&] {
      QFile file(record);
      return file.open(QIODevice::ReadOnly) &&
             file.readAll().endsWith(QByteArray::number(server_->notified[0].id) + '\n');
    }));
    same.alerts->closeAll();
    QVERIFY(waitFor([&] { return server_->closed.size() == 3; }));
    QCOMPARE(server_->closed.back(), server_->notified[0].id);
    QVERIFY(!QFile::exists(record));
  }
};

QUORVEL_UI_TEST(DesktopAlertsTest)
#include "DesktopAlertsTest.moc"
