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

constexpr int kSymbolGap = 6;

// A rounded outline around a focused control, so that keyboard users see where they are.
void paintFocus(QPainter& painter, const QRectF& rect, const QColor& colour) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  QPen pen(colour, 2.0);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  painter.drawRoundedRect(rect.adjusted(1, 1, -1, -1), 5, 5);
  painter.restore();
}

// Return and Enter press a focused button too, as Space does.
bool pressesButton(const QKeyEvent* event) {
  return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
}

}  // namespace

int symbolSize(const QFont& font) {
  return QFontMetrics(font).capHeight() + 4;
}

PlainButton::PlainButton(const QString& text, const QString& symbol, QWidget* parent)
    : QAbstractButton(parent),
      symbol_(symbol),
      colour_(Palette::ink()),
      focusColour_(Palette::forest()) {
  setText(text);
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
  const QRect area = rect().adjusted(horizontal_, vertical_, -horizontal_ - trailing_, -vertical_);
  QColor colour = colour_;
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
  if (hasFocus()) paintFocus(painter, rect().adjusted(0, 0, -trailing_, 0), focusColour_);
}

void PlainButton::keyPressEvent(QKeyEvent* event) {
  if (pressesButton(event) && !event->isAutoRepeat()) {
    animateClick();
    return;
  }
  QAbstractButton::keyPressEvent(event);
}

ProminentButton::ProminentButton(const QString& text, const QString& symbol, const QColor& tint,
                                 QWidget* parent)
    : QAbstractButton(parent), symbol_(symbol), tint_(tint) {
  setText(text);
  QAbstractButton::setFont(style::font(13, QFont::Medium));
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize ProminentButton::sizeHint() const {
  const QFontMetrics metrics(font());
  const int symbol = symbolSize(font());
  return {metrics.horizontalAdvance(text()) + symbol + kSymbolGap + 2 * 10,
          std::max(metrics.height(), symbol) + 2 * 5};
}

void ProminentButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QColor fill = tint_;
  if (isDown()) fill = fill.darker(130);
  if (!isEnabled()) fill.setAlphaF(0.4f);
  painter.setPen(Qt::NoPen);
  painter.setBrush(fill);
  painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);

  const QFontMetrics metrics(font());
  const int size = symbolSize(font());
  const int content = size + kSymbolGap + metrics.horizontalAdvance(text());
  int x = (width() - content) / 2;
  painter.drawPixmap(x, (height() - size) / 2,
                     symbolPixmap(symbol_, Qt::white, QSize(size, size), devicePixelRatioF()));
  x += size + kSymbolGap;
  painter.setPen(Qt::white);
  painter.setFont(font());
  painter.drawText(QRect(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
  if (hasFocus()) {
    painter.setPen(QPen(Palette::mint(), 2.0));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), 4, 4);
  }
}

void ProminentButton::keyPressEvent(QKeyEvent* event) {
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
  if (text == text_) return;
  text_ = text;
  setAccessibleName(text);
  updateGeometry();
  update();
}

QString ElidedLabel::shownText() const {
  return QFontMetrics(font()).elidedText(text_, Qt::ElideMiddle, width());
}

void ElidedLabel::setColour(const QColor& colour) {
  colour_ = colour;
  update();
}

QSize ElidedLabel::sizeHint() const {
  const QFontMetrics metrics(font());
  return {metrics.horizontalAdvance(text_), metrics.height()};
}

QSize ElidedLabel::minimumSizeHint() const {
  const QFontMetrics metrics(font());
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
  label->setTextFormat(Qt::PlainText);
  return label;
}

QFont headingFont() {
  QFont font = style::font(10, QFont::DemiBold, style::Design::monospaced);
  font.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
  return font;
}

void setColour(QWidget* widget, const QColor& colour) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::WindowText, colour);
  palette.setColor(QPalette::Text, colour);
  palette.setColor(QPalette::ButtonText, colour);
  widget->setPalette(palette);
}

QPalette lightPalette() {
  QPalette palette;
  const QColor disabledText = QColor::fromRgbF(0.0f, 0.0f, 0.0f, 0.3f);
  for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    const bool disabled = group == QPalette::Disabled;
    const QColor text = disabled ? disabledText : Palette::ink();
    palette.setColor(group, QPalette::Window, Palette::paper());
    palette.setColor(group, QPalette::WindowText, text);
    palette.setColor(group, QPalette::Base, Qt::white);
    palette.setColor(group, QPalette::AlternateBase, QColor(244, 244, 240));
    palette.setColor(group, QPalette::Text, text);
    palette.setColor(group, QPalette::PlaceholderText, style::secondary());
    palette.setColor(group, QPalette::Button, QColor(236, 236, 232));
    palette.setColor(group, QPalette::ButtonText, text);
    palette.setColor(group, QPalette::BrightText, Qt::white);
    palette.setColor(group, QPalette::Light, Qt::white);
    palette.setColor(group, QPalette::Midlight, QColor(226, 226, 222));
    palette.setColor(group, QPalette::Mid, QColor(190, 190, 186));
    palette.setColor(group, QPalette::Dark, QColor(150, 150, 146));
    palette.setColor(group, QPalette::Shadow, QColor(0, 0, 0, 90));
    palette.setColor(group, QPalette::Highlight, Palette::forest());
    palette.setColor(group, QPalette::HighlightedText, Qt::white);
    palette.setColor(group, QPalette::Link, Palette::forest());
    palette.setColor(group, QPalette::LinkVisited, Palette::forest());
    palette.setColor(group, QPalette::ToolTipBase, Qt::white);
    palette.setColor(group, QPalette::ToolTipText, Palette::ink());
  }
  return palette;
}

QColor separatorColour() {
  return QColor::fromRgbF(0.0f, 0.0f, 0.0f, 0.1f);
}

}  // namespace quorvel::board
