// SPDX-License-Identifier: GPL-3.0-or-later
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <filesystem>
#include <string>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "QuorvelApp.h"
#include "UiFixture.h"
#include "UiTest.h"
#include "quorvel/store/Library.h"
#include "quorvel/store/SettingsFile.h"
#include "quorvel/ui/AlertSettingsAccess.h"

using namespace quorvel;
using namespace quorvel::test;

namespace {

// The environment a user starts the app in: offscreen, without a session bus.
QProcessEnvironment appEnvironment() {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                     QStringLiteral("unix:path=/nonexistent"));
  return environment;
}

// `environment` with `changes`, where an empty value removes the variable.
QProcessEnvironment changed(QProcessEnvironment environment, const QProcessEnvironment& changes) {
  for (const QString& name : changes.keys()) {
    if (changes.value(name).isEmpty()) {
      environment.remove(name);
    } else {
      environment.insert(name, changes.value(name));
    }
  }
  return environment;
}

// The app as a user starts it, by default in review mode so no library file is written. Its
// standard error is read when `errors` is set, passed through otherwise.
std::unique_ptr<QProcess> startApp(const QProcessEnvironment& environment = appEnvironment(),
                                   bool errors = false,
                                   const QStringList& arguments = {
                                       QStringLiteral("--review-sample")}) {
  auto app = std::make_unique<QProcess>();
  app->setProcessEnvironment(environment);
  app->setProcessChannelMode(errors ? QProcess::SeparateChannels : QProcess::ForwardedErrorChannel);
  app->start(QStringLiteral(QUORVEL_APP), arguments);
  return app;
}

// The app started with `arguments`, in the user's environment with `changes`.
std::unique_ptr<QProcess> startWith(const QStringList& arguments, bool errors = false,
                                    const QProcessEnvironment& changes = {}) {
  return startApp(changed(appEnvironment(), changes), errors, arguments);
}

// Makes the runtime folder that Qt falls back to under `temporary` unusable, as another
// user who made it first would: that user's own folder where the superuser can give one
// away, a file in its place elsewhere.
std::filesystem::path plantRuntimeFolder(const QString& temporary) {
  const passwd* entry = ::getpwuid(::geteuid());
  const std::filesystem::path path = std::filesystem::path(temporary.toStdString()) /
                                     ("runtime-" + std::string(entry ? entry->pw_name : ""));
  std::filesystem::create_directory(path);
  ::chmod(path.c_str(), 0700);
  if (::chown(path.c_str(), 65534, 65534) != 0) {
    std::filesystem::remove(path);
    QFile file(QString::fromStdString(path.string()));
    if (file.open(QIODevice::WriteOnly)) file.close();
  }
  return path;
}

bool finishedWith(QProcess& app, int status, int milliseconds = 10000) {
  return app.waitForFinished(milliseconds) && app.exitStatus() == QProcess::NormalExit &&
         app.exitCode() == status;
}

// The first copy is up once it listens.
bool listening() {
  return QFile::exists(QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR")) +
                       QStringLiteral("/quorvel.socket"));
}

}  // namespace

class ShellTest : public QObject {
  Q_OBJECT

 private slots:
  void theReviewOptionIsOneWholeArgument_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("review");
    QTest::newRow("none") << QStringList{QStringLiteral("quorvel")} << false;
    QTest::newRow("alone") << QStringList{QStringLiteral("quorvel"),
                                          QStringLiteral("--review-sample")}
                           << true;
    QTest::newRow("after another") << QStringList{QStringLiteral("quorvel"), QStringLiteral("-x"),
                                                  QStringLiteral("--review-sample")}
                                   << true;
    QTest::newRow("a prefix") << QStringList{QStringLiteral("quorvel"), QStringLiteral("--review")}
                              << false;
    QTest::newRow("longer") << QStringList{QStringLiteral("quorvel"),
                                           QStringLiteral("--review-samples")}
                            << false;
    QTest::newRow("with a value") << QStringList{QStringLiteral("quorvel"),
                                                 QStringLiteral("--review-sample=1")}
                                  << false;
    QTest::newRow("other case") << QStringList{QStringLiteral("quorvel"),
                                               QStringLiteral("--Review-Sample")}
                                << false;
  }
  void theReviewOptionIsOneWholeArgument() {
    QFETCH(QStringList, arguments);
    QFETCH(bool, review);
    QCOMPARE(QuorvelApp::reviewSampleRequested(arguments), review);
  }

  // The pool manager's alerts sheet reads and writes the user's settings file.
  void theAlertSettingsAccessGoesToTheSettingsFile() {
    QuorvelApp app({QStringLiteral("quorvel"), QStringLiteral("--review-sample")});
    const AlertSettingsAccess access = app.alertSettingsAccess();
    const Uuid pool = app.library().sample().id;
    QCOMPARE(access.read(pool), PoolSettings{});
    const PoolSettings quiet{.alerts = false, .low = LowThreshold::units(3)};
    QVERIFY(access.write(pool, quiet).has_value());
    QCOMPARE(access.read(pool), quiet);
    QCOMPARE(SettingsFile().read().settings.of(pool), quiet);
    QVERIFY(access.write(pool, PoolSettings{}).has_value());
  }

  void aSecondCopyHandsOverAndEnds() {
    auto first = startApp();
    QVERIFY(first->waitForStarted());
    QVERIFY(waitFor(listening));
    auto second = startWith({});
    QVERIFY(finishedWith(*second, 0));
    QCOMPARE(first->state(), QProcess::Running);
    // The sample needs a copy of its own: the running one says no, and why.
    auto sample = startWith({QStringLiteral("--review-sample")}, true);
    QVERIFY(finishedWith(*sample, 1));
    const QString said = QString::fromLocal8Bit(sample->readAllStandardError());
    QVERIFY2(said.startsWith(QStringLiteral("quorvel: Quorvel is already running, so the sample "
                                            "pool cannot open")),
             qPrintable(said));
    QCOMPARE(said.count(QLatin1Char('\n')), 1);
    QCOMPARE(first->state(), QProcess::Running);
    // SIGTERM quits through the event loop, with status 0.
    ::kill(static_cast<pid_t>(first->processId()), SIGTERM);
    QVERIFY(finishedWith(*first, 0));
  }

  // Nothing here may reach a window system: these answer on a machine without one.
  void helpAndVersionAnswerWithoutADisplay_data() {
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("start");
    QTest::newRow("help") << QStringLiteral("--help")
                          << QStringLiteral(
                                 "Usage: quorvel [--review-sample] [--help] [--version]\n");
    QTest::newRow("version") << QStringLiteral("--version") << QStringLiteral("quorvel 0.");
  }
  void helpAndVersionAnswerWithoutADisplay() {
    QFETCH(QString, argument);
    QFETCH(QString, start);
    QProcessEnvironment noDisplay;
    noDisplay.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    noDisplay.insert(QStringLiteral("DISPLAY"), QStringLiteral(":97"));
    auto app = startWith({argument}, true, noDisplay);
    QVERIFY(finishedWith(*app, 0));
    QVERIFY(QString::fromUtf8(app->readAllStandardOutput()).startsWith(start));
    QCOMPARE(app->readAllStandardError(), QByteArray());
  }

  // Without a graphical session the app says so in one line and ends with status 1, not
  // with the toolkit's abort.
  void withoutADisplayTheAppSaysSoInOneLine_data() {
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QString>("display");
    QTest::addColumn<QString>("said");
    QTest::newRow("no display at all")
        << QString() << QString()
        << QStringLiteral(
               "quorvel: no graphical session was found (neither DISPLAY nor "
               "WAYLAND_DISPLAY is set); quorvelctl works without one.\n");
    QTest::newRow("a display that is not there")
        << QString() << QStringLiteral(":97")
        << QStringLiteral(
               "quorvel: no graphical session could be opened (DISPLAY=:97); "
               "quorvelctl works without one.\n");
    QTest::newRow("a platform that cannot start")
        << QStringLiteral("xcb") << QStringLiteral(":97")
        << QStringLiteral(
               "quorvel: no graphical session could be opened "
               "(QT_QPA_PLATFORM=xcb); quorvelctl works without one.\n");
  }
  void withoutADisplayTheAppSaysSoInOneLine() {
    QFETCH(QString, platform);
    QFETCH(QString, display);
    QFETCH(QString, said);
    QProcessEnvironment session;
    // An empty value removes the variable.
    session.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    session.insert(QStringLiteral("DISPLAY"), display);
    session.insert(QStringLiteral("WAYLAND_DISPLAY"), QString());
    auto app = startWith({}, true, session);
    QVERIFY(finishedWith(*app, 1));
    QCOMPARE(QString::fromLocal8Bit(app->readAllStandardError()), said);
  }

  void twoCopiesStartedTogetherEndWithOne() {
    auto one = startWith({});
    auto two = startWith({});
    QVERIFY(one->waitForStarted() && two->waitForStarted());
    QVERIFY(waitFor(
        [&] {
          return one->state() == QProcess::NotRunning || two->state() == QProcess::NotRunning;
        },
        10000));
    QProcess& ended = one->state() == QProcess::NotRunning ? *one : *two;
    QProcess& running = one->state() == QProcess::NotRunning ? *two : *one;
    QCOMPARE(ended.exitCode(), 0);
    QTest::qWait(200);
    QCOMPARE(running.state(), QProcess::Running);
    ::kill(static_cast<pid_t>(running.processId()), SIGINT);
    QVERIFY(finishedWith(running, 0));
  }

  // Without a runtime folder in the environment, the shared fallback may have been made by
  // another user first: the app then keeps its lock in a folder of the user's own, and a
  // second copy still hands over.
  void anUnusableRuntimeFolderFallsBackToTheUsersOwn() {
    QTemporaryDir temporary;
    const auto planted = plantRuntimeFolder(temporary.path());
    QProcessEnvironment environment = appEnvironment();
    environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    environment.insert(QStringLiteral("TMPDIR"), temporary.path());
    const QString own =
        environment.value(QStringLiteral("XDG_CACHE_HOME")) + QStringLiteral("/Quorvel");

    auto first = startApp(environment);
    QVERIFY(first->waitForStarted());
    QVERIFY(waitFor([&] { return QFile::exists(own + QStringLiteral("/quorvel.socket")); }));
    QCOMPARE(
        QFileInfo(own).permissions() & ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                         QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
        QFileDevice::Permissions());
    // Without the sample option: a sample is refused while a copy runs.
    auto second = startApp(environment, false, {});
    QVERIFY(finishedWith(*second, 0));
    QCOMPARE(first->state(), QProcess::Running);
    first->terminate();
    QVERIFY(finishedWith(*first, 0));
    QVERIFY(!std::filesystem::exists(planted / "quorvel.lock"));
  }

  // When no folder of the user's own can be had either, the app runs but says that a second
  // copy cannot be told apart.
  void withoutAPrivateFolderItSaysSingleInstanceIsNotAssured() {
    QTemporaryDir temporary;
    plantRuntimeFolder(temporary.path());
    QProcessEnvironment environment = appEnvironment();
    environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    environment.insert(QStringLiteral("TMPDIR"), temporary.path());
    const QString notAFolder = temporary.path() + QStringLiteral("/cache");
    QFile file(notAFolder);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), notAFolder);

    auto app = startApp(environment, true);
    QVERIFY(app->waitForStarted());
    QByteArray errors;
    QVERIFY(waitFor([&] {
      errors += app->readAllStandardError();
      return errors.contains("cannot make sure that only one copy runs");
    }));
    QVERIFY2(errors.contains("Starting anyway."), errors.constData());
    QCOMPARE(app->state(), QProcess::Running);
    app->terminate();
    QVERIFY(finishedWith(*app, 0));
  }

  void aCrashedCopyDoesNotBlockTheNext() {
    auto crashed = startApp();
    QVERIFY(crashed->waitForStarted());
    QVERIFY(waitFor(listening));
    ::kill(static_cast<pid_t>(crashed->processId()), SIGKILL);
    QVERIFY(crashed->waitForFinished());
    auto next = startApp();
    QVERIFY(next->waitForStarted());
    QTest::qWait(1500);
    QCOMPARE(next->state(), QProcess::Running);
    next->terminate();
    QVERIFY(finishedWith(*next, 0));
  }
};

QUORVEL_UI_TEST(ShellTest)
#include "ShellTest.moc"
