// SPDX-License-Identifier: GPL-3.0-or-later
// Times how long a change made with quorvelctl takes to reach the tray title. Plays the
// StatusNotifierWatcher on the session bus, starts the app, which then registers its item,
// and follows the item's label signal while it runs "quorvelctl log 1" again and again.
//   quorvel_title_probe RUNS QUORVELCTL APP [APP ARGS...]
// prints one line per run and a summary, in milliseconds from the start of each command.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

namespace {

const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kItemInterface = QStringLiteral("org.kde.StatusNotifierItem");
const QString kItemPath = QStringLiteral("/StatusNotifierItem");

// Waits in the event loop until `done` holds or `ms` pass; true when it holds.
template <class Done>
bool waitFor(Done done, int ms) {
  QElapsedTimer waited;
  waited.start();
  while (!done()) {
    const qint64 left = ms - waited.elapsed();
    if (left <= 0) return false;
    QEventLoop loop;
    QTimer::singleShot(std::min<qint64>(left, 20), &loop, &QEventLoop::quit);
    loop.exec();
  }
  return true;
}

// The units in a title such as "◷ 999999 · 5h 0m"; the countdown alone moves with the clock.
std::optional<qint64> unitsIn(const QString& title) {
  static const QRegularExpression digits(QStringLiteral("\\d+"));
  const auto match = digits.match(title);
  if (!match.hasMatch()) return std::nullopt;
  return match.captured().toLongLong();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

// The watcher's one method the app calls; the label signal then comes from the item.
class Watcher : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
  Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
  Q_PROPERTY(int ProtocolVersion READ protocolVersion)

 public:
  bool hostRegistered() const { return true; }
  int protocolVersion() const { return 0; }

  QString item;
  QString label;
  qint64 labelAt = -1;  // nanoseconds on `clock`
  QElapsedTimer clock;

 public slots:
  Q_SCRIPTABLE void RegisterStatusNotifierItem(const QString& service) { item = service; }
  Q_SCRIPTABLE void RegisterStatusNotifierHost(const QString&) {}
  void onLabel(const QString& text, const QString&) {
    label = text;
    labelAt = clock.nsecsElapsed();
  }
};

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  const QStringList arguments = QCoreApplication::arguments();
  if (arguments.size() < 4) {
    std::fprintf(stderr, "usage: quorvel_title_probe RUNS QUORVELCTL APP [APP ARGS...]\n");
    return 2;
  }
  const int runs = std::max(1, arguments[1].toInt());
  const QString quorvelctl = arguments[2];

  QDBusConnection bus = QDBusConnection::sessionBus();
  Watcher watcher;
  watcher.clock.start();
  if (!bus.isConnected() ||
      !bus.registerObject(
          QStringLiteral("/StatusNotifierWatcher"), &watcher,
          QDBusConnection::ExportScriptableSlots | QDBusConnection::ExportAllProperties) ||
      !bus.registerService(kWatcherService)) {
    std::fprintf(stderr, "quorvel_title_probe: cannot play the watcher on the session bus\n");
    return 1;
  }

  QProcess app;
  app.setProgram(arguments[3]);
  app.setArguments(arguments.mid(4));
  app.setStandardOutputFile(QProcess::nullDevice());
  app.setStandardErrorFile(QProcess::nullDevice());
  app.start();
  const auto stop = [&](const char* message) {
    if (message) std::fprintf(stderr, "quorvel_title_probe: %s\n", message);
    app.terminate();
    app.waitForFinished(5000);
    return message ? 1 : 0;
  };
  if (!waitFor([&] { return !watcher.item.isEmpty(); }, 30000))
    return stop("the app registered no item within 30 s");
  // The service the app named, or its unique name when it sent only a path.
  const QString service = watcher.item.startsWith(QLatin1Char('/')) ? QString() : watcher.item;
  bus.connect(service, kItemPath, kItemInterface, QStringLiteral("XAyatanaNewLabel"), &watcher,
              SLOT(onLabel(QString, QString)));
  QDBusMessage get = QDBusMessage::createMethodCall(
      service, kItemPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
  get << kItemInterface << QStringLiteral("Title");
  const QDBusMessage title = bus.call(get, QDBus::Block, 5000);
  if (title.type() != QDBusMessage::ReplyMessage) return stop("the item's Title cannot be read");
  watcher.label = title.arguments().value(0).value<QDBusVariant>().variant().toString();

  std::vector<double> fromStart, fromExit;
  for (int run = 1; run <= runs; ++run) {
    // Apart from one another, so each change is read on its own.
    waitFor([] { return false; }, 300);
    const auto before = unitsIn(watcher.label);
    QProcess log;
    log.setProgram(quorvelctl);
    log.setArguments({QStringLiteral("log"), QStringLiteral("1")});
    log.setStandardOutputFile(QProcess::nullDevice());
    qint64 exited = -1;
    QObject::connect(&log, &QProcess::finished, &log,
                     [&] { exited = watcher.clock.nsecsElapsed(); });
    const qint64 started = watcher.clock.nsecsElapsed();
    log.start();
    if (!waitFor([&] { return exited >= 0; }, 10000)) return stop("quorvelctl did not finish");
    if (log.exitStatus() != QProcess::NormalExit || log.exitCode() != 0) {
      std::fprintf(stderr, "%s", log.readAllStandardError().constData());
      return stop("quorvelctl log failed");
    }
    if (!waitFor([&] { return watcher.labelAt > started && unitsIn(watcher.label) != before; },
                 5000)) {
      const QDBusMessage again = bus.call(get, QDBus::Block, 5000);
      std::fprintf(
          stderr, "quorvel_title_probe: the title stayed \"%s\" (property %s)\n",
          qPrintable(watcher.label),
          qPrintable(again.arguments().value(0).value<QDBusVariant>().variant().toString()));
      return stop("the title did not change within 5 s of quorvelctl's change");
    }
    fromStart.push_back(static_cast<double>(watcher.labelAt - started) / 1e6);
    fromExit.push_back(static_cast<double>(watcher.labelAt - exited) / 1e6);
    std::printf("run %d: \"%s\" %.1f ms after quorvelctl started, %.1f ms after it exited\n", run,
                qPrintable(watcher.label), fromStart.back(), fromExit.back());
  }
  std::printf(
      "title after quorvelctl log: median %.1f ms, slowest %.1f ms from the command's "
      "start; median %.1f ms after it exited (target 1000 ms)\n",
      median(fromStart), *std::max_element(fromStart.begin(), fromStart.end()), median(fromExit));
  return stop(nullptr);
}

#include "TitleProbe.moc"
