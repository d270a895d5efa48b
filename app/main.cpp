// SPDX-License-Identifier: GPL-3.0-or-later
#include <QApplication>

#include "QuorvelApp.h"

int main(int argc, char** argv) {
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments.append(QString::fromLocal8Bit(argv[i]));
  if (const auto status = quorvel::QuorvelApp::answerFirst(arguments)) return *status;
  quorvel::QuorvelApp::choosePlatform();
  const auto application = quorvel::QuorvelApp::openSession(argc, argv);
  if (!application) return 1;
  QApplication::setApplicationName(QStringLiteral("Quorvel"));
  QApplication::setDesktopFileName(QStringLiteral("quorvel"));
  // The tray item keeps the app alive; closing the pool manager does not quit it.
  QApplication::setQuitOnLastWindowClosed(false);
  quorvel::QuorvelApp app(QApplication::arguments());
  return app.run();
}
