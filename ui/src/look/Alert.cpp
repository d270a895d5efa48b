// SPDX-License-Identifier: GPL-3.0-or-later
#include "look/Alert.h"

#include <QLabel>
#include <QMessageBox>

#include "quorvel/ui/Style.h"

namespace quorvel::look {

namespace {

constexpr int kMessageWidth = 300;
const QChar kBreak(0x200B);  // ZERO WIDTH SPACE: a place where a line may break

}  // namespace

QString breakablePaths(const QString& message) {
  QStringList words = message.split(QLatin1Char(' '));
  for (QString& word : words) {
    if (word.size() > 1 && word.contains(QLatin1Char('/'))) {
      word.replace(QLatin1Char('/'), QStringLiteral("/") + kBreak);
    }
  }
  return words.join(QLatin1Char(' '));
}

QMessageBox* makeAlert(QWidget* parent, const QString& title, const QString& message) {
  auto* alert = new QMessageBox(parent);
  // Its own scheme on white, set on the alert itself: a window inherits no palette.
  QPalette scheme = style::lightScheme();
  scheme.setColor(QPalette::Window, Qt::white);
  style::useLightScheme(*alert);
  alert->setPalette(scheme);
  alert->setFont(style::font(style::TextStyle::body));
  alert->setIcon(QMessageBox::NoIcon);
  alert->setTextFormat(Qt::PlainText);
  alert->setWindowTitle(title);
  alert->setText(title);
  alert->setInformativeText(breakablePaths(message));
  if (auto* heading = alert->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
    heading->setFont(style::font(13, QFont::DemiBold));
  }
  if (auto* body = alert->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
    body->setTextFormat(Qt::PlainText);
    body->setMinimumWidth(kMessageWidth);
  }
  return alert;
}

}  // namespace quorvel::look
