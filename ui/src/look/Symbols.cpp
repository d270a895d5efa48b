// SPDX-License-Identifier: GPL-3.0-or-later
#include "quorvel/ui/Symbols.h"

#include <QFontMetrics>
#include <QPainter>
#include <QSvgRenderer>

// The symbols are compiled into this static library: registered once, before the first is
// drawn. Outside any namespace, as the resource's initialiser is.
static void registerSymbols() {
  Q_INIT_RESOURCE(symbols);
}

namespace quorvel {

namespace {

void ensureSymbols() {
  static const bool registered = (registerSymbols(), true);
  (void)registered;
}

}  // namespace

int symbolSize(const QFont& font) {
  return QFontMetrics(font).capHeight() + 4;
}

QPixmap symbolPixmap(const QString& name, const QColor& tint, QSize logicalSize,
                     qreal devicePixelRatio) {
  QPixmap pixmap(logicalSize * devicePixelRatio);
  pixmap.setDevicePixelRatio(devicePixelRatio);
  pixmap.fill(Qt::transparent);
  ensureSymbols();
  QSvgRenderer renderer(QStringLiteral(":/symbols/%1.svg").arg(name));
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(logicalSize)));
  // Tint: keep the drawing's coverage, take the colour.
  painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
  painter.fillRect(QRectF(QPointF(0, 0), QSizeF(logicalSize)), tint);
  return pixmap;
}

QIcon symbolIcon(const QString& name, const QColor& tint) {
  QIcon icon;
  for (int size : {16, 22, 32}) {
    for (qreal ratio : {1.0, 2.0})
      icon.addPixmap(symbolPixmap(name, tint, QSize(size, size), ratio));
  }
  return icon;
}

}  // namespace quorvel
