#include <QProcess>
#include <QTest>

#include <csignal>

#include "QuorvelApp.h"
#include "UiFixture.h"
#include "UiTest.h"

using namespace quorvel;
using namespace quorvel::test;

namespace {

// The app as a user starts it: offscreen, without a session bus, in review mode so no
// library file is written.
std::unique_ptr<QProcess> startApp() {
  auto app = std::make_unique<QProcess>();
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                     QStringLiteral("unix:path=/nonexistent"));
  app->setProcessEnvironment(environment);
  app->setProcessChannelMode(QProcess::ForwardedErrorChannel);
  app->start(QStringLiteral(QUORVEL_APP), {QStringLiteral("--review-sample")});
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
    auto second = startApp();
    QVERIFY(finishedWith(*second, 0));
    QCOMPARE(first->state(), QProcess::Running);
    // SIGTERM quits through the event loop, with status 0.
    ::kill(static_cast<pid_t>(first->processId()), SIGTERM);
    QVERIFY(finishedWith(*first, 0));
  }

  void twoCopiesStartedTogetherEndWithOne() {
    auto one = startApp();
    auto two = startApp();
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
