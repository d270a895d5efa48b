// SPDX-License-Identifier: GPL-3.0-or-later
// Times how long a change made with quorvelctl takes to reach the tray title. Plays the
// StatusNotifierWatcher on the session bus, starts the app, which then registers its item,
// and follows the item's label signal while it runs "quorvelctl log 1" again and again.
//   quorvel_title_probe RUNS QUORVELCTL APP [APP ARGS...]
// prints one line per run and a summary, in milliseconds from the start of each command.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QElapsedTimer>
#include <QObject>
#include <QProcess>
#include <QRegularExpression>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

#include "support/EventLoop.h"
#include "support/FakeTrayWatcher.h"

using namespace quorvel::testing;

namespace {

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

// The item's label as its signal brings it, and when it came.
class LabelFollower : public QObject {
  Q_OBJECT

 public:
  QString label;
  qint64 labelAt = -1;  // nanoseconds on `clock`
  QElapsedTimer clock;

 public slots:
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
  FakeTrayWatcher tray;
  LabelFollower watcher;
  watcher.clock.start();
  if (!bus.isConnected() || !tray.serve(bus)) {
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
  if (!waitFor([&] { return !tray.items.isEmpty(); }, 30000))
    return stop("the app registered no item within 30 s");
  // The service the app named, or its unique name when it sent only a path.
  const QString item = tray.items.back();
  const QString service = item.startsWith(QLatin1Char('/')) ? QString() : item;
  bus.connect(service, kTrayItemPath, kTrayItemInterface, QStringLiteral("XAyatanaNewLabel"),
              &watcher, SLOT(onLabel(QString, QString)));
  const QVariant title = trayItemProperty(bus, service, QStringLiteral("Title"));
  if (!title.isValid()) return stop("the item's Title cannot be read");
  watcher.label = title.toString();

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
      std::fprintf(stderr, "quorvel_title_probe: the title stayed \"%s\" (property %s)\n",
                   qPrintable(watcher.label),
                   qPrintable(trayItemProperty(bus, service, QStringLiteral("Title")).toString()));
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
