// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QApplication>
#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <memory>
#include <optional>

namespace quorvel {

class DesktopAlerts;
class Library;
class ManagerWindow;
class MenuPanel;
class TrayItem;
class UserSettings;
class Sources;
struct AlertSettingsAccess;
struct LabelChoice;

// The application shell: one Library for the process, one running copy per user, the tray
// item with its panel and the pool manager window.
class QuorvelApp : public QObject {
  Q_OBJECT

 public:
  // True when one of the arguments is exactly "--review-sample"; anything else is ignored.
  static bool reviewSampleRequested(const QStringList& arguments);

  // Call before the QApplication exists. In a Wayland session with XWayland, runs the app as
  // an X11 client: a window cannot place itself on Wayland, and the panel must open beside
  // the tray item. An explicit QT_QPA_PLATFORM wins.
  static void choosePlatform();

  // What the command line asks before any window system is touched: "--help" and
  // "--version" are answered on standard output. Returns the exit status when the program
  // ends here.
  static std::optional<int> answerFirst(const QStringList& arguments);

  // The QApplication, or, when no graphical session can be opened (no display, or a
  // platform plugin that fails to start), one line on standard error and exit status 1.
  static std::unique_ptr<QApplication> openSession(int& argc, char** argv);

  explicit QuorvelApp(QStringList arguments, QObject* parent = nullptr);
  ~QuorvelApp() override;

  // Hands over to a copy that already runs (status 0), or builds the scenes and runs the
  // event loop until the app quits.
  int run();

  // The store, created on first use.
  Library& library();
  // The user's own settings, created on first use, after the library.
  UserSettings& settings();
  // How the pool manager reads and writes a pool's alert settings.
  AlertSettingsAccess alertSettingsAccess();
  // Brings the pool manager forward, creating it when it is closed.
  void openManager();

 protected:
  // Ctrl+Q (the platform's Quit keys) quits from any of the app's windows, sheets and
  // alerts included.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  enum class Instance { first, handedOver, unreachable, sampleRefused };
  Instance claimInstance();
  void answer(class QLocalSocket* socket);
  void watchQuitSignals();
  void buildAlerts();
  void buildSources();
  void buildTray();
  void startAtLogin(bool start);
  void chooseLabel(const LabelChoice& choice);
  void showAbout();
  void showSyncFolder();

  QStringList arguments_;
  std::unique_ptr<Library> library_;
  std::unique_ptr<UserSettings> settings_;
  std::unique_ptr<DesktopAlerts> alerts_;
  std::unique_ptr<Sources> sources_;
  std::unique_ptr<QLockFile> lock_;
  QLocalServer server_;
  std::unique_ptr<TrayItem> tray_;
  std::unique_ptr<MenuPanel> panel_;
  QPointer<ManagerWindow> manager_;
  QPointer<QWidget> about_;
  QPointer<QWidget> syncFolder_;
};

}  // namespace quorvel
