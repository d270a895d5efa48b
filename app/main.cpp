#include <QApplication>

#include "QuorvelApp.h"

int main(int argc, char** argv) {
  quorvel::QuorvelApp::choosePlatform();
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Quorvel"));
  QApplication::setDesktopFileName(QStringLiteral("quorvel"));
  // The tray item keeps the app alive; closing the pool manager does not quit it.
  QApplication::setQuitOnLastWindowClosed(false);
  quorvel::QuorvelApp app(QApplication::arguments());
  return app.run();
}
