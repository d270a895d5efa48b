// SPDX-License-Identifier: GPL-3.0-or-later
#include "quorvel/ui/TrayIcon.h"

#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <algorithm>
#include <array>
#include <map>
#include <utility>

#include "quorvel/core/Presentation.h"
#include "quorvel/ui/Palette.h"
#include "quorvel/ui/Style.h"
#include "quorvel/ui/Symbols.h"

namespace quorvel {

namespace {

constexpr std::int64_t kLargestNumber = 999;
constexpr int kGaugeSteps = 8;
// The sides the figure is designed for; each is also offered at 2×.
constexpr std::array kDesignSides{16, 22, 24, 32, 48};

// The number in the heaviest weight that fits the badge's inner width.
void drawNumber(QPainter& painter, const QRectF& inner, std::int64_t value) {
  const QString text = QString::number(value);
  QFont font = style::font(inner.height() * 0.8, QFont::Bold);
  font.setLetterSpacing(QFont::PercentageSpacing, text.size() > 2 ? 92 : 100);
  for (int pixels = font.pixelSize(); pixels > 6; --pixels) {
    font.setPixelSize(pixels);
    if (QFontMetricsF(font).horizontalAdvance(text) <= inner.width() + 0.5) break;
  }
  painter.setFont(font);
  painter.setPen(Qt::white);
  painter.drawText(inner, Qt::AlignCenter, text);
}

void drawGauge(QPainter& painter, const QRectF& inner, std::int64_t eighths) {
  const qreal thickness = std::max<qreal>(1.5, inner.width() / 6);
  const QRectF ring = inner.adjusted(thickness / 2, thickness / 2, -thickness / 2, -thickness / 2);
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(QColor(255, 255, 255, 90), thickness, Qt::SolidLine, Qt::FlatCap));
  painter.drawEllipse(ring);
  painter.setPen(QPen(Qt::white, thickness, Qt::SolidLine, Qt::FlatCap));
  // Clockwise from twelve o'clock; Qt counts angles anticlockwise in sixteenths of a degree.
  painter.drawArc(ring, 90 * 16, -static_cast<int>(eighths * 360 * 16 / kGaugeSteps));
}

}  // namespace

namespace {

// Draws the figure only at the sizes a tray asks for, when it asks: an XEmbed tray paints a
// single size, and drawing every size up front took longer than the rest of the tray's start.
class TrayIconEngine final : public QIconEngine {
 public:
  explicit TrayIconEngine(const TrayFigure& figure) : figure_(figure) {}

  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatio() : 1.0;
    painter->drawPixmap(rect, scaledPixmap(rect.size(), mode, state, ratio));
  }

  // `size` in device pixels, as QIcon asks. A size twice a design side is that side at 2×,
  // unless the size is a design side itself (32 is the 32 px design, not 16 px at 2×).
  QPixmap pixmap(const QSize& size, QIcon::Mode, QIcon::State) override {
    const int side = std::min(size.width(), size.height());
    const auto designed = [](int each) {
      return std::ranges::find(kDesignSides, each) != kDesignSides.end();
    };
    if (!designed(side) && side % 2 == 0 && designed(side / 2)) return drawn(side / 2, 2.0);
    return drawn(side, 1.0);
  }

  QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state,
                       qreal scale) override {
    if (scale <= 1.0) return pixmap(size, mode, state);
    return drawn(std::min(size.width(), size.height()), scale);
  }

  QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override {
    QList<int> sides;
    for (const int side : kDesignSides) sides << side << side * 2;
    std::ranges::sort(sides);
    sides.erase(std::unique(sides.begin(), sides.end()), sides.end());
    QList<QSize> sizes;
    for (const int side : sides) sizes << QSize(side, side);
    return sizes;
  }

  QIconEngine* clone() const override { return new TrayIconEngine(*this); }
  QString key() const override { return QStringLiteral("QuorvelTrayIcon"); }

 private:
  QPixmap drawn(int side, qreal ratio) {
    if (side <= 0) return {};
    auto& pixmap = cache_[{side, ratio}];
    if (pixmap.isNull()) pixmap = QPixmap::fromImage(trayImage(figure_, side, ratio));
    return pixmap;
  }

  TrayFigure figure_;
  std::map<std::pair<int, qreal>, QPixmap> cache_;
};

}  // namespace

TrayFigure trayFigure(const Pool* pool, Instant at, const LowThreshold& low) {
  if (pool == nullptr) return {};
  const std::int64_t remaining = pool->balance(at).remaining;
  TrayFigure figure{.kind = TrayFigure::Kind::pool};
  figure.number = remaining <= kLargestNumber ? remaining : -1;
  // Rounded down, so a full ring means nothing is used.
  figure.eighths =
      pool->capacity > 0
          ? std::clamp<std::int64_t>(remaining * kGaugeSteps / pool->capacity, 0, kGaugeSteps)
          : 0;
  figure.low = shareLeft(remaining, pool->capacity, low).kind != ShareClass::ok;
  return figure;
}

QImage trayImage(const TrayFigure& figure, int side, qreal devicePixelRatio) {
  QImage image(QSize(side, side) * devicePixelRatio, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(devicePixelRatio);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);

  // The badge: dark fill for light panels, a light rim for dark ones.
  const qreal rim = side <= 16 ? 1.0 : 1.25;
  const QRectF badge = QRectF(0, 0, side, side).adjusted(rim / 2, rim / 2, -rim / 2, -rim / 2);
  const qreal radius = side * 0.22;
  painter.setPen(QPen(QColor(255, 255, 255, 150), rim));
  const bool warning = figure.low || figure.kind == TrayFigure::Kind::unreadable;
  painter.setBrush(warning ? Palette::copper() : Palette::forest());
  painter.drawRoundedRect(badge, radius, radius);

  const qreal pad = side <= 16 ? 1.5 : side * 0.12;
  const QRectF inner = badge.adjusted(pad, pad, -pad, -pad);
  switch (figure.kind) {
    case TrayFigure::Kind::timer: {
      const QPixmap symbol =
          symbolPixmap(QStringLiteral("timer"), Qt::white, inner.size().toSize(), devicePixelRatio);
      painter.drawPixmap(inner.topLeft(), symbol);
      break;
    }
    case TrayFigure::Kind::pool: {
      // Below 22 px three digits blur together; the gauge says more there.
      const bool fits = figure.number >= 0 && (figure.number < 100 || side >= 22);
      if (fits)
        drawNumber(painter, inner, figure.number);
      else
        drawGauge(painter, inner.adjusted(pad / 2, pad / 2, -pad / 2, -pad / 2), figure.eighths);
      break;
    }
    case TrayFigure::Kind::unreadable: {
      // An exclamation mark: a bar and a dot, drawn rather than set so it reads at 16 px.
      const qreal width = std::max<qreal>(1.5, inner.width() * 0.18);
      const qreal x = inner.center().x();
      painter.setPen(QPen(Qt::white, width, Qt::SolidLine, Qt::RoundCap));
      painter.drawLine(QPointF(x, inner.top() + width), QPointF(x, inner.bottom() - width * 2.6));
      painter.drawPoint(QPointF(x, inner.bottom() - width / 2));
      break;
    }
  }
  return image;
}

QIcon trayIcon(const TrayFigure& figure) {
  return QIcon(new TrayIconEngine(figure));
}

}  // namespace quorvel
