#include "QuorvelApp.h"

#include <QApplication>
#include <QDBusConnection>
#include <QElapsedTimer>
#include <QLabel>
#include <QLocalSocket>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QThread>
#include <QVBoxLayout>

#include <sys/socket.h>
#include <unistd.h>
#include <csignal>

#include "quorvel/store/Library.h"
#include "quorvel/store/Timeline.h"
#include "quorvel/ui/Board.h"
#include "quorvel/ui/ManagerWindow.h"
#include "quorvel/ui/MenuPanel.h"
#include "quorvel/ui/Palette.h"
#include "quorvel/ui/Style.h"
#include "quorvel/ui/TrayItem.h"

namespace quorvel {

namespace {

constexpr int kHandOverMs = 5000;

// The two ends of the pipe through which SIGTERM and SIGINT reach the event loop: a signal
// handler may only write a byte.
int quitSignalPipe[2] = {-1, -1};

void onQuitSignal(int) {
  const char byte = 1;
  [[maybe_unused]] const auto written = ::write(quitSignalPipe[1], &byte, 1);
}

std::shared_ptr<const Clock> systemClock() {
  static const auto clock = std::make_shared<const SystemClock>();
  return clock;
}

QString runtimeFolder() {
  return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
}

}  // namespace

bool QuorvelApp::reviewSampleRequested(const QStringList& arguments) {
  return arguments.contains(QStringLiteral("--review-sample"), Qt::CaseSensitive);
}

void QuorvelApp::choosePlatform() {
  if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) return;
  if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") && !qEnvironmentVariableIsEmpty("DISPLAY"))
    qputenv("QT_QPA_PLATFORM", "xcb");
}

QuorvelApp::QuorvelApp(QStringList arguments, QObject* parent)
    : QObject(parent), arguments_(std::move(arguments)) {}

QuorvelApp::~QuorvelApp() {
  // The views hold the library: they go first.
  delete manager_.data();
  panel_.reset();
  tray_.reset();
  library_.reset();
}

int QuorvelApp::run() {
  switch (claimInstance()) {
    case Instance::handedOver:
      return 0;
    case Instance::unreachable:
      qWarning("quorvel: another copy is running but does not answer.");
      return 1;
    case Instance::first:
      break;
  }
  watchQuitSignals();
  library();
  buildTray();
  return QApplication::exec();
}

Library& QuorvelApp::library() {
  if (!library_) {
    LibraryOptions options;
    options.reviewSample = reviewSampleRequested(arguments_);
    // A change made with quorvelctl shows here at once.
    options.watchFile = true;
    library_ = std::make_unique<Library>(options, systemClock(), makeQtMenuTimer());
  }
  return *library_;
}

QuorvelApp::Instance QuorvelApp::claimInstance() {
  const QString folder = runtimeFolder();
  const QString socketPath = folder + QStringLiteral("/quorvel.socket");
  lock_ = std::make_unique<QLockFile>(folder + QStringLiteral("/quorvel.lock"));
  // Stale only when its process is gone, however old: the app runs for days.
  lock_->setStaleLockTime(0);
  if (lock_->tryLock(0) || lock_->error() != QLockFile::LockFailedError) {
    // The lock holder is the one copy, so a socket left here is a crashed copy's.
    QLocalServer::removeServer(socketPath);
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&server_, &QLocalServer::newConnection, this, [this] {
      while (QLocalSocket* socket = server_.nextPendingConnection()) answer(socket);
    });
    server_.listen(socketPath);
    return Instance::first;
  }
  // The copy holding the lock may still be starting: give it a moment to listen.
  QElapsedTimer waited;
  waited.start();
  while (waited.elapsed() < kHandOverMs) {
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (socket.waitForConnected(500)) {
      socket.write("raise\n");
      socket.waitForBytesWritten(1000);
      // Its answer means the pool manager is up.
      socket.waitForReadyRead(kHandOverMs);
      return Instance::handedOver;
    }
    QThread::msleep(50);
  }
  return Instance::unreachable;
}

void QuorvelApp::answer(QLocalSocket* socket) {
  connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
  connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
    if (!socket->canReadLine()) {
      if (socket->bytesAvailable() > 64) socket->abort();
      return;
    }
    if (socket->readLine(64).trimmed() == "raise") openManager();
    socket->write("ok\n");
    socket->disconnectFromServer();
  });
}

void QuorvelApp::watchQuitSignals() {
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, quitSignalPipe) != 0) return;
  auto* notifier = new QSocketNotifier(quitSignalPipe[0], QSocketNotifier::Read, this);
  connect(notifier, &QSocketNotifier::activated, this, [] {
    char byte = 0;
    [[maybe_unused]] const auto read = ::read(quitSignalPipe[0], &byte, 1);
    // Through the event loop: a save in progress finishes first.
    QCoreApplication::quit();
  });
  struct sigaction action = {};
  action.sa_handler = onQuitSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
}

void QuorvelApp::buildTray() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  std::unique_ptr<TrayBackend> backend;
  switch (availableTray(bus)) {
    case TrayKind::statusNotifier:
      backend = makeStatusNotifierBackend(bus);
      break;
    case TrayKind::systemTray:
      backend = makeSystemTrayBackend();
      break;
    case TrayKind::none:
      noTrayReason_ = QStringLiteral(
          "This desktop has no system tray, so Quorvel runs in this window; closing it quits.");
      openManager();
      return;
  }
  tray_ = std::make_unique<TrayItem>(library(), std::move(backend));
  connect(tray_.get(), &TrayItem::activated, this, [this](QRect anchor) {
    if (!panel_) {
      panel_ = std::make_unique<MenuPanel>(library(), makeQtTimeline(systemClock(), kViewPeriod));
      connect(panel_.get(), &MenuPanel::openManagerRequested, this, &QuorvelApp::openManager);
      connect(panel_.get(), &MenuPanel::quitRequested, qApp, &QCoreApplication::quit,
              Qt::QueuedConnection);
    }
    panel_->toggle(anchor);
  });
}

void QuorvelApp::openManager() {
  if (!manager_) {
    auto* window = new ManagerWindow;
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowIcon(trayIcon(TrayFigure{}));
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (noTrayReason_) {
      auto* notice = new QLabel(*noTrayReason_, window);
      notice->setFont(style::font(style::TextStyle::callout));
      notice->setContentsMargins(16, 8, 16, 8);
      notice->setAutoFillBackground(true);
      QPalette colours = notice->palette();
      colours.setColor(QPalette::Window, Palette::mint());
      colours.setColor(QPalette::WindowText, Palette::ink());
      notice->setPalette(colours);
      layout->addWidget(notice);
      // Without a tray item this window is the app.
      connect(window, &QObject::destroyed, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    }
    layout->addWidget(new Board(library(), makeQtTimeline(systemClock(), kViewPeriod), window), 1);
    // Never smaller than the content's minimum: the layout sets that as the window's.
    window->resize(960, 650);
    manager_ = window;
  }
  manager_->show();
  manager_->raise();
  manager_->activateWindow();
}

}  // namespace quorvel
