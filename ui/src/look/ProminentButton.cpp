// SPDX-License-Identifier: GPL-3.0-or-later
#include "look/ProminentButton.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>

#include <algorithm>

#include "quorvel/ui/Palette.h"
#include "quorvel/ui/Style.h"
#include "quorvel/ui/Symbols.h"

namespace quorvel::look {

namespace {

// Gap between symbol and label, and the padding around both. sizeHint and paintEvent use the same
// values, so the drawn content fits the hinted size.
constexpr int kSymbolGap = 6;
constexpr int kHorizontalPadding = 12;
constexpr int kVerticalPadding = 5;

}  // namespace

ProminentButton::ProminentButton(const QString& text, const QString& symbol, const QColor& tint,
                                 QWidget* parent)
    : QPushButton(text, parent), symbol_(symbol), tint_(tint) {
  // A fixed size policy holds the button at its hint, and strong focus lets Tab reach it as well
  // as a click.
  setFont(style::font(13, QFont::Medium));
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Width is the label, plus the symbol and gap when a symbol is set; height is the taller of text
// and symbol. Example: text 60 wide and 16 high with a 13 symbol gives 60+13+6+24 = 103 by 16+10 =
// 26.
QSize ProminentButton::sizeHint() const {
  const QFontMetrics metrics(font());
  int width = metrics.horizontalAdvance(text());
  int height = metrics.height();
  if (!symbol_.isEmpty()) {
    const int symbol = symbolSize(font());
    width += symbol + kSymbolGap;
    height = std::max(height, symbol);
  }
  return {width + 2 * kHorizontalPadding, height + 2 * kVerticalPadding};
}

void ProminentButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QColor fill = tint_;
  // Pressing darkens the tint and hovering while enabled lightens it. A disabled button keeps its
  // plain tint at 40% opacity.
  if (isDown()) {
    fill = fill.darker(130);
  } else if (underMouse() && isEnabled()) {
    fill = fill.lighter(125);
  }
  if (!isEnabled()) fill.setAlphaF(0.4f);
  painter.setPen(Qt::NoPen);
  painter.setBrush(fill);
  // Inset by half a pixel so the antialiased edge stays inside the widget.
  painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);

  const QFontMetrics metrics(font());
  const int size = symbolSize(font());
  const int symbolWidth = symbol_.isEmpty() ? 0 : size + kSymbolGap;
  // Symbol and label are centred as one group. The text rect then runs from x to the right edge,
  // left-aligned, so the label starts right after the symbol.
  int x = (width() - symbolWidth - metrics.horizontalAdvance(text())) / 2;
  if (!symbol_.isEmpty()) {
    painter.drawPixmap(x, (height() - size) / 2,
                       symbolPixmap(symbol_, Qt::white, QSize(size, size), devicePixelRatioF()));
    x += symbolWidth;
  }
  painter.setPen(Qt::white);
  painter.setFont(font());
  // Drawn as given: a label is never read as a mnemonic.
  painter.drawText(QRect(x, 0, width() - x, height()),
                   Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, text());
  // The focus ring is drawn in mint, 2 pixels inside the fill.
  if (hasFocus()) {
    painter.setPen(QPen(Palette::mint(), 2.0));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), 4, 4);
  }
}

void ProminentButton::keyPressEvent(QKeyEvent* event) {
  // Return and Enter press it whenever it has the focus, as Space does; in a sheet the push
  // button's own handling does that.
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !event->isAutoRepeat() &&
      !autoDefault() && !isDefault()) {
    // Only reached when the button is neither default nor auto-default, and not for auto-repeat,
    // so holding the key presses it once. animateClick shows the press and emits clicked as a
    // click would.
    animateClick();
    return;
  }
  QPushButton::keyPressEvent(event);
}

}  // namespace quorvel::look
