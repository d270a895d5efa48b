// SPDX-License-Identifier: GPL-3.0-or-later
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <filesystem>
#include <memory>
#include <vector>

#include "UiFixture.h"
#include "UiTest.h"
#include "quorvel/core/PoolBook.h"
#include "quorvel/store/SettingsFile.h"
#include "support/FakeTrayWatcher.h"
#include "support/PrivateBus.h"

using namespace quorvel;
using namespace quorvel::test;
using testing::callAndWait;

namespace {

namespace fs = std::filesystem;

// Well-known bus name that init claims for server_ on the private bus, so every notification the
// app sends lands in this process rather than on a real desktop.
const QString kNotifications = QStringLiteral("org.freedesktop.Notifications");
const QString kMenuInterface = QStringLiteral("com.canonical.dbusmenu");

// The desktop's notification server, played by the test: records the summaries it is given.
class NotificationServer : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

 public:
  // Notify appends each summary in call order, so a test can compare the whole list and prove that
  // exactly one notification went out and for which pool.
  QStringList summaries;
  // Ids passed to CloseNotification, in call order; init clears them before each test.
  QList<uint> closed;

 public slots:
  // An update that names a nonzero id to replace keeps that id; otherwise the id is the new length
  // of summaries, so the first new notification gets 1. Both tests expect id 1 to be closed, so
  // they depend on this numbering.
  uint Notify(const QString&, uint replaces, const QString&, const QString& summary, const QString&,
              const QStringList&, const QVariantMap&, int) {
    summaries << summary;
    return replaces != 0 ? replaces : static_cast<uint>(summaries.size());
  }
  void CloseNotification(uint id) { closed << id; }
  QStringList GetCapabilities() { return {QStringLiteral("actions"), QStringLiteral("body")}; }

 signals:
  void ActionInvoked(uint id, const QString& action);
  void NotificationClosed(uint id, uint reason);
};

// Makes a rolling UTC pool activated a day before `now`, with one use of `used` units a minute
// before it. poolOf("Studio", 60, 50, now) leaves 10 units, the figure the tray title shows.
Pool poolOf(const char* name, std::int64_t capacity, std::int64_t used, Instant now) {
  Pool pool{.id = Uuid::random(),
            .name = name,
            .capacity = capacity,
            .rule = ResetRule::rolling,
            .zoneID = "UTC",
            .activated = now - Seconds(86400.0),
            .uses = {}};
  (void)pool.record(used, now - Seconds(60.0));
  return pool;
}

}  // namespace

// The running app as a user has it: its library and settings written by other programs
// meanwhile, its tray menu used through a panel, its alerts sent to the desktop.
class AppWiringTest : public QObject {
  Q_OBJECT

  std::unique_ptr<testing::PrivateBus> bus_;
  // Every XDG folder the app is given lives under this directory. init does not recreate it, so
  // files written by one test function are still there in the next.
  QTemporaryDir home_;
  // A default connection until init replaces it with one to the private bus, named "desktop". It
  // serves both the tray watcher and the notification server, and it makes the panel's menu calls.
  QDBusConnection panel_{QString()};
  testing::FakeTrayWatcher watcher_;
  NotificationServer server_;
  std::unique_ptr<QProcess> app_;

  fs::path folder(const char* name) const { return fs::path(home_.path().toStdString()) / name; }
  // The test writes this file with PoolBook::save to play another program. The app reaches the
  // same file because XDG_DATA_HOME points at folder("data").
  fs::path libraryFile() const { return folder("data") / "Quorvel" / "pools-v1.json"; }
  fs::path settingsFile() const { return folder("config") / "Quorvel" / "settings-v1.json"; }
  fs::path autostartEntry() const { return folder("config") / "autostart" / "quorvel.desktop"; }

  // Bus name of the first tray item the app registered with the fake watcher. It stays empty until
  // then, so title() and click() can only succeed after the watcher has an item.
  QString itemService() const { return watcher_.items.value(0); }

  // Reads the Title property of the tray item over the panel connection. Tests check only its "◷ N
  // · " prefix, where N is the number of units left in the pool the label follows.
  QString title() {
    return testing::trayItemProperty(panel_, itemService(), QStringLiteral("Title")).toString();
  }

  // The id of the menu entry with `label`, in the menu or a submenu; -1 when there is none.
  int entryId(const QString& label) {
    QDBusMessage layout = QDBusMessage::createMethodCall(
        itemService(), QStringLiteral("/MenuBar"), kMenuInterface, QStringLiteral("GetLayout"));
    layout << 0 << -1 << QStringList{QStringLiteral("label")};
    const QDBusMessage reply = callAndWait(panel_, layout);
    if (reply.type() != QDBusMessage::ReplyMessage) return -1;
    // In the dbusmenu GetLayout reply, argument 0 is the revision and argument 1 is the layout
    // tree.
    return testing::readTrayMenuEntry(reply.arguments().at(1).value<QDBusArgument>()).find(label);
  }
  // Sends a dbusmenu "clicked" event with an empty variant and a zero timestamp. True means only
  // that the call was answered, so callers then wait for its effect.
  bool click(const QString& label) {
    const int id = entryId(label);
    if (id < 0) return false;
    QDBusMessage event = QDBusMessage::createMethodCall(itemService(), QStringLiteral("/MenuBar"),
                                                        kMenuInterface, QStringLiteral("Event"));
    event << id << QStringLiteral("clicked") << QVariant::fromValue(QDBusVariant(QString())) << 0u;
    return callAndWait(panel_, event).type() == QDBusMessage::ReplyMessage;
  }

  // Points the app at the private bus and the temporary XDG folders, so it touches no real user
  // files, and at the offscreen platform, so it needs no display. start is asynchronous, so
  // callers wait for the tray item to appear.
  void startApp() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus_->address());
    environment.insert(QStringLiteral("XDG_DATA_HOME"), QString::fromStdString(folder("data")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString(folder("config")));
    environment.insert(QStringLiteral("XDG_STATE_HOME"), QString::fromStdString(folder("state")));
    // The XDG base directory rules require the runtime directory to be accessible to its owner
    // only (mode 0700). That is why the permissions are set before the path is handed over.
    fs::create_directories(folder("runtime"));
    fs::permissions(folder("runtime"), fs::perms::owner_all);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"),
                       QString::fromStdString(folder("runtime")));
    app_ = std::make_unique<QProcess>();
    app_->setProcessEnvironment(environment);
    // The app's stdout and stderr appear in the test log.
    app_->setProcessChannelMode(QProcess::ForwardedChannels);
    app_->start(QStringLiteral(QUORVEL_APP), QStringList());
  }

 private slots:
  // Builds a fresh bus for each test, then registers the desktop's side before the app starts: the
  // tray watcher, the notification object at its standard path, and last the well-known name. The
  // test is skipped when no dbus-daemon can be started.
  void init() {
    bus_ = std::make_unique<testing::PrivateBus>();
    if (!bus_->start()) QSKIP("dbus-daemon is not available");
    QVERIFY(home_.isValid());
    // server_ and watcher_ outlive each test, so their records are cleared here.
    server_.summaries.clear();
    server_.closed.clear();
    watcher_.items.clear();
    panel_ = bus_->connect(QStringLiteral("desktop"));
    QVERIFY(watcher_.serve(panel_));
    QVERIFY(
        panel_.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &server_,
                              QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));
    QVERIFY(panel_.registerService(kNotifications));
  }

  // Asks a still-running app to quit with SIGTERM, waits up to 5 s, then kills it. The process is
  // released before the bus it is connected to.
  void cleanup() {
    if (app_ && app_->state() != QProcess::NotRunning) {
      ::kill(static_cast<pid_t>(app_->processId()), SIGTERM);
      if (!app_->waitForFinished(5000)) app_->kill();
    }
    app_.reset();
    bus_.reset();
  }

  void theRunningAppFollowsOtherWritersAndItsMenu() {
    const Instant now = Instant::fromUnix(static_cast<double>(QDateTime::currentSecsSinceEpoch()));
    // Low already at launch: found, not announced.
    PoolBook book{{poolOf("Studio", 60, 50, now), poolOf("Render", 100, 50, now)}, 1};
    QVERIFY(book.save(libraryFile()).has_value());
    const Uuid render = book.pools.at(1).id;

    startApp();
    QVERIFY(waitFor([&] { return watcher_.items.size() == 1; }, 10000));
    QVERIFY(waitFor([&] { return title().startsWith(QStringLiteral("◷ 10 · ")); }));

    // Another writer's use takes Render to 5 of 100: one notification, and only for it.
    QVERIFY(book.recordUse(render, 45, now).has_value());
    QVERIFY(book.save(libraryFile()).has_value());
    QVERIFY(waitFor([&] { return !server_.summaries.isEmpty(); }));
    // The extra half second gives a second, unwanted notification time to arrive before the list
    // is compared.
    QTest::qWait(500);
    QCOMPARE(server_.summaries, QStringList{QStringLiteral("Render is running low")});

    // Another writer points the label at Render.
    SettingsFile settings(settingsFile());
    QVERIFY(
        settings
            .change([&](Settings& s) { s.label = {.follows = LabelFollows::pool, .pool = render}; })
            .has_value());
    // Now that the label follows Render, the count in the title is Render's 5.
    QVERIFY(waitFor([&] { return title().startsWith(QStringLiteral("◷ 5 · ")); }));

    // The menu: the label's choice is written to the settings file.
    QVERIFY(click(QStringLiteral("First pool")));
    QVERIFY(waitFor([&] { return settings.read().settings.label.follows == LabelFollows::first; }));
    QVERIFY(waitFor([&] { return title().startsWith(QStringLiteral("◷ 10 · ")); }));

    // Start at login writes the entry for this very program, and removes it.
    QVERIFY(!fs::exists(autostartEntry()));
    QVERIFY(click(QStringLiteral("Start at login")));
    QVERIFY(waitFor([&] { return fs::exists(autostartEntry()); }));
    QFile entry(QString::fromStdString(autostartEntry()));
    QVERIFY(entry.open(QIODevice::ReadOnly));
    const QString written = QString::fromUtf8(entry.readAll());
    // canonicalFilePath resolves symlinks, so the entry must name the binary's real path.
    QVERIFY2(written.contains(QFileInfo(QStringLiteral(QUORVEL_APP)).canonicalFilePath()),
             qPrintable(written));
    QVERIFY(click(QStringLiteral("Start at login")));
    QVERIFY(waitFor([&] { return !fs::exists(autostartEntry()); }));

    QCOMPARE(app_->state(), QProcess::Running);
    ::kill(static_cast<pid_t>(app_->processId()), SIGTERM);
    // The server answers while the app quits.
    QVERIFY(waitFor([&] { return app_->state() == QProcess::NotRunning; }, 5000));
    // A clean exit on SIGTERM.
    QCOMPARE(app_->exitCode(), 0);
    // Its notification went with it.
    QCOMPARE(server_.closed, QList<uint>{1});
  }

  // A run killed with SIGKILL gets no chance to close its notification. The next run must close it
  // using the id it kept on disk.
  void aKilledRunsNotificationsAreClosedByTheNext() {
    const Instant now = Instant::fromUnix(static_cast<double>(QDateTime::currentSecsSinceEpoch()));
    // Studio has 60 − 10 = 50 left; 45 more leaves 5, giving one notification, which Notify
    // numbers 1.
    PoolBook book{{poolOf("Studio", 60, 10, now)}, 1};
    QVERIFY(book.save(libraryFile()).has_value());
    startApp();
    QVERIFY(waitFor([&] { return watcher_.items.size() == 1; }, 10000));
    QVERIFY(book.recordUse(book.pools[0].id, 45, now).has_value());
    QVERIFY(book.save(libraryFile()).has_value());
    QVERIFY(waitFor([&] { return server_.summaries.size() == 1; }));
    QTest::qWait(300);  // the id is kept on disk

    ::kill(static_cast<pid_t>(app_->processId()), SIGKILL);
    QVERIFY(app_->waitForFinished(5000));
    // The killed run closed nothing.
    QVERIFY(server_.closed.isEmpty());
    startApp();
    // The 10 s timeout allows the new run to start up and find the stored id.
    QVERIFY(waitFor([&] { return server_.closed == QList<uint>{1}; }, 10000));
  }
};

QUORVEL_UI_TEST(AppWiringTest)
#include "AppWiringTest.moc"
