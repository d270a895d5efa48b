// SPDX-License-Identifier: GPL-3.0-or-later
#include "QuorvelApp.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLocalSocket>
#include <QMenu>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QThread>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <vector>

#include "quorvel/store/Library.h"
#include "quorvel/store/LibraryLocation.h"
#include "quorvel/store/SettingsFile.h"
#include "quorvel/store/Sources.h"
#include "quorvel/store/Timeline.h"
#include "quorvel/store/UserSettings.h"
#include "quorvel/ui/AlertSettingsAccess.h"
#include "quorvel/ui/AppDialogs.h"
#include "quorvel/ui/DesktopAlerts.h"
#include "quorvel/ui/ManagerWindow.h"
#include "quorvel/ui/MenuPanel.h"
#include "quorvel/ui/SyncFolderDialog.h"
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

// Whether `folder` is a folder (not a link) that only this user can write: created 0700
// when missing, its mode narrowed when it is this user's own. Empty when it is; else why not.
QString privateFolderProblem(const QString& folder) {
  if (folder.isEmpty()) return QStringLiteral("there is no runtime folder of this user's own");
  const QByteArray name = QFile::encodeName(folder);
  if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST) {
    return QStringLiteral("%1 cannot be created (%2)").arg(folder, qt_error_string(errno));
  }
  struct stat info {};
  if (::lstat(name.constData(), &info) != 0) {
    return QStringLiteral("%1 cannot be examined (%2)").arg(folder, qt_error_string(errno));
  }
  if (!S_ISDIR(info.st_mode)) return QStringLiteral("%1 is not a folder").arg(folder);
  if (info.st_uid != ::geteuid()) {
    return QStringLiteral("%1 belongs to another user").arg(folder);
  }
  if ((info.st_mode & 077) != 0 && ::chmod(name.constData(), 0700) != 0) {
    return QStringLiteral("%1 is open to other users").arg(folder);
  }
  return {};
}

// Where the lock and the socket of the one running copy live: the session's runtime folder,
// else a folder in the user's own cache folder; both checked to be the user's alone, since
// another user could otherwise hold the lock or answer in the running copy's place. On
// failure, why neither can be used.
std::expected<QString, QString> instanceFolder() {
  QStringList problems;
  const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  QString problem = privateFolderProblem(runtime);
  if (problem.isEmpty()) return runtime;
  problems << problem;
  const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
  if (!cache.isEmpty()) {
    QDir().mkpath(cache);
    const QString own = cache + QStringLiteral("/Quorvel");
    problem = privateFolderProblem(own);
    if (problem.isEmpty()) return own;
    problems << problem;
  }
  return std::unexpected(problems.join(QStringLiteral("; ")));
}

// Runs on, but says so: two copies would each show and save their own view of the library.
void warnNotSingle(const QString& reason) {
  const QByteArray text =
      QStringLiteral("quorvel: cannot make sure that only one copy runs: %1. Starting anyway.\n")
          .arg(reason)
          .toLocal8Bit();
  std::fwrite(text.constData(), 1, static_cast<std::size_t>(text.size()), stderr);
}

// The autostart entry starts this very program (not one left elsewhere by an older copy).
bool startsThisAtLogin() {
  return startsAtLogin(QCoreApplication::applicationFilePath().toStdString());
}

void say(FILE* stream, const QString& text) {
  std::fputs(text.toLocal8Bit().constData(), stream);
  std::fflush(stream);
}

const char* const kHelp =
    "Usage: quorvel [--review-sample] [--help] [--version]\n"
    "Shows what is left of your quota pools in the system tray, and a pool manager window.\n"
    "\n"
    "  --review-sample  start on the sample pool; the library file is neither read nor written\n"
    "  --help           show this help and exit\n"
    "  --version        show the version and exit\n"
    "\n"
    "quorvelctl reads and changes the same library from a terminal, with or without a display.\n";

// While the QApplication is being built, Qt's messages are held back: when the platform
// plugin cannot start, Qt aborts after a few lines that tell a user nothing; this says what
// happened in one line instead. When the session opens, the held messages go out as usual.
struct HeldMessages {
  QtMessageHandler previous = nullptr;
  struct Held {
    QtMsgType type;
    QByteArray file, function, category;
    int line;
    QString text;
  };
  std::vector<Held> held;
};
HeldMessages* heldMessages = nullptr;

QString sessionName() {
  for (const char* variable : {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "DISPLAY"}) {
    if (!qEnvironmentVariableIsEmpty(variable))
      return QStringLiteral("%1=%2").arg(QLatin1String(variable), qEnvironmentVariable(variable));
  }
  return {};
}

void holdMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type == QtFatalMsg) {
    say(stderr, QStringLiteral("quorvel: no graphical session could be opened (%1); quorvelctl "
                               "works without one.\n")
                    .arg(sessionName()));
    std::_Exit(1);
  }
  heldMessages->held.push_back(
      {type, context.file, context.function, context.category, context.line, text});
}

}  // namespace

std::optional<int> QuorvelApp::answerFirst(const QStringList& arguments) {
  if (arguments.contains(QStringLiteral("--help"))) {
    say(stdout, QString::fromLatin1(kHelp));
    return 0;
  }
  if (arguments.contains(QStringLiteral("--version"))) {
    say(stdout, QStringLiteral("quorvel %1\n").arg(QStringLiteral(QUORVEL_VERSION)));
    return 0;
  }
  return std::nullopt;
}

std::unique_ptr<QApplication> QuorvelApp::openSession(int& argc, char** argv) {
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
      qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
    say(stderr, QStringLiteral("quorvel: no graphical session was found (neither DISPLAY nor "
                               "WAYLAND_DISPLAY is set); quorvelctl works without one.\n"));
    return nullptr;
  }
#endif
  HeldMessages messages;
  heldMessages = &messages;
  messages.previous = qInstallMessageHandler(holdMessage);
  auto application = std::make_unique<QApplication>(argc, argv);
  qInstallMessageHandler(messages.previous);
  heldMessages = nullptr;
  for (const auto& message : messages.held) {
    const QMessageLogContext context(message.file.constData(), message.line,
                                     message.function.constData(), message.category.constData());
    qt_message_output(message.type, context, message.text);
  }
  return application;
}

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
  delete about_.data();
  panel_.reset();
  tray_.reset();
  alerts_.reset();
  sources_.reset();
  settings_.reset();
  library_.reset();
}

int QuorvelApp::run() {
  // Before anything that can take time or say something: a SIGTERM that comes while the
  // instance is claimed or the library read waits in the pipe and ends the app cleanly once
  // its event loop runs.
  watchQuitSignals();
  switch (claimInstance()) {
    case Instance::handedOver:
      return 0;
    case Instance::unreachable:
      qWarning("quorvel: another copy is running but does not answer.");
      return 1;
    case Instance::sampleRefused:
      say(stderr,
          QStringLiteral("quorvel: Quorvel is already running, so the sample pool cannot open: "
                         "--review-sample needs a copy of its own. Quit the running copy "
                         "(\"Quit Quorvel\") and start again.\n"));
      return 1;
    case Instance::first:
      break;
  }
  qApp->installEventFilter(this);
  library();
  settings();
  buildAlerts();
  buildTray();
  buildSources();
  return QApplication::exec();
}

Library& QuorvelApp::library() {
  if (!library_) {
    LibraryOptions options;
    options.reviewSample = reviewSampleRequested(arguments_);
    // A change made with quorvelctl shows here at once.
    options.watchFile = true;
    // What killed saves left is swept now, not only at the next save.
    options.sweepAtStart = true;
    library_ = std::make_unique<Library>(options, systemClock(), makeQtMenuTimer());
  }
  return *library_;
}

UserSettings& QuorvelApp::settings() {
  if (!settings_) {
    Library& store = library();
    // The sample's one pool says nothing about which of the user's pools exist.
    settings_ = std::make_unique<UserSettings>(defaultSettingsLocation(),
                                               store.reviewSample() ? nullptr : &store);
    // Said once, on standard error: the app runs on with the defaults.
    if (const auto& problem = settings_->problem())
      say(stderr, QStringLiteral("quorvel: %1\n").arg(QString::fromStdString(*problem)));
    connect(settings_.get(), &UserSettings::message, this,
            [](const QString& line) { say(stderr, QStringLiteral("quorvel: %1\n").arg(line)); });
    // The sync folder's membership lives in the settings: joined or left with quorvelctl,
    // the library follows it.
    connect(settings_.get(), &UserSettings::settingsChanged, &store,
            &Library::followSyncMembership);
  }
  return *settings_;
}

AlertSettingsAccess QuorvelApp::alertSettingsAccess() {
  return {.read = [this](const Uuid& poolID) { return settings().settings().of(poolID); },
          .write = [this](const Uuid& poolID,
                          const PoolSettings& pool) { return settings().setPool(poolID, pool); }};
}

void QuorvelApp::buildSources() {
  // Programs run and files are read for the user's own library, never for the sample.
  if (library().reviewSample()) return;
  sources_ = std::make_unique<Sources>(library(), settings());
  // A source that fails is said once, on standard error; the pool manager shows it too.
  connect(sources_.get(), &Sources::ran, this,
          [this](const Uuid& poolID, const QString& summary, bool failed) {
            if (!failed) return;
            const Pool* pool = library_->book().find(poolID);
            say(stderr, QStringLiteral("quorvel: the source of \"%1\" could not be read: %2\n")
                            .arg(pool != nullptr ? QString::fromStdString(pool->name) : QString(),
                                 summary));
          });
}

void QuorvelApp::buildAlerts() {
  // The sample is for looking at: nothing about it is announced.
  if (library().reviewSample()) return;
  const std::filesystem::path record = userStateFolder() / "notifications-shown";
  alerts_ = std::make_unique<DesktopAlerts>(
      // A library that cannot be read says nothing of which pools exist.
      [this]() -> const PoolBook* { return library_->unreadable() ? nullptr : &library_->book(); },
      systemClock(), makeQtAlertTimer(), QDBusConnection::sessionBus(),
      QFile::decodeName(record.c_str()));
  alerts_->setSettings(settings().settings());
  connect(&library(), &Library::bookChanged, alerts_.get(), &DesktopAlerts::bookChanged);
  connect(&library(), &Library::unreadableChanged, alerts_.get(), &DesktopAlerts::bookChanged);
  // A wake-up that the machine slept through is caught on the clock the app runs anyway.
  connect(&library(), &Library::menuClockChanged, alerts_.get(), &DesktopAlerts::catchUp);
  connect(&settings(), &UserSettings::settingsChanged, alerts_.get(),
          [this] { alerts_->setSettings(settings_->settings()); });
  connect(alerts_.get(), &DesktopAlerts::openPoolRequested, this, [this](const Uuid& poolID) {
    library().select(poolID);
    openManager();
  });
  connect(alerts_.get(), &DesktopAlerts::openManagerRequested, this, &QuorvelApp::openManager);
  // Quitting takes the notifications along: their actions would find nobody.
  connect(qApp, &QCoreApplication::aboutToQuit, alerts_.get(), &DesktopAlerts::closeAll);
  // The first look only notes what the library holds at launch.
  alerts_->bookChanged();
}

void QuorvelApp::startAtLogin(bool start) {
  const auto set = setStartAtLogin(start, QCoreApplication::applicationFilePath().toStdString());
  // The menu shows what is so, whatever happened.
  tray_->setStartsAtLogin(startsThisAtLogin());
  if (!set) {
    makeProblemBox(QStringLiteral("Start at login could not be changed"),
                   QString::fromStdString(set.error()))
        ->open();
  }
}

void QuorvelApp::chooseLabel(const LabelChoice& choice) {
  if (auto set = settings().setLabel(choice); !set) {
    tray_->setSettings(settings().settings());
    makeProblemBox(QStringLiteral("The label could not be changed"),
                   QString::fromStdString(set.error()))
        ->open();
  }
}

void QuorvelApp::showAbout() {
  if (!about_) about_ = makeAboutBox(QStringLiteral(QUORVEL_VERSION));
  about_->show();
  about_->raise();
  about_->activateWindow();
}

void QuorvelApp::showSyncFolder() {
  if (!syncFolder_) {
    auto* dialog = new SyncFolderDialog(library());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    syncFolder_ = dialog;
  }
  syncFolder_->show();
  syncFolder_->raise();
  syncFolder_->activateWindow();
}

QuorvelApp::Instance QuorvelApp::claimInstance() {
  const auto folder = instanceFolder();
  if (!folder) {
    warnNotSingle(folder.error());
    return Instance::first;
  }
  const QString socketPath = *folder + QStringLiteral("/quorvel.socket");
  const QString lockPath = *folder + QStringLiteral("/quorvel.lock");
  lock_ = std::make_unique<QLockFile>(lockPath);
  // Stale only when its process is gone, however old: the app runs for days.
  lock_->setStaleLockTime(0);
  const bool locked = lock_->tryLock(0);
  if (!locked && lock_->error() != QLockFile::LockFailedError) {
    warnNotSingle(QStringLiteral("the lock file %1 cannot be made").arg(lockPath));
    return Instance::first;
  }
  if (locked) {
    // The lock holder is the one copy, so a socket left here is a crashed copy's.
    QLocalServer::removeServer(socketPath);
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&server_, &QLocalServer::newConnection, this, [this] {
      while (QLocalSocket* socket = server_.nextPendingConnection()) answer(socket);
    });
    if (!server_.listen(socketPath)) {
      warnNotSingle(QStringLiteral("a second copy cannot reach this one at %1 (%2)")
                        .arg(socketPath, server_.errorString()));
    }
    return Instance::first;
  }
  // The copy holding the lock may still be starting: give it a moment to listen.
  QElapsedTimer waited;
  waited.start();
  while (waited.elapsed() < kHandOverMs) {
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (socket.waitForConnected(500)) {
      // The running copy shows the user's own library: raising it would show that in place
      // of the sample asked for.
      if (reviewSampleRequested(arguments_)) return Instance::sampleRefused;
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
  tray_ =
      std::make_unique<TrayItem>(library(), makeDesktopTrayHosts(QDBusConnection::sessionBus()));
  connect(tray_.get(), &TrayItem::activated, this, [this](QRect anchor) {
    if (!panel_) {
      panel_ = std::make_unique<MenuPanel>(library(), makeQtTimeline(systemClock(), kViewPeriod));
      connect(panel_.get(), &MenuPanel::openManagerRequested, this, &QuorvelApp::openManager);
      connect(panel_.get(), &MenuPanel::quitRequested, qApp, &QCoreApplication::quit,
              Qt::QueuedConnection);
    }
    panel_->toggle(anchor);
  });
  connect(tray_.get(), &TrayItem::openManagerRequested, this, &QuorvelApp::openManager);
  connect(tray_.get(), &TrayItem::quitRequested, qApp, &QCoreApplication::quit,
          Qt::QueuedConnection);

  tray_->setSettings(settings().settings());
  connect(&settings(), &UserSettings::settingsChanged, tray_.get(),
          [this] { tray_->setSettings(settings_->settings()); });
  connect(tray_.get(), &TrayItem::labelChosen, this, &QuorvelApp::chooseLabel);
  tray_->setStartsAtLogin(startsThisAtLogin());
  // Another program may have changed the entry: read afresh each time the menu opens.
  connect(tray_->menu(), &QMenu::aboutToShow, this,
          [this] { tray_->setStartsAtLogin(startsThisAtLogin()); });
  connect(tray_.get(), &TrayItem::startAtLoginRequested, this, &QuorvelApp::startAtLogin);
  connect(tray_.get(), &TrayItem::aboutRequested, this, &QuorvelApp::showAbout);
  connect(tray_.get(), &TrayItem::syncFolderRequested, this, &QuorvelApp::showSyncFolder);
  // No alerts for the sample, so nothing to carry in their place either.
  tray_->setAlertsHeard(!alerts_ || alerts_->heard());
  if (alerts_)
    connect(alerts_.get(), &DesktopAlerts::heardChanged, tray_.get(), &TrayItem::setAlertsHeard);
  // Without a tray the window is the app: it opens and says so. A tray that comes later
  // takes over; one that goes gives the window back.
  connect(tray_.get(), &TrayItem::shownChanged, this, [this](bool shown) {
    if (manager_) manager_->setTrayMissing(!shown);
    if (!shown) {
      if (panel_) panel_->hide();
      openManager();
    }
  });
  if (!tray_->shown()) openManager();
}

bool QuorvelApp::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->matches(QKeySequence::Quit)) {
    QCoreApplication::quit();
    return true;
  }
  return QObject::eventFilter(watched, event);
}

void QuorvelApp::openManager() {
  if (!manager_) {
    auto* window = new ManagerWindow(library(), makeQtTimeline(systemClock(), kViewPeriod));
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setAlertSettings(alertSettingsAccess());
    // Closed while there is no tray item, the window was the app.
    connect(window, &QObject::destroyed, this, [this] {
      if (!tray_ || !tray_->shown()) QCoreApplication::quit();
    });
    manager_ = window;
  }
  manager_->setTrayMissing(!tray_ || !tray_->shown());
  manager_->show();
  manager_->raise();
  manager_->activateWindow();
}

}  // namespace quorvel
