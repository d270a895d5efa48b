#include "board/Sidebar.h"

#include <QBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextLayout>

#include <algorithm>
#include <optional>

#include "board/Controls.h"
#include "quorvel/ui/Palette.h"
#include "quorvel/ui/Style.h"
#include "quorvel/ui/Symbols.h"

namespace quorvel::board {

namespace {

constexpr int kRowPadding = 10;
constexpr int kMarker = 7;
constexpr int kRowSpacing = 8;
constexpr int kMaxLines = 2;

QColor white(double opacity) {
  return QColor::fromRgbF(1.0f, 1.0f, 1.0f, static_cast<float>(opacity));
}

// Moves focus with the arrow keys between the rows and "Add pool".
bool moveFocus(QWidget* from, int key) {
  if (key != Qt::Key_Up && key != Qt::Key_Down) return false;
  QWidget* target = key == Qt::Key_Down ? from->nextInFocusChain() : from->previousInFocusChain();
  while (target && target != from) {
    if (target->isVisible() && target->focusPolicy() & Qt::TabFocus &&
        (qobject_cast<PoolRow*>(target) || qobject_cast<PlainButton*>(target)) &&
        target->parentWidget() == from->parentWidget()) {
      target->setFocus(key == Qt::Key_Down ? Qt::TabFocusReason : Qt::BacktabFocusReason);
      return true;
    }
    target = key == Qt::Key_Down ? target->nextInFocusChain() : target->previousInFocusChain();
  }
  return true;
}

}  // namespace

PoolRow::PoolRow(const Uuid& poolID, const QString& name, QWidget* parent)
    : QAbstractButton(parent), poolID_(poolID) {
  setText(name);
  setCheckable(true);
  setFont(style::font(13));
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

QStringList PoolRow::linesFor(int width) const {
  const int textWidth = std::max(1, width - 2 * kRowPadding - kMarker - kRowSpacing);
  const QFontMetrics metrics(font());
  QTextLayout layout(text(), font());
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  QStringList lines;
  while (true) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(textWidth);
    if (lines.size() == kMaxLines - 1) {
      // The last line allowed takes the rest, cut with an ellipsis.
      lines << metrics.elidedText(text().mid(line.textStart()).simplified(), Qt::ElideRight,
                                  textWidth);
      break;
    }
    lines << text().mid(line.textStart(), line.textLength()).trimmed();
  }
  layout.endLayout();
  if (lines.isEmpty()) lines << QString();
  return lines;
}

QStringList PoolRow::shownLines() const {
  return linesFor(width());
}

int PoolRow::heightForWidth(int width) const {
  const int lines = static_cast<int>(linesFor(width).size());
  return 2 * kRowPadding + lines * QFontMetrics(font()).lineSpacing();
}

QSize PoolRow::sizeHint() const {
  const int width = 205 - 2 * 21;
  return {width, heightForWidth(width)};
}

QSize PoolRow::minimumSizeHint() const {
  return {2 * kRowPadding + kMarker + kRowSpacing + 20,
          2 * kRowPadding + QFontMetrics(font()).lineSpacing()};
}

void PoolRow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF area = QRectF(rect());
  if (isCurrent()) {
    QPainterPath shape;
    shape.addRoundedRect(area, 5, 5);
    painter.fillPath(shape, white(0.12));
  }
  if (hasFocus()) {
    painter.setPen(QPen(Palette::mint(), 1.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(area.adjusted(0.75, 0.75, -0.75, -0.75), 5, 5);
  }
  const QStringList lines = shownLines();
  const QFontMetrics metrics(font());
  const int textHeight = static_cast<int>(lines.size()) * metrics.lineSpacing();
  const int top = (height() - textHeight) / 2;
  painter.setPen(Qt::NoPen);
  painter.setBrush(isCurrent() ? Palette::mint() : white(0.35));
  painter.drawEllipse(QRectF(kRowPadding, (height() - kMarker) / 2.0, kMarker, kMarker));
  painter.setPen(isDown() ? white(0.7) : Qt::white);
  painter.setFont(font());
  const int x = kRowPadding + kMarker + kRowSpacing;
  for (int i = 0; i < lines.size(); ++i) {
    painter.drawText(
        QRect(x, top + i * metrics.lineSpacing(), width() - x - kRowPadding, metrics.lineSpacing()),
        Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, lines[i]);
  }
}

void PoolRow::keyPressEvent(QKeyEvent* event) {
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !event->isAutoRepeat()) {
    animateClick();
    return;
  }
  if (moveFocus(this, event->key())) return;
  QAbstractButton::keyPressEvent(event);
}

Sidebar::Sidebar(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("sidebar"));
  setFixedWidth(205);
  setAutoFillBackground(true);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, Palette::forest());
  palette.setColor(QPalette::WindowText, Qt::white);
  setPalette(palette);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(21, 21, 21, 21);
  column->setSpacing(0);

  auto* title = new QHBoxLayout;
  title->setSpacing(10);
  const QFont symbolFont = style::font(26, QFont::Medium);
  const int symbolSide = QFontMetrics(symbolFont).capHeight() + 8;
  auto* timer = new QLabel(this);
  timer->setPixmap(symbolPixmap(QStringLiteral("timer"), Palette::mint(),
                                QSize(symbolSide, symbolSide), devicePixelRatioF()));
  title->addWidget(timer, 0, Qt::AlignVCenter);
  title->addWidget(makeLabel(QStringLiteral("Quorvel"),
                             style::font(24, QFont::DemiBold, style::Design::rounded), Qt::white),
                   0, Qt::AlignVCenter);
  title->addStretch(1);
  column->addLayout(title);
  column->addSpacing(37);

  column->addWidget(makeLabel(QStringLiteral("QUOTA POOLS"), headingFont(), Palette::mint()));
  column->addSpacing(12);

  auto* scroll = new QScrollArea(this);
  scroll->setObjectName(QStringLiteral("poolScroll"));
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  scroll->viewport()->setAutoFillBackground(false);
  auto* content = new QWidget;
  content->setAutoFillBackground(false);
  list_ = new QVBoxLayout(content);
  list_->setContentsMargins(0, 0, 0, 0);
  list_->setSpacing(4);
  add_ = new PlainButton(QStringLiteral("Add pool"), QStringLiteral("plus"), content);
  add_->setObjectName(QStringLiteral("addPool"));
  add_->setFont(style::font(13));
  add_->setColour(Qt::white);
  add_->setFocusColour(Palette::mint());
  add_->setPadding(8, 10);
  add_->installEventFilter(this);
  connect(add_, &QAbstractButton::clicked, this, &Sidebar::addRequested);
  list_->addWidget(add_, 0, Qt::AlignLeft);
  list_->addStretch(1);
  scroll->setWidget(content);
  column->addWidget(scroll, 1);

  column->addWidget(new Divider(white(0.25), this));
}

bool Sidebar::display(const std::vector<std::pair<Uuid, std::string>>& pools, const Uuid& current) {
  const bool rebuild = pools != shown_;
  if (rebuild) {
    // Keyboard focus stays on the same pool across a rebuild.
    std::optional<Uuid> focused;
    for (const PoolRow* row : rows_) {
      if (row->hasFocus()) focused = row->poolID();
    }
    for (PoolRow* row : rows_) delete row;
    rows_.clear();
    int index = 0;
    for (const auto& [id, name] : pools) {
      auto* row = new PoolRow(id, QString::fromStdString(name));
      row->setObjectName(QStringLiteral("poolRow"));
      connect(row, &QAbstractButton::clicked, this, [this, id] { emit poolChosen(id); });
      list_->insertWidget(index++, row);
      rows_ << row;
    }
    // Tab order follows the list: the rows, then "Add pool".
    for (int i = 1; i < rows_.size(); ++i) setTabOrder(rows_[i - 1], rows_[i]);
    if (!rows_.isEmpty()) setTabOrder(rows_.back(), add_);
    shown_ = pools;
    if (focused) {
      auto same = std::find_if(rows_.begin(), rows_.end(),
                               [&](const PoolRow* row) { return row->poolID() == *focused; });
      if (same != rows_.end()) {
        (*same)->setFocus();
      } else {
        add_->setFocus();
      }
    }
  }
  for (PoolRow* row : rows_) row->setCurrent(row->poolID() == current);
  return rebuild;
}

bool Sidebar::eventFilter(QObject* watched, QEvent* event) {
  if (watched == add_ && event->type() == QEvent::KeyPress) {
    if (moveFocus(add_, static_cast<QKeyEvent*>(event)->key())) return true;
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace quorvel::board
