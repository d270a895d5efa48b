// SPDX-License-Identifier: GPL-3.0-or-later
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QSignalSpy>
#include <QTest>

#include "UiFixture.h"
#include "UiTest.h"
#include "quorvel/ui/TrayItem.h"
#include "support/FakeTrayWatcher.h"
#include "support/PrivateBus.h"

using namespace quorvel;
using namespace quorvel::test;
using testing::callAndWait;
using testing::kTrayItemInterface;
using testing::trayItemProperty;
using Watcher = testing::FakeTrayWatcher;

namespace {

// Collects the item's signals of one name.
class SignalCounter : public QObject {
  Q_OBJECT

 public:
  // Number of deliveries since construction.
  int count = 0;
  // Arguments of the latest delivery only; each new one overwrites it.
  QVariantList last;

 public slots:
  // Takes the whole QDBusMessage, so the SLOT strings passed to connect must name exactly
  // onSignal(QDBusMessage).
  void onSignal(const QDBusMessage& message) {
    ++count;
    last = message.arguments();
  }
};

}  // namespace

class StatusNotifierTest : public QObject {
  Q_OBJECT

  testing::PrivateBus bus_;

  // A connection of its own to the test's bus: another process, as the bus sees it.
  QDBusConnection connect(const QString& role) { return bus_.connect(role); }

 private slots:
  // Skipping in initTestCase skips every test in the class, since none can run without the private
  // bus.
  void initTestCase() {
    if (!bus_.start()) QSKIP("dbus-daemon is missing");
  }

  // Closing a test's connections releases the names it held, as a process that ends does.
  void cleanup() { bus_.disconnectAll(); }

  // At login the panel may start after the app: the item appears when the watcher does,
  // goes when it goes for good, and comes back with the next one.
  void theItemFollowsAWatcherThatStartsLate() {
    TestLibrary store;
    QDBusConnection app = connect(QStringLiteral("app"));
    TrayItem item(store.library, makeDesktopTrayHosts(app));
    // Shortens how long a vanished watcher is tolerated before the item leaves the bus, so the
    // test's waits stay short.
    item.setVanishGrace(std::chrono::milliseconds(200));
    QSignalSpy shown(&item, &TrayItem::shownChanged);
    // No watcher exists yet, so the item must not count as shown.
    QVERIFY(!item.shown());

    QDBusConnection panel = connect(QStringLiteral("panel"));
    Watcher watcher;
    QVERIFY(watcher.serve(panel));
    // waitFor polls, since the registration reaches the watcher asynchronously over the bus.
    QVERIFY(waitFor([&] { return watcher.items.size() == 1; }));
    QCOMPARE(item.kind(), TrayKind::statusNotifier);
    // Exactly one shownChanged for the appearance.
    QCOMPARE(shown.size(), 1);
    const QString service = watcher.items.front();
    QCOMPARE(trayItemProperty(panel, service, QStringLiteral("Title")).toString(),
             QStringLiteral("◷ Quorvel"));

    // The panel quits for good: after the grace the item is gone from the bus.
    watcher.withdraw(panel);
    // shown turns false first; afterwards the item's service name must be released on the bus.
    QVERIFY(waitFor([&] { return !item.shown(); }));
    QVERIFY(waitFor([&] { return !panel.interface()->isServiceRegistered(service).value(); }));

    // A new panel: a new item registers.
    QDBusConnection next = connect(QStringLiteral("panel"));
    Watcher second;
    QVERIFY(second.serve(next));
    QVERIFY(waitFor([&] { return second.items.size() == 1; }));
    QVERIFY(item.shown());
    // Three changes in all: shown, hidden, then shown again.
    QCOMPARE(shown.size(), 3);
    second.withdraw(next);
  }

  // The menu a host shows on a right click, read and clicked as hosts do it.
  void theItemPublishesItsMenu() {
    // Here the watcher is already served before the item is created, unlike the late-start test
    // above.
    QDBusConnection panel = connect(QStringLiteral("panel"));
    Watcher watcher;
    QVERIFY(watcher.serve(panel));
    TestLibrary store;
    QDBusConnection itemSide = connect(QStringLiteral("app"));
    TrayItem item(store.library, makeStatusNotifierBackend(itemSide));
    QVERIFY(waitFor([&] { return watcher.items.size() == 1; }));
    const QString service = watcher.items.front();
    const QString menuPath =
        trayItemProperty(panel, service, QStringLiteral("Menu")).value<QDBusObjectPath>().path();
    // The Menu property points to the object the dbusmenu calls below are sent to.
    QCOMPARE(menuPath, QStringLiteral("/MenuBar"));

    const QString menuInterface = QStringLiteral("com.canonical.dbusmenu");
    QDBusMessage layout = QDBusMessage::createMethodCall(service, menuPath, menuInterface,
                                                         QStringLiteral("GetLayout"));
    // GetLayout from root id 0 with depth -1, which means all levels, and an empty property list,
    // which means all properties.
    layout << 0 << -1 << QStringList();
    const QDBusMessage reply = callAndWait(panel, layout);
    QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
    // A revision number and then the root entry, so the layout is argument 1.
    QCOMPARE(reply.signature(), QStringLiteral("u(ia{sv}av)"));
    const testing::TrayMenuEntry root =
        testing::readTrayMenuEntry(reply.arguments().at(1).value<QDBusArgument>());
    QStringList labels;
    for (const testing::TrayMenuEntry& entry : root.children)
      labels << entry.properties.value(QStringLiteral("label")).toString();
    // Separators carry no label, so they appear as empty strings in this list.
    QCOMPARE(
        labels,
        (QStringList{QStringLiteral("Open pool manager"), QString(), QStringLiteral("Label shows"),
                     QStringLiteral("Sync folder…"), QStringLiteral("Start at login"), QString(),
                     QStringLiteral("About Quorvel"), QStringLiteral("Quit Quorvel")}));
    QCOMPARE(root.children.at(1).properties.value(QStringLiteral("type")).toString(),
             QStringLiteral("separator"));
    // The label's choices as a submenu of radio items, one on; start at login a check mark.
    const testing::TrayMenuEntry& label = root.children.at(2);
    QCOMPARE(label.properties.value(QStringLiteral("children-display")).toString(),
             QStringLiteral("submenu"));
    QCOMPARE(label.children.size(), 2);
    QCOMPARE(label.children.at(0).properties.value(QStringLiteral("label")).toString(),
             QStringLiteral("First pool"));
    QCOMPARE(label.children.at(0).properties.value(QStringLiteral("toggle-type")).toString(),
             QStringLiteral("radio"));
    // Radio state is an integer: 1 is on and 0 is off.
    QCOMPARE(label.children.at(0).properties.value(QStringLiteral("toggle-state")).toInt(), 1);
    QCOMPARE(label.children.at(1).properties.value(QStringLiteral("toggle-state")).toInt(), 0);
    const testing::TrayMenuEntry& start = root.children.at(4);
    QCOMPARE(start.properties.value(QStringLiteral("toggle-type")).toString(),
             QStringLiteral("checkmark"));
    QCOMPARE(start.properties.value(QStringLiteral("toggle-state")).toInt(), 0);

    // A change of the menu is announced, and read again with the new state.
    SignalCounter updated;
    QVERIFY(panel.connect(service, menuPath, menuInterface, QStringLiteral("LayoutUpdated"),
                          &updated, SLOT(onSignal(QDBusMessage))));
    item.setStartsAtLogin(true);
    // A single LayoutUpdated is expected for the one change.
    QVERIFY(waitFor([&] { return updated.count == 1; }));
    QDBusMessage entry = QDBusMessage::createMethodCall(service, menuPath, menuInterface,
                                                        QStringLiteral("GetLayout"));
    // Asks only for that entry, with depth 0, and only for its toggle-state.
    entry << start.id << 0 << QStringList{QStringLiteral("toggle-state")};
    const QDBusMessage again = callAndWait(panel, entry);
    QCOMPARE(testing::readTrayMenuEntry(again.arguments().at(1).value<QDBusArgument>())
                 .properties.value(QStringLiteral("toggle-state"))
                 .toInt(),
             1);

    QSignalSpy open(&item, &TrayItem::openManagerRequested);
    QSignalSpy quit(&item, &TrayItem::quitRequested);
    QDBusMessage click =
        QDBusMessage::createMethodCall(service, menuPath, menuInterface, QStringLiteral("Event"));
    // Entry 7 is "Quit Quorvel". The timestamp is sent as 0u so the argument is unsigned.
    click << root.children.at(7).id << QStringLiteral("clicked")
          << QVariant::fromValue(QDBusVariant(QString())) << 0u;
    QCOMPARE(callAndWait(panel, click).type(), QDBusMessage::ReplyMessage);
    QVERIFY(waitFor([&] { return quit.size() == 1; }));
    // The click must reach only its own entry's signal.
    QCOMPARE(open.size(), 0);

    watcher.withdraw(panel);
  }

  void theItemRegistersAndPublishesTitleLabelAndIcon() {
    QDBusConnection panel = connect(QStringLiteral("panel"));
    Watcher watcher;
    QVERIFY(watcher.serve(panel));
    TestLibrary store;
    QDBusConnection itemSide = connect(QStringLiteral("app"));
    TrayItem item(store.library, makeStatusNotifierBackend(itemSide));
    QVERIFY(waitFor([&] { return watcher.items.size() == 1; }));
    const QString service = watcher.items.front();
    // The watcher reports the item under a name with this prefix.
    QVERIFY(service.startsWith(QStringLiteral("org.kde.StatusNotifierItem-")));

    QCOMPARE(trayItemProperty(panel, service, QStringLiteral("Id")).toString(),
             QStringLiteral("quorvel"));
    QCOMPARE(trayItemProperty(panel, service, QStringLiteral("Status")).toString(),
             QStringLiteral("Active"));
    QCOMPARE(trayItemProperty(panel, service, QStringLiteral("ItemIsMenu")).toBool(), false);
    QCOMPARE(trayItemProperty(panel, service, QStringLiteral("ToolTip")).isValid(), true);
    QCOMPARE(trayItemProperty(panel, service, QStringLiteral("Title")).toString(),
             QStringLiteral("◷ Quorvel"));
    QCOMPARE(trayItemProperty(panel, service, QStringLiteral("XAyatanaLabel")).toString(),
             QStringLiteral("◷ Quorvel"));
    const QVariant icon = trayItemProperty(panel, service, QStringLiteral("IconPixmap"));
    QVERIFY(icon.isValid());
    const QDBusArgument pixmaps = icon.value<QDBusArgument>();
    // Checks only the structure of the pixmap list, not its contents.
    QCOMPARE(pixmaps.currentSignature(), QStringLiteral("a(iiay)"));

    // A publication: the label, title and tooltip change and the panel is told.
    SignalCounter labels, icons, titles;
    const QString path = QStringLiteral("/StatusNotifierItem");
    QVERIFY(panel.connect(service, path, kTrayItemInterface, QStringLiteral("XAyatanaNewLabel"),
                          &labels, SLOT(onSignal(QDBusMessage))));
    QVERIFY(panel.connect(service, path, kTrayItemInterface, QStringLiteral("NewIcon"), &icons,
                          SLOT(onSignal(QDBusMessage))));
    QVERIFY(panel.connect(service, path, kTrayItemInterface, QStringLiteral("NewTitle"), &titles,
                          SLOT(onSignal(QDBusMessage))));
    store.addPool("Studio", 60, 23);
    // Adding a pool publishes a new label and a new icon together.
    QVERIFY(waitFor([&] { return labels.count == 1 && icons.count == 1; }));
    // Argument 0 of the label signal is the label and argument 1 is its guide, which also becomes
    // the XAyatanaLabelGuide property.
    QCOMPARE(labels.last.value(0).toString(), QStringLiteral("◷ 37 · 5h 0m"));
    QCOMPARE(labels.last.value(1).toString(), QStringLiteral("◷ 88 · 8h 8m"));
    QCOMPARE(trayItemProperty(panel, service, QStringLiteral("XAyatanaLabelGuide")).toString(),
             QStringLiteral("◷ 88 · 8h 8m"));
    QCOMPARE(titles.count, 1);

    // A menu-clock tick that moves only the countdown sends no new icon.
    store.clock->advance(Seconds(90));
    // fire returns whether the timer was running, so a stopped menu timer fails here.
    QVERIFY(store.menuTimer.fire());
    QVERIFY(waitFor([&] { return labels.count == 2; }));
    QCOMPARE(labels.last.value(0).toString(), QStringLiteral("◷ 37 · 4h 59m"));
    // A signal that should not arrive cannot be polled for, so the test waits a fixed 100 ms
    // before asserting that the icon count is still 1.
    QTest::qWait(100);
    QCOMPARE(icons.count, 1);

    // The panel's click carries where the item is.
    QSignalSpy clicks(&item, &TrayItem::activated);
    QDBusMessage activate = QDBusMessage::createMethodCall(service, path, kTrayItemInterface,
                                                           QStringLiteral("Activate"));
    // The x and y given by the panel.
    activate << 812 << 4;
    QCOMPARE(callAndWait(panel, activate).type(), QDBusMessage::ReplyMessage);
    QVERIFY(waitFor([&] { return clicks.size() == 1; }));
    // The point arrives as a 1×1 rectangle at those coordinates.
    QCOMPARE(clicks.front().front().toRect(), QRect(812, 4, 1, 1));

    watcher.withdraw(panel);
  }

  void theItemRegistersAgainWhenTheWatcherRestarts() {
    TestLibrary store;
    QDBusConnection panel = connect(QStringLiteral("panel"));
    auto first = std::make_unique<Watcher>();
    QVERIFY(first->serve(panel));
    QDBusConnection itemSide = connect(QStringLiteral("app"));
    TrayItem item(store.library, makeStatusNotifierBackend(itemSide));
    QVERIFY(waitFor([&] { return first->items.size() == 1; }));
    const QString service = first->items.front();

    // The panel goes away, then a new one starts.
    first->withdraw(panel);
    // The first watcher is withdrawn and then destroyed before the second one starts serving.
    first.reset();
    QDBusConnection restarted = connect(QStringLiteral("panel"));
    Watcher second;
    QVERIFY(second.serve(restarted));
    QVERIFY(waitFor([&] { return second.items.size() == 1; }));
    // After the restart, the item registers again under the same service name as before.
    QCOMPARE(second.items.front(), service);
    second.withdraw(restarted);
  }
};

QUORVEL_UI_TEST(StatusNotifierTest)
#include "StatusNotifierTest.moc"
