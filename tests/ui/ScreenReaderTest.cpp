// SPDX-License-Identifier: GPL-3.0-or-later
// The usage chart as a screen reader gets it: over a private accessibility bus, from a
// program on a real display (Xvfb), read as an assistive technology reads it.

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "UiTest.h"

namespace {

// Every wait in setup and in the test gives up after this many milliseconds, 10 seconds.
constexpr int kPatience = 10000;
const QString kLauncher = QStringLiteral("/usr/libexec/at-spi-bus-launcher");
const QString kAccessible = QStringLiteral("org.a11y.atspi.Accessible");

// Polls `done` every 50 ms until it holds or the deadline passes. QTest::qWait runs the event loop
// in between, so process output and bus traffic can arrive during the wait. `done` is checked
// before the deadline, so a condition that already holds succeeds even when the time is zero.
bool waitFor(const std::function<bool()>& done, int milliseconds) {
  QDeadlineTimer deadline(milliseconds);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QTest::qWait(50);
  }
  return true;
}

// One object of the program's accessible tree, on the accessibility bus.
struct Node {
  // The bus name of the connection that owns the object; the chart's unique name starts with ':'.
  QString service;
  QString path;
};

// Queries the accessible tree of one application over a given bus connection; every query is a
// blocking call.
class Reader {
 public:
  Reader(QDBusConnection bus, QString service)
      : bus_(std::move(bus)), service_(std::move(service)) {}

  // Waits up to 3000 ms for the reply. Only property() and children() check that it is a real
  // reply; the other readers take its first argument as it comes.
  QDBusMessage call(const Node& node, const QString& interface, const QString& method,
                    const QVariantList& arguments = {}) const {
    QDBusMessage message =
        QDBusMessage::createMethodCall(node.service, node.path, interface, method);
    message.setArguments(arguments);
    return bus_.call(message, QDBus::Block, 3000);
  }
  // Properties.Get wraps the value in a QDBusVariant, which is unwrapped here. On an error reply
  // this returns an invalid QVariant, so name() and description() give empty strings.
  QVariant property(const Node& node, const QString& interface, const QString& name) const {
    const QDBusMessage reply = call(node, QStringLiteral("org.freedesktop.DBus.Properties"),
                                    QStringLiteral("Get"), {interface, name});
    if (reply.type() != QDBusMessage::ReplyMessage) return {};
    return reply.arguments().value(0).value<QDBusVariant>().variant();
  }
  QString name(const Node& node) const {
    return property(node, kAccessible, QStringLiteral("Name")).toString();
  }
  QString description(const Node& node) const {
    return property(node, kAccessible, QStringLiteral("Description")).toString();
  }
  // find() compares this text with role names such as "chart" and "radio button".
  QString role(const Node& node) const {
    return call(node, kAccessible, QStringLiteral("GetRoleName")).arguments().value(0).toString();
  }
  // GetState answers with an array of 32-bit words used as a bit set. Only the first word is read,
  // and the checked state is taken to be bit 4 (value 16).
  bool checked(const Node& node) const {
    const QDBusMessage reply = call(node, kAccessible, QStringLiteral("GetState"));
    const QDBusArgument argument = reply.arguments().value(0).value<QDBusArgument>();
    QList<uint> words;
    argument >> words;
    constexpr uint kChecked = 1u << 4;
    return !words.isEmpty() && (words.front() & kChecked) != 0;
  }
  // Each child arrives as a (service, object path) structure and becomes a Node. An error reply
  // gives an empty list.
  QList<Node> children(const Node& node) const {
    const QDBusMessage reply = call(node, kAccessible, QStringLiteral("GetChildren"));
    QList<Node> all;
    if (reply.type() != QDBusMessage::ReplyMessage) return all;
    const QDBusArgument argument = reply.arguments().value(0).value<QDBusArgument>();
    argument.beginArray();
    while (!argument.atEnd()) {
      Node child;
      QDBusObjectPath path;
      argument.beginStructure();
      argument >> child.service >> path;
      argument.endStructure();
      child.path = path.path();
      all << child;
    }
    argument.endArray();
    return all;
  }
  // The first object under the application's root with this role (and name, when given).
  std::optional<Node> find(const QString& role, const QString& name = {}) const {
    // Searches breadth-first from the application's root: takeFirst and then appending the
    // children means nearer objects match first. A node's name is only fetched when its role
    // matches and a name was given.
    QList<Node> queue{Node{service_, QStringLiteral("/org/a11y/atspi/accessible/root")}};
    while (!queue.isEmpty()) {
      const Node node = queue.takeFirst();
      if (this->role(node) == role && (name.isEmpty() || this->name(node) == name)) return node;
      queue << children(node);
    }
    return std::nullopt;
  }
  // Runs the object's action called `action` ("Press"); false when it has none.
  bool act(const Node& node, const QString& action) const {
    const QString interface = QStringLiteral("org.a11y.atspi.Action");
    const QDBusMessage actions = call(node, interface, QStringLiteral("GetActions"));
    const QDBusArgument argument = actions.arguments().value(0).value<QDBusArgument>();
    int index = -1;
    int i = 0;
    argument.beginArray();
    while (!argument.atEnd()) {
      QString name;
      QString description;
      QString keys;
      argument.beginStructure();
      // All three strings of each action must be read to move on to the next entry.
      argument >> name >> description >> keys;
      argument.endStructure();
      // `index < 0` keeps the first action with this name when names repeat.
      if (name == action && index < 0) index = i;
      ++i;
    }
    argument.endArray();
    if (index < 0) return false;
    // DoAction takes the action's position in the GetActions list and answers whether it ran.
    return call(node, interface, QStringLiteral("DoAction"), {index}).arguments().value(0).toBool();
  }

 private:
  QDBusConnection bus_;
  QString service_;
};

}  // namespace

// Builds a private desktop once for all tests: an Xvfb display, a session bus and the
// accessibility bus launched on it. The test then starts the chart program in that environment and
// reads its tree through a Reader on the accessibility bus.
class ScreenReaderTest : public QObject {
  Q_OBJECT

  QProcess display_;
  QProcess session_;
  QProcess launcher_;
  QProcessEnvironment environment_;
  // Empty until initTestCase connects; cleanupTestCase resets it before removing the named
  // connection.
  std::optional<QDBusConnection> a11y_;

  // Asks the process to end, and kills it if it has not finished after 3 seconds.
  static void stop(QProcess& process) {
    if (process.state() == QProcess::NotRunning) return;
    process.terminate();
    if (!process.waitForFinished(3000)) {
      process.kill();
      process.waitForFinished();
    }
  }

 private slots:
  void initTestCase() {
    for (const QString& tool : {QStringLiteral("Xvfb"), QStringLiteral("dbus-daemon")}) {
      if (QStandardPaths::findExecutable(tool).isEmpty())
        QSKIP(qPrintable(tool + QStringLiteral(" is not installed")));
    }
    if (!QFileInfo::exists(kLauncher)) QSKIP("at-spi2-core is not installed");
    // With -displayfd 1, Xvfb picks a free display number and writes it to standard output. For
    // example, "5" becomes ":5".
    display_.start(QStringLiteral("Xvfb"),
                   {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                    QStringLiteral("0"), QStringLiteral("800x600x24"), QStringLiteral("-nolisten"),
                    QStringLiteral("tcp")});
    QVERIFY(display_.waitForStarted());
    QVERIFY(waitFor([&] { return display_.canReadLine(); }, kPatience));
    const QString display = QLatin1Char(':') + QString::fromLatin1(display_.readLine()).trimmed();

    // --print-address=1 writes the new bus's address as the first line of standard output.
    session_.start(QStringLiteral("dbus-daemon"),
                   {QStringLiteral("--session"), QStringLiteral("--nofork"),
                    QStringLiteral("--print-address=1")});
    QVERIFY(session_.waitForStarted());
    QVERIFY(waitFor([&] { return session_.canReadLine(); }, kPatience));
    const QString address = QString::fromUtf8(session_.readLine()).trimmed();

    // The launcher and the chart share this environment. Forcing xcb and removing WAYLAND_DISPLAY
    // keeps Qt on the Xvfb display.
    environment_ = QProcessEnvironment::systemEnvironment();
    environment_.insert(QStringLiteral("DISPLAY"), display);
    environment_.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
    environment_.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment_.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // The bus a screen reader turns on when it starts.
    launcher_.setProcessEnvironment(environment_);
    launcher_.start(kLauncher,
                    {QStringLiteral("--launch-immediately"), QStringLiteral("--a11y=1")});
    QVERIFY(launcher_.waitForStarted());

    // The connection name "session" is also used to remove this connection in cleanupTestCase.
    QDBusConnection session = QDBusConnection::connectToBus(address, QStringLiteral("session"));
    QVERIFY(session.isConnected());
    QString a11yAddress;
    // The launcher registers org.a11y.Bus on the session bus only some time after starting, so the
    // address is asked for until it is not empty.
    QVERIFY(waitFor(
        [&] {
          const QDBusMessage reply = session.call(QDBusMessage::createMethodCall(
              QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
              QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress")));
          a11yAddress = reply.arguments().value(0).toString();
          return !a11yAddress.isEmpty();
        },
        kPatience));
    a11y_ = QDBusConnection::connectToBus(a11yAddress, QStringLiteral("a11y"));
    QVERIFY(a11y_->isConnected());
  }

  // Own connections are dropped first. The launcher then stops before the session bus it
  // registered on, and the display stops last.
  void cleanupTestCase() {
    a11y_.reset();
    QDBusConnection::disconnectFromBus(QStringLiteral("a11y"));
    QDBusConnection::disconnectFromBus(QStringLiteral("session"));
    stop(launcher_);
    stop(session_);
    stop(display_);
  }

  // The chart is redrawn every 50 ms while its newest bar has the keyboard: the name stays
  // that bar's. The view switches are radio buttons whose action switches the view.
  void theChartKeepsItsBarAndItsSwitchesAreRadioButtons() {
    QProcess chart;
    chart.setProcessEnvironment(environment_);
    // The chart's error output goes straight to the test's, so its warnings show up in the log.
    chart.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    chart.start(QStringLiteral(QUORVEL_USAGE_CHART_LIVE), {});
    QVERIFY(chart.waitForStarted());
    QVERIFY(waitFor([&] { return chart.canReadLine(); }, kPatience));
    // The chart writes "ready" on one line once its window is up.
    QCOMPARE(chart.readLine().trimmed(), QByteArray("ready"));

    // The program's connection on the accessibility bus.
    QString service;
    QVERIFY(waitFor(
        [&] {
          for (const QString& name : a11y_->interface()->registeredServiceNames().value()) {
            // Matches the unique connection name whose process id is the chart's.
            if (name.startsWith(QLatin1Char(':')) &&
                static_cast<qint64>(a11y_->interface()->servicePid(name).value()) ==
                    chart.processId()) {
              service = name;
            }
          }
          return !service.isEmpty();
        },
        kPatience));
    const Reader reader(*a11y_, service);
    std::optional<Node> bars;
    // `bars` is set inside the lambda. The search is retried until the chart object appears in the
    // tree.
    QVERIFY(waitFor([&] { return (bars = reader.find(QStringLiteral("chart"))).has_value(); },
                    kPatience));

    const QString today = QStringLiteral("Dec 17 (today): 9 units");
    // Twenty reads 25 ms apart span about ten 50 ms redraws. The name must stay on today's bar
    // after each one.
    for (int i = 0; i < 20; ++i) {
      QCOMPARE(reader.name(*bars), today);
      QTest::qWait(25);
    }

    const auto days = reader.find(QStringLiteral("radio button"), QStringLiteral("30 days"));
    const auto months = reader.find(QStringLiteral("radio button"), QStringLiteral("12 months"));
    QVERIFY(days && months);
    QVERIFY(reader.checked(*days));
    QVERIFY(!reader.checked(*months));
    // The state change may lag behind the action, so the checked states are waited for rather than
    // read at once.
    QVERIFY(reader.act(*months, QStringLiteral("Press")));
    QVERIFY(waitFor([&] { return reader.checked(*months); }, kPatience));
    QVERIFY(!reader.checked(*days));
    // The description shows the new view once it starts with the 12-month total; the name then
    // moves to this month's bar.
    QVERIFY(waitFor(
        [&] { return reader.description(*bars).startsWith(QStringLiteral("12 months: 39 units")); },
        kPatience));
    QCOMPARE(reader.name(*bars), QStringLiteral("Dec 2026 (this month): 9 units"));

    // The chart is ended here, so no process outlives the test.
    chart.terminate();
    QVERIFY(chart.waitForFinished(kPatience));
  }
};

QUORVEL_UI_TEST(ScreenReaderTest)

#include "ScreenReaderTest.moc"
