// SPDX-License-Identifier: GPL-3.0-or-later
#include "board/Overview.h"

#include <QBoxLayout>
#include <QFontMetrics>
#include <QPainter>

#include "board/Controls.h"
#include "look/Accessibility.h"
#include "look/Figures.h"
#include "quorvel/core/DateText.h"
#include "quorvel/core/Pace.h"
#include "quorvel/ui/Gauge.h"
#include "quorvel/ui/Palette.h"
#include "quorvel/ui/Style.h"

namespace quorvel::board {

// The height is fixed at 9 and the width expands to the row, matching the size hints declared for
// it.
Gauge::Gauge(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("gauge"));
  setFixedHeight(9);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// Skips the repaint when neither figure changed, which is the usual case on a timeline tick.
void Gauge::setShare(std::int64_t remaining, std::int64_t capacity) {
  if (remaining == remaining_ && capacity == capacity_) return;
  remaining_ = remaining;
  capacity_ = capacity;
  update();
}

// Draws `gauge::kSegments` rectangles, each `segmentWidth(width())` wide and spaced by `kGap`.
// `gauge::segmentFilled` decides which ones take the forest colour; the rest take the shade.
void Gauge::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const double segment = gauge::segmentWidth(width());
  for (int i = 0; i < gauge::kSegments; ++i) {
    const QRectF rect(i * (segment + gauge::kGap), 0.0, segment, height());
    painter.fillRect(rect, gauge::segmentFilled(i, remaining_, capacity_) ? Palette::forest()
                                                                          : Palette::shade());
  }
}

namespace {

// Figures that change in place, in their own family with digits of equal width.
QLabel* figureLabel(const QFont& font, const QColor& colour) {
  // Uses `look::FigureLabel` rather than a plain `QLabel`, but hands it back as a `QLabel` so
  // callers set and compare its text the same way.
  auto* label = new look::FigureLabel;
  label->setFont(font);
  setColour(label, colour);
  return label;
}

}  // namespace

// Builds two rows. The top row holds the available units with the capacity on the left and the
// next-return heading, countdown and date on the right. Below it come the gauge and the used/pace
// line. Margins of 20 above and below leave room for the divider drawn in `paintEvent`.
Overview::Overview(QWidget* parent) : QWidget(parent) {
  look::installAccessibility();
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 20, 0, 20);
  column->setSpacing(12);

  auto* top = new QHBoxLayout;
  top->setSpacing(8);
  column->addLayout(top);

  auto* left = new QVBoxLayout;
  left->setSpacing(5);
  left->addWidget(makeLabel(QStringLiteral("AVAILABLE UNITS"), headingFont(), Palette::ink()));
  auto* figures = new QHBoxLayout;
  figures->setSpacing(8);
  const QFont big = style::font(62, QFont::Normal, style::Design::serif);
  remaining_ = figureLabel(big, Palette::ink());
  remaining_->setObjectName(QStringLiteral("availableUnits"));
  const QFont small = style::font(style::TextStyle::title3);
  capacity_ = makeLabel(QString(), small, style::secondary());
  capacity_->setObjectName(QStringLiteral("poolCapacity"));
  // Both on one baseline: lift the small text by the difference of the descents.
  capacity_->setContentsMargins(
      0, 0, 0, std::max(0, QFontMetrics(big).descent() - QFontMetrics(small).descent()));
  figures->addWidget(remaining_, 0, Qt::AlignBottom);
  figures->addWidget(capacity_, 0, Qt::AlignBottom);
  figures->addStretch(1);
  left->addLayout(figures);
  top->addLayout(left);
  top->addStretch(1);

  auto* right = new QVBoxLayout;
  right->setSpacing(8);
  nextHeading_ = makeLabel(QString(), headingFont(), Palette::ink());
  nextHeading_->setObjectName(QStringLiteral("nextHeading"));
  countdown_ = figureLabel(style::font(23, QFont::Medium), Palette::ink());
  countdown_->setObjectName(QStringLiteral("countdown"));
  nextDate_ = makeLabel(QString(), style::font(style::TextStyle::caption), style::secondary());
  nextDate_->setObjectName(QStringLiteral("nextDate"));
  // All three are right-aligned both as text and within the column. `setAlignment` on `right` then
  // drops the whole column to the bottom of the top row, level with the large figure.
  for (QLabel* label : {nextHeading_, countdown_, nextDate_}) {
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    right->addWidget(label, 0, Qt::AlignRight);
  }
  top->addLayout(right);
  top->setAlignment(right, Qt::AlignBottom);

  gauge_ = new Gauge(this);
  // The texts above it say the same figures; screen readers pass over it.
  look::hideFromAccessibility(gauge_);
  column->addWidget(gauge_);
  // The units used and, at the other end of the same line, the pace: the line is there
  // whether or not a pace is, so nothing below moves when it comes and goes.
  auto* under = new QHBoxLayout;
  under->setSpacing(12);
  const QFont caption = style::font(style::TextStyle::caption);
  used_ = makeLabel(QString(), caption, style::secondary());
  used_->setObjectName(QStringLiteral("usedInWindow"));
  pace_ = makeLabel(QString(), caption, style::secondary());
  pace_->setObjectName(QStringLiteral("pace"));
  pace_->setTextFormat(Qt::PlainText);
  pace_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  pace_->hide();
  under->addWidget(used_);
  under->addStretch(1);
  under->addWidget(pace_);
  column->addLayout(under);
}

// Every text goes through the `set` helper, which writes only on a change. The countdown is
// formatted even when `balance.next` is empty; the date line is hidden in that case and left
// untouched.
void Overview::display(const Pool& pool, const Balance& balance, Instant at) {
  const auto set = [](QLabel* label, const QString& text) {
    if (label->text() != text) label->setText(text);
  };
  set(remaining_, QString::number(balance.remaining));
  set(capacity_, QStringLiteral("/ %1").arg(pool.capacity));
  set(nextHeading_, pool.rule == ResetRule::rolling ? QStringLiteral("NEXT RETURN")
                                                    : QStringLiteral("NEXT RESET"));
  set(countdown_, QString::fromStdString(countdownText(balance.next, at)));
  nextDate_->setVisible(balance.next.has_value());
  if (balance.next) set(nextDate_, QString::fromStdString(dateText(*balance.next, pool.zoneID)));
  // The gauge gets the raw remaining units and capacity and decides its filled segments itself.
  gauge_->setShare(balance.remaining, pool.capacity);
  set(used_, QStringLiteral("%1 used in this window").arg(balance.used));
  // An empty pace text hides only the pace label. The `used_` label keeps its line, so the layout
  // below does not shift.
  const QString pace =
      QString::fromStdString(paceText(quorvel::pace(pool, balance, at), at, pool.zoneID));
  set(pace_, pace);
  pace_->setVisible(!pace.isEmpty());
}

// Paints one pixel at the bottom edge, inside the 20-pixel bottom margin set in the constructor.
void Overview::paintEvent(QPaintEvent*) {
  // The divider laid over the section's bottom edge.
  QPainter(this).fillRect(QRect(0, height() - 1, width(), 1), separatorColour());
}

}  // namespace quorvel::board
