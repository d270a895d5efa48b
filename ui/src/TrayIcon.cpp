/*
 * Derives a tray figure from the book's first pool and paints it as a rounded badge, copper when
 * low and forest otherwise. The badge holds the remaining count, an eight-step ring gauge, or a
 * timer symbol. trayFigure computes the number, the eighths and the low flag. trayImage renders
 * one side length at one pixel ratio, and trayIcon gathers five sides at 1× and 2× into one QIcon.
 * An empty book yields a default-constructed figure.
 */
#include "quorvel/ui/TrayIcon.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

#include "quorvel/core/Presentation.h"
#include "quorvel/ui/Palette.h"
#include "quorvel/ui/Style.h"
#include "quorvel/ui/Symbols.h"

namespace quorvel {

namespace {

// Counts above this become number −1 in the figure, which makes trayImage draw the gauge instead
// of digits.
constexpr std::int64_t kLargestNumber = 999;
constexpr int kGaugeSteps = 8;

// The number in the heaviest weight that fits the badge's inner width.
void drawNumber(QPainter& painter, const QRectF& inner, std::int64_t value) {
  const QString text = QString::number(value);
  QFont font = style::font(inner.height() * 0.8, QFont::Bold);
  font.setLetterSpacing(QFont::PercentageSpacing, text.size() > 2 ? 92 : 100);
  // Shrinks one pixel at a time from the starting size until the text fits the inner width, with
  // half a pixel of slack; if nothing fits, it ends at 7 px.
  for (int pixels = font.pixelSize(); pixels > 6; --pixels) {
    font.setPixelSize(pixels);
    if (QFontMetricsF(font).horizontalAdvance(text) <= inner.width() + 0.5) break;
  }
  painter.setFont(font);
  painter.setPen(Qt::white);
  painter.drawText(inner, Qt::AlignCenter, text);
}

void drawGauge(QPainter& painter, const QRectF& inner, std::int64_t eighths) {
  // The stroke is a sixth of the inner width and at least 1.5. The ring is inset by half the
  // stroke so the line stays inside the inner rectangle; a translucent full track is drawn under
  // the white arc.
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

TrayFigure trayFigure(const PoolBook& book, Instant at) {
  if (book.pools.empty()) return {};
  const Pool& first = book.pools.front();
  const std::int64_t remaining = first.balance(at).remaining;
  TrayFigure figure{.kind = TrayFigure::Kind::pool};
  // A negative remaining count also passes this test, but trayImage's number >= 0 check then sends
  // it to the gauge.
  figure.number = remaining <= kLargestNumber ? remaining : -1;
  // Rounded down, so a full ring means nothing is used.
  figure.eighths =
      first.capacity > 0
          ? std::clamp<std::int64_t>(remaining * kGaugeSteps / first.capacity, 0, kGaugeSteps)
          : 0;
  // Anything other than the ok share class marks the figure low, which turns the badge copper.
  figure.low = shareLeft(remaining, first.capacity).kind != ShareClass::ok;
  return figure;
}

QImage trayImage(const TrayFigure& figure, int side, qreal devicePixelRatio) {
  // The buffer is side × ratio pixels, and setting the ratio lets all painting below use logical
  // side units.
  QImage image(QSize(side, side) * devicePixelRatio, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(devicePixelRatio);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);

  // The badge: dark fill for light panels, a light rim for dark ones.
  const qreal rim = side <= 16 ? 1.0 : 1.25;
  // Inset by half the rim so the whole stroke falls inside the image.
  const QRectF badge = QRectF(0, 0, side, side).adjusted(rim / 2, rim / 2, -rim / 2, -rim / 2);
  const qreal radius = side * 0.22;
  painter.setPen(QPen(QColor(255, 255, 255, 150), rim));
  painter.setBrush(figure.low ? Palette::copper() : Palette::forest());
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
  }
  return image;
}

QIcon trayIcon(const TrayFigure& figure) {
  QIcon icon;
  for (const int side : {16, 22, 24, 32, 48}) {
    for (const qreal ratio : {1.0, 2.0})
      icon.addPixmap(QPixmap::fromImage(trayImage(figure, side, ratio)));
  }
  return icon;
}

}  // namespace quorvel
