#include <QProcess>
#include <QTest>

#include <csignal>

#include "QuorvelApp.h"
#include "UiFixture.h"
#include "UiTest.h"

using namespace quorvel;
using namespace quorvel::test;

namespace {

// The app as a user starts it: offscreen, without a session bus, by default in review mode
// so no library file is written. Its standard error is the test's unless `keepErrors`.
std::unique_ptr<QProcess> startApp(
    const QStringList& arguments = {QStringLiteral("--review-sample")}, bool keepErrors = false,
    const QProcessEnvironment& changes = {}) {
  auto app = std::make_unique<QProcess>();
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                     QStringLiteral("unix:path=/nonexistent"));
  for (const QString& name : changes.keys()) {
    if (changes.value(name).isEmpty()) {
      environment.remove(name);
    } else {
      environment.insert(name, changes.value(name));
    }
  }
  app->setProcessEnvironment(environment);
  app->setProcessChannelMode(keepErrors ? QProcess::SeparateChannels
                                        : QProcess::ForwardedErrorChannel);
  app->start(QStringLiteral(QUORVEL_APP), arguments);
  return app;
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

  void aSecondCopyHandsOverAndEnds() {
    auto first = startApp();
    QVERIFY(first->waitForStarted());
    QVERIFY(waitFor(listening));
    auto second = startApp({});
    QVERIFY(finishedWith(*second, 0));
    QCOMPARE(first->state(), QProcess::Running);
    // The sample needs a copy of its own: the running one says no, and why.
    auto sample = startApp({QStringLiteral("--review-sample")}, true);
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
    auto app = startApp({argument}, true, noDisplay);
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
    auto app = startApp({}, true, session);
    QVERIFY(finishedWith(*app, 1));
    QCOMPARE(QString::fromLocal8Bit(app->readAllStandardError()), said);
  }

  void twoCopiesStartedTogetherEndWithOne() {
    auto one = startApp({});
    auto two = startApp({});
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
