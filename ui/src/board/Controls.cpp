// SPDX-License-Identifier: GPL-3.0-or-later
#include "board/Controls.h"

#include <QAccessible>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QStyle>

#include "quorvel/ui/Palette.h"
#include "quorvel/ui/Style.h"
#include "quorvel/ui/Symbols.h"

namespace quorvel::board {

namespace {

// Space between a PlainButton's symbol and its text, used by both sizeHint and paintEvent so they
// agree.
constexpr int kSymbolGap = 6;

// A rounded outline around a focused control, so that keyboard users see where they are.
void paintFocus(QPainter& painter, const QRectF& rect, const QColor& colour) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  QPen pen(colour, 2.0);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  // Inset by one pixel so the 2-px pen is not clipped at the widget's edge.
  painter.drawRoundedRect(rect.adjusted(1, 1, -1, -1), 5, 5);
  painter.restore();
}

// Return and Enter press a focused button too, as Space does.
bool pressesButton(const QKeyEvent* event) {
  return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
}

}  // namespace

PlainButton::PlainButton(const QString& text, const QString& symbol, QWidget* parent)
    : QAbstractButton(parent),
      symbol_(symbol),
      colour_(Palette::ink()),
      focusColour_(Palette::forest()) {
  setText(text);
  // StrongFocus lets both Tab and a click give the button focus, so the outline and Return key
  // handling apply.
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void PlainButton::setFont(const QFont& font) {
  QAbstractButton::setFont(font);
  updateGeometry();
  update();
}

void PlainButton::setColour(const QColor& colour) {
  colour_ = colour;
  update();
}

void PlainButton::setPadding(int vertical, int horizontal) {
  vertical_ = vertical;
  horizontal_ = horizontal;
  updateGeometry();
}

void PlainButton::setTrailingSpace(int points) {
  trailing_ = points;
  updateGeometry();
}

// The gap is added only when there is text beside the symbol. Padding counts on both sides, the
// trailing space once. Example: text 50, symbol 14, horizontal 8, trailing 4 gives 50 + 14 + 6 +
// 16 + 4 = 90 wide.
QSize PlainButton::sizeHint() const {
  const QFontMetrics metrics(font());
  int width = metrics.horizontalAdvance(text());
  int height = metrics.height();
  if (!symbol_.isEmpty()) {
    const int symbol = symbolSize(font());
    width += symbol + (text().isEmpty() ? 0 : kSymbolGap);
    height = std::max(height, symbol);
  }
  return {width + 2 * horizontal_ + trailing_, height + 2 * vertical_};
}

void PlainButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // The content area leaves out the trailing space on the right, which stays empty.
  const QRect area = rect().adjusted(horizontal_, vertical_, -horizontal_ - trailing_, -vertical_);
  QColor colour = colour_;
  // The disabled and pressed dimmings multiply, so the symbol and the text fade together.
  if (!isEnabled()) colour.setAlphaF(colour.alphaF() * 0.4f);
  if (isDown()) colour.setAlphaF(colour.alphaF() * 0.6f);
  int x = area.left();
  if (!symbol_.isEmpty()) {
    const int size = symbolSize(font());
    const QPixmap pixmap = symbolPixmap(symbol_, colour, QSize(size, size), devicePixelRatioF());
    painter.drawPixmap(x, area.top() + (area.height() - size) / 2, pixmap);
    x += size + kSymbolGap;
  }
  painter.setPen(colour);
  painter.setFont(font());
  painter.drawText(QRect(x, area.top(), area.right() - x + 1, area.height()),
                   Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, text());
  // The focus outline also leaves out the trailing space, so it hugs the visible button.
  if (hasFocus()) paintFocus(painter, rect().adjusted(0, 0, -trailing_, 0), focusColour_);
}

void PlainButton::keyPressEvent(QKeyEvent* event) {
  // Auto-repeat is ignored, so holding Return clicks once; animateClick shows the pressed state
  // before emitting the click.
  if (pressesButton(event) && !event->isAutoRepeat()) {
    animateClick();
    return;
  }
  QAbstractButton::keyPressEvent(event);
}

Divider::Divider(const QColor& colour, QWidget* parent) : QWidget(parent), colour_(colour) {
  setFixedHeight(1);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void Divider::paintEvent(QPaintEvent*) {
  QPainter(this).fillRect(rect(), colour_);
}

ElidedLabel::ElidedLabel(QWidget* parent) : QWidget(parent), colour_(Palette::ink()) {
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ElidedLabel::setText(const QString& text) {
  // An unchanged text returns early, skipping the accessible-name update and a relayout.
  if (text == text_) return;
  text_ = text;
  setAccessibleName(text);
  updateGeometry();
  update();
}

QString ElidedLabel::shownText() const {
  // Elided in the middle to the current width, recomputed on every paint, so resizing needs no
  // extra call.
  return QFontMetrics(font()).elidedText(text_, Qt::ElideMiddle, width());
}

void ElidedLabel::setColour(const QColor& colour) {
  colour_ = colour;
  update();
}

QSize ElidedLabel::sizeHint() const {
  const QFontMetrics metrics(font());
  // The preferred width is the full unelided text, so layouts give it room when they can.
  return {metrics.horizontalAdvance(text_), metrics.height()};
}

QSize ElidedLabel::minimumSizeHint() const {
  const QFontMetrics metrics(font());
  // The minimum is three ellipsis widths, so the label can shrink well below its text.
  return {metrics.horizontalAdvance(QStringLiteral("…")) * 3, metrics.height()};
}

void ElidedLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setPen(colour_);
  painter.setFont(font());
  painter.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, shownText());
}

QLabel* makeLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setFont(font);
  setColour(label, colour);
  // Plain text, so a name containing markup is shown literally.
  label->setTextFormat(Qt::PlainText);
  return label;
}

QFont headingFont() {
  QFont font = style::font(10, QFont::DemiBold, style::Design::monospaced);
  font.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
  return font;
}

// All three text roles are set, so the colour holds whether the widget draws as a label, an editor
// or a button.
void setColour(QWidget* widget, const QColor& colour) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::WindowText, colour);
  palette.setColor(QPalette::Text, colour);
  palette.setColor(QPalette::ButtonText, colour);
  widget->setPalette(palette);
}

QColor separatorColour() {
  // Black at 10% opacity, so it darkens whatever background it lies on.
  return QColor::fromRgbF(0.0f, 0.0f, 0.0f, 0.1f);
}

}  // namespace quorvel::board
