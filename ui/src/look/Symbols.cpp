#include "quorvel/ui/Symbols.h"

#include <QPainter>
#include <QSvgRenderer>

namespace quorvel {

QPixmap symbolPixmap(const QString& name, const QColor& tint, QSize logicalSize,
                     qreal devicePixelRatio) {
  QPixmap pixmap(logicalSize * devicePixelRatio);
  pixmap.setDevicePixelRatio(devicePixelRatio);
  pixmap.fill(Qt::transparent);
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
