// SPDX-License-Identifier: GPL-3.0-or-later
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRect>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QTest>

#include <xcb/xcb.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "UiFixture.h"
#include "UiTest.h"

using namespace quorvel::test;

namespace {

// Three processes start and talk over X and D-Bus here, on a machine that may be busy and
// under sanitizers: waits are long, and end as soon as their condition holds.
constexpr int kPatience = 30000;

// What the test reads of the X server: the app's windows, mapped or not, and whether each
// sits inside the tray.
class XServer {
 public:
  explicit XServer(const QString& display) {
    connection_ = xcb_connect(display.toLocal8Bit().constData(), nullptr);
    if (xcb_connection_has_error(connection_) == 0)
      root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
  }
  ~XServer() { xcb_disconnect(connection_); }

  bool connected() const { return root_ != XCB_NONE; }

  struct Window {
    xcb_window_t id;
    QByteArray instance;
    bool viewable;
    int width, height;
    bool inTray;  // below a window of the tray host
    QRect frame;  // on the screen, for a window of the top level
  };

  // The showing top-level windows of class `instance`.
  std::vector<Window> shown(const QByteArray& instance) {
    std::vector<Window> found;
    for (const Window& window : windows()) {
      if (window.instance == instance && window.viewable && !window.frame.isNull())
        found.push_back(window);
    }
    return found;
  }

  std::vector<Window> windows() {
    std::vector<Window> found;
    walk(root_, false, found);
    return found;
  }

  // The app's pool manager: its one large window of class quorvel that is showing.
  xcb_window_t shownManager() {
    for (const Window& window : windows()) {
      if (window.instance == "quorvel" && window.viewable && !window.inTray && window.width > 200)
        return window.id;
    }
    return XCB_NONE;
  }

  bool iconDocked() {
    for (const Window& window : windows()) {
      if (window.instance == "quorvel" && window.inTray && window.viewable) return true;
    }
    return false;
  }

  // Asks the window to close, as a window manager's close button does.
  void close(xcb_window_t window) {
    xcb_client_message_event_t event = {};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = atom("WM_PROTOCOLS");
    event.data.data32[0] = atom("WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(connection_, 0, window, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&event));
    xcb_flush(connection_);
  }

 private:
  xcb_atom_t atom(const char* name) {
    auto cookie = xcb_intern_atom(connection_, 0, static_cast<uint16_t>(strlen(name)), name);
    auto* reply = xcb_intern_atom_reply(connection_, cookie, nullptr);
    const xcb_atom_t value = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return value;
  }

  QByteArray instanceOf(xcb_window_t window) {
    auto cookie =
        xcb_get_property(connection_, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 64);
    auto* reply = xcb_get_property_reply(connection_, cookie, nullptr);
    QByteArray instance;
    if (reply && xcb_get_property_value_length(reply) > 0)
      instance = QByteArray(static_cast<const char*>(xcb_get_property_value(reply)));
    std::free(reply);
    return instance;
  }

  void walk(xcb_window_t parent, bool inTray, std::vector<Window>& found) {
    auto* tree = xcb_query_tree_reply(connection_, xcb_query_tree(connection_, parent), nullptr);
    if (!tree) return;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    const int count = xcb_query_tree_children_length(tree);
    for (int i = 0; i < count; ++i) {
      const xcb_window_t child = children[i];
      auto* attributes = xcb_get_window_attributes_reply(
          connection_, xcb_get_window_attributes(connection_, child), nullptr);
      auto* geometry =
          xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, child), nullptr);
      const QByteArray instance = instanceOf(child);
      if (attributes && geometry) {
        found.push_back({child, instance, attributes->map_state == XCB_MAP_STATE_VIEWABLE,
                         geometry->width, geometry->height, inTray,
                         parent == root_
                             ? QRect(geometry->x, geometry->y, geometry->width, geometry->height)
                             : QRect()});
      }
      std::free(attributes);
      std::free(geometry);
      walk(child, inTray || instance == "panel", found);
    }
    std::free(tree);
  }

  xcb_connection_t* connection_ = nullptr;
  xcb_window_t root_ = XCB_NONE;
};

}  // namespace

// A tray that starts after the app, on a real X server with a real XEmbed tray host, both
// started here.
class LateTrayTest : public QObject {
  Q_OBJECT

  QProcess server_;
  QString display_;

  std::unique_ptr<QProcess> start(const QString& program, const QStringList& arguments,
                                  const QProcessEnvironment& changes = {}) {
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display_);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // No session bus, so no StatusNotifierWatcher: the XEmbed tray is the only one.
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                       QStringLiteral("unix:path=/nonexistent"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    for (const QString& name : changes.keys()) environment.insert(name, changes.value(name));
    process->setProcessEnvironment(environment);
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->start(program, arguments);
    return process;
  }

  std::unique_ptr<QProcess> startTray() {
    return start(QStringLiteral("trayer"),
                 {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                  QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("request"),
                  QStringLiteral("--height"), QStringLiteral("32"), QStringLiteral("--heighttype"),
                  QStringLiteral("pixel"), QStringLiteral("--SetDockType"), QStringLiteral("true"),
                  QStringLiteral("--expand"), QStringLiteral("false")});
  }

 private slots:
  void initTestCase() {
    for (const char* tool : {"Xvfb", "trayer"}) {
      if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
        QSKIP(qPrintable(QStringLiteral("%1 is not installed").arg(QLatin1String(tool))));
    }
    // The server picks a free display and writes its number to standard output.
    server_.start(QStringLiteral("Xvfb"),
                  {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                   QStringLiteral("0"), QStringLiteral("800x600x24"), QStringLiteral("-nolisten"),
                   QStringLiteral("tcp")});
    QVERIFY(server_.waitForStarted());
    QVERIFY(waitFor([&] { return server_.canReadLine(); }, kPatience));
    display_ = QLatin1Char(':') + QString::fromLatin1(server_.readLine()).trimmed();
  }

  void cleanupTestCase() {
    if (server_.state() == QProcess::NotRunning) return;
    server_.terminate();
    server_.waitForFinished();
  }

  void theItemShowsWhenATrayStartsAndTheWindowReturnsWhenItGoes() {
    XServer x(display_);
    QVERIFY(x.connected());
    auto app = start(QStringLiteral(QUORVEL_APP), {QStringLiteral("--review-sample")});
    QVERIFY(app->waitForStarted());

    // No tray yet: the window is the app.
    QVERIFY(waitFor([&] { return x.shownManager() != XCB_NONE; }, kPatience));
    QVERIFY(!x.iconDocked());

    // The tray starts three seconds late, as at a login; the item docks in it.
    QTest::qWait(3000);
    auto tray = startTray();
    QVERIFY(tray->waitForStarted());
    QVERIFY(waitFor([&] { return x.iconDocked(); }, kPatience));

    // Closing the window now leaves the app running in the tray.
    x.close(x.shownManager());
    QVERIFY(waitFor([&] { return x.shownManager() == XCB_NONE; }, kPatience));
    QTest::qWait(500);
    QCOMPARE(app->state(), QProcess::Running);

    // The only tray goes: the window comes back.
    tray->kill();
    tray->waitForFinished();
    QVERIFY(waitFor([&] { return x.shownManager() != XCB_NONE; }, kPatience));
    QCOMPARE(app->state(), QProcess::Running);

    // And a tray that comes back takes the item again, once.
    auto again = startTray();
    QVERIFY(waitFor([&] { return x.iconDocked(); }, kPatience));
    QTest::qWait(300);
    int docked = 0;
    for (const auto& window : x.windows()) docked += window.inTray && window.instance == "quorvel";
    QCOMPARE(docked, 1);

    ::kill(static_cast<pid_t>(app->processId()), SIGTERM);
    QVERIFY(app->waitForFinished(kPatience));
    QCOMPARE(app->exitCode(), 0);
    again->kill();
    again->waitForFinished();
  }

  // A real StatusNotifierItem host that starts after the app: the item appears in its bar,
  // the panel opens below the bar, and the host's menu (read over com.canonical.dbusmenu)
  // quits the app.
  void aStatusNotifierPanelThatStartsLateHostsTheItemAndItsMenu() {
    for (const char* tool : {"lxqt-panel", "dbus-daemon", "xdotool"}) {
      if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
        QSKIP(qPrintable(QStringLiteral("%1 is not installed").arg(QLatin1String(tool))));
    }
    QProcess bus;
    bus.start(QStringLiteral("dbus-daemon"),
              {QStringLiteral("--session"), QStringLiteral("--nofork"),
               QStringLiteral("--print-address=1")});
    QVERIFY(bus.waitForStarted());
    QVERIFY(waitFor([&] { return bus.canReadLine(); }, kPatience));
    const QString address = QString::fromUtf8(bus.readLine()).trimmed();
    // The host's settings: one 32 px bar along the top with the StatusNotifierItem area.
    QTemporaryDir config;
    QVERIFY(QDir(config.path()).mkpath(QStringLiteral("lxqt")));
    QFile settings(config.filePath(QStringLiteral("lxqt/panel.conf")));
    QVERIFY(settings.open(QIODevice::WriteOnly));
    settings.write(
        "[General]\n__userfile__=true\npanels=panel1\n\n"
        "[panel1]\nalignment=-1\nanimation-duration=0\nhidable=false\nlineCount=1\n"
        "panelSize=32\niconSize=22\nplugins=statusnotifier\nposition=Top\nwidth=100\n"
        "width-percent=true\n\n[statusnotifier]\ntype=statusnotifier\n");
    settings.close();
    QProcessEnvironment session;
    session.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
    session.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());

    XServer x(display_);
    auto app = start(QStringLiteral(QUORVEL_APP), {QStringLiteral("--review-sample")}, session);
    QVERIFY(waitFor([&] { return x.shownManager() != XCB_NONE; }, kPatience));
    QTest::qWait(1000);
    auto host = start(QStringLiteral("lxqt-panel"), {}, session);
    QVERIFY(host->waitForStarted());
    QRect bar;
    QVERIFY(waitFor(
        [&] {
          for (const auto& window : x.shown("lxqt-panel")) {
            if (window.frame.height() == 32) bar = window.frame;
          }
          return !bar.isNull();
        },
        10000));
    // The window that stood for the missing tray may now close: the app stays.
    QTest::qWait(1500);
    x.close(x.shownManager());
    QVERIFY(waitFor([&] { return x.shownManager() == XCB_NONE; }, kPatience));
    QTest::qWait(300);
    QCOMPARE(app->state(), QProcess::Running);

    // The item is the bar's first button.
    const QPoint item(bar.left() + 22, bar.top() + bar.height() / 2);
    auto click = [&](QPoint at, int button) {
      auto tool =
          start(QStringLiteral("xdotool"),
                {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                 QStringLiteral("click"), QString::number(button)});
      return tool->waitForFinished(kPatience) && tool->exitCode() == 0;
    };
    QVERIFY(click(item, 1));
    QRect panel;
    QVERIFY(waitFor(
        [&] {
          for (const auto& window : x.shown("quorvel")) {
            if (window.frame.width() == 280) panel = window.frame;
          }
          return !panel.isNull();
        },
        kPatience));
    QCOMPARE(panel.top(), bar.bottom() + 1);
    QVERIFY(panel.left() >= 0 && panel.right() < 800);
    QVERIFY(click(item, 1));  // closes it
    QVERIFY(waitFor([&] { return x.shown("quorvel").empty(); }, kPatience));

    // The host's menu, from the app's description of it.
    const auto before = x.shown("lxqt-panel").size();
    QVERIFY(click(item, 3));
    QRect menu;
    QVERIFY(waitFor(
        [&] {
          const auto windows = x.shown("lxqt-panel");
          if (windows.size() > before) {
            for (const auto& window : windows) {
              if (window.frame != bar && window.frame.height() >= 40) menu = window.frame;
            }
          }
          return !menu.isNull();
        },
        kPatience));
    // "Quit Quorvel" is the last entry.
    QVERIFY(click(QPoint(menu.center().x(), menu.bottom() - 12), 1));
    QVERIFY(app->waitForFinished(kPatience));
    QCOMPARE(app->exitCode(), 0);

    host->kill();
    host->waitForFinished();
    bus.kill();
    bus.waitForFinished();
  }
};

QUORVEL_UI_TEST(LateTrayTest)
#include "LateTrayTest.moc"
