// SPDX-License-Identifier: GPL-3.0-or-later
#include "look/Figures.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace quorvel::look {

namespace {

bool isDigit(QChar c) {
  return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// The width each digit is given: the largest advance among '0' to '9' in these metrics. A figure
// therefore keeps its width whichever digits it shows.
double digitCell(const QFontMetricsF& metrics) {
  double widest = 0.0;
  for (char digit = '0'; digit <= '9'; ++digit) {
    widest = std::max(widest, metrics.horizontalAdvance(QLatin1Char(digit)));
  }
  return widest;
}

// Calls `run(text, x, width, digit)` for each run of other characters and each digit.
template <typename Run>
double layOut(const QFontMetricsF& metrics, const QString& text, Run run) {
  // Walks the text once. Each digit gets a cell of `cell` width, and the characters between digits
  // go out as one measured run. `x` is the running offset, and the total it ends at is returned.
  // For "1:05" with a 7.0 cell and a colon 3.0 wide: "1" at 0, ":" at 7, "0" at 10, "5" at 17,
  // total 24.
  const double cell = digitCell(metrics);
  double x = 0.0;
  qsizetype start = 0;
  const auto flush = [&](qsizetype end) {
    // Adjacent digits, or a digit at the start, leave nothing between them, and no empty run is
    // reported.
    if (end <= start) return;
    const QString part = text.mid(start, end - start);
    const double width = metrics.horizontalAdvance(part);
    run(part, x, width, false);
    x += width;
  };
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (!isDigit(text[i])) continue;
    flush(i);
    run(QString(text[i]), x, cell, true);
    x += cell;
    start = i + 1;
  }
  // Emits the run after the last digit, or the whole text when it has no digit.
  flush(text.size());
  return x;
}

}  // namespace

int figuresWidth(const QFont& font, const QString& text) {
  const QFontMetricsF metrics(font);
  // The do-nothing callback only measures. The width is rounded up so the integer never cuts off
  // the last fraction of a pixel.
  return static_cast<int>(std::ceil(layOut(metrics, text, [](auto&&...) {})));
}

void drawFigures(QPainter& painter, const QRect& rect, Qt::Alignment alignment,
                 const QString& text) {
  const QFontMetricsF metrics(painter.font());
  // A first pass only measures, so the left edge is known before anything is drawn; the second
  // pass draws.
  const double width = layOut(metrics, text, [](auto&&...) {});
  double left = rect.left();
  // Right and centre alignment use the measured width. With both flags set, centre wins because it
  // is tested last.
  if (alignment & Qt::AlignRight) left = rect.right() + 1 - width;
  if (alignment & Qt::AlignHCenter) left = rect.left() + (rect.width() - width) / 2.0;
  // The baseline is top-aligned by default. Vertical centring puts the line box in the middle of
  // the rect, and bottom alignment sits the descent on the rect's last row.
  double baseline = rect.top() + metrics.ascent();
  if (alignment & Qt::AlignVCenter) {
    baseline = rect.top() + (rect.height() - metrics.height()) / 2.0 + metrics.ascent();
  } else if (alignment & Qt::AlignBottom) {
    baseline = rect.bottom() + 1 - metrics.descent();
  }
  layOut(metrics, text, [&](const QString& part, double x, double cellWidth, bool digit) {
    // A digit is centred in its cell.
    const double inset = digit ? (cellWidth - metrics.horizontalAdvance(part)) / 2.0 : 0.0;
    painter.drawText(QPointF(left + x + inset, baseline), part);
  });
}

FigureLabel::FigureLabel(QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::PlainText);
}

// The width comes from the same layout that paintEvent draws, plus the margins, so the label asks
// for exactly the room its figures take.
QSize FigureLabel::sizeHint() const {
  const QMargins margins = contentsMargins();
  return {figuresWidth(font(), text()) + margins.left() + margins.right(),
          fontMetrics().height() + margins.top() + margins.bottom()};
}

void FigureLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setFont(font());
  // QLabel's own painting is replaced entirely, so the pen is taken here from the label's
  // foreground role.
  painter.setPen(palette().color(foregroundRole()));
  drawFigures(painter, contentsRect(), alignment(), text());
}

}  // namespace quorvel::look
