// SPDX-License-Identifier: GPL-3.0-or-later
// The floor for the app's start-up, memory and idle figures: a Qt tray icon, a small popup
// and a 30-second timer, nothing else.
#include <QApplication>
#include <QLabel>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QTimer>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  QPixmap pixmap(22, 22);
  pixmap.fill(Qt::darkGreen);
  QSystemTrayIcon icon{QIcon(pixmap)};
  icon.setToolTip(QStringLiteral("minimal"));
  QLabel popup(QStringLiteral("minimal"), nullptr, Qt::Popup);
  QObject::connect(&icon, &QSystemTrayIcon::activated, &popup, [&] { popup.show(); });
  QTimer clock;
  QObject::connect(&clock, &QTimer::timeout, &clock,
                   [&] { icon.setToolTip(QStringLiteral("tick")); });
  clock.start(30000);
  icon.show();
  return QApplication::exec();
}
