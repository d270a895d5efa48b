// SPDX-License-Identifier: GPL-3.0-or-later
#include "board/Sidebar.h"

#include <QBoxLayout>
#include <QKeyEvent>
#include <QKeySequence>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>

#include <algorithm>

#include "board/Controls.h"
#include "board/PoolListModel.h"
#include "quorvel/ui/Palette.h"
#include "quorvel/ui/Style.h"
#include "quorvel/ui/Symbols.h"

namespace quorvel::board {

namespace {

constexpr int kRowPadding = 10;
constexpr int kMarker = 7;
constexpr int kMarkerSpacing = 8;
constexpr int kRowGap = 4;  // between one row and the next, and before "Add pool"
constexpr int kSidebarWidth = 205;
constexpr int kSidebarPadding = 21;

QColor white(double opacity) {
  return QColor::fromRgbF(1.0f, 1.0f, 1.0f, static_cast<float>(opacity));
}

int viewportWidth(const QWidget* widget) {
  if (const auto* view = qobject_cast<const QAbstractItemView*>(widget)) {
    return view->viewport()->width();
  }
  return kSidebarWidth - 2 * kSidebarPadding;
}

// Arrows go on from the last row to "Add pool" and back, as they did when every row was a
// button of its own.
class EdgeKeys : public QObject {
 public:
  EdgeKeys(PoolList* list, QWidget* add, QObject* parent)
      : QObject(parent), list_(list), add_(add) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return false;
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (watched == list_ && key == Qt::Key_Down &&
        list_->currentIndex().row() == list_->model()->rowCount() - 1) {
      add_->setFocus(Qt::TabFocusReason);
      return true;
    }
    if (watched == add_ && key == Qt::Key_Up) {
      list_->setFocus(Qt::BacktabFocusReason);
      return true;
    }
    if (watched == add_ && key == Qt::Key_Down) return true;
    return false;
  }

 private:
  PoolList* list_;
  QWidget* add_;
};

}  // namespace

QFont PoolRowDelegate::rowFont() {
  return style::font(13);
}

int PoolRowDelegate::textWidth(int rowWidth) {
  return std::max(1, rowWidth - 2 * kRowPadding - kMarker - kMarkerSpacing);
}

QSize PoolRowDelegate::sizeHint(const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
  // Asked of every row whenever the list is laid out: the line count comes from the model's
  // measures, the line height is the font's.
  static const int lineSpacing = QFontMetrics(rowFont()).lineSpacing();
  const auto* pools = static_cast<const PoolListModel*>(index.model());
  const int lines = pools->lines(index.row(), textWidth(viewportWidth(option.widget)));
  return {2 * kRowPadding + kMarker + kMarkerSpacing + 20,
          2 * kRowPadding + lines * lineSpacing + kRowGap};
}

void PoolRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const {
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  const QRect row = option.rect.adjusted(0, 0, 0, -kRowGap);
  const QRectF area(row);
  const bool chosen = (option.state & QStyle::State_Selected) != 0;
  if (chosen) {
    QPainterPath shape;
    shape.addRoundedRect(area, 5, 5);
    painter->fillPath(shape, white(0.12));
  }
  if (option.state & QStyle::State_HasFocus) {
    painter->setPen(QPen(Palette::mint(), 1.5));
    painter->setBrush(Qt::NoBrush);
    painter->drawRoundedRect(area.adjusted(0.75, 0.75, -0.75, -0.75), 5, 5);
  }

  const QFont font = rowFont();
  const QFontMetrics metrics(font);
  const int width = textWidth(row.width());
  const QString name = index.data(Qt::DisplayRole).toString();
  const auto* pools = static_cast<const PoolListModel*>(index.model());
  QStringList lines;
  if (pools->lines(index.row(), width) == 1) {
    lines << metrics.elidedText(name, Qt::ElideRight, width);
  } else {
    lines = wrappedName(name, font, width);
  }
  const int textHeight = static_cast<int>(lines.size()) * metrics.lineSpacing();
  const int top = row.top() + (row.height() - textHeight) / 2;
  painter->setPen(Qt::NoPen);
  painter->setBrush(chosen ? Palette::mint() : white(0.35));
  painter->drawEllipse(QRectF(row.left() + kRowPadding, row.top() + (row.height() - kMarker) / 2.0,
                              kMarker, kMarker));
  painter->setPen(Qt::white);
  painter->setFont(font);
  const int x = row.left() + kRowPadding + kMarker + kMarkerSpacing;
  for (int i = 0; i < lines.size(); ++i) {
    painter->drawText(QRect(x, top + i * metrics.lineSpacing(), width, metrics.lineSpacing()),
                      Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, lines[i]);
  }
  painter->restore();
}

PoolList::PoolList(QWidget* parent)
    : QListView(parent), model_(new PoolListModel(PoolRowDelegate::rowFont(), this)) {
  setObjectName(QStringLiteral("poolList"));
  setAccessibleName(QStringLiteral("Quota pools"));
  setModel(model_);
  setItemDelegate(new PoolRowDelegate(this));
  setFont(PoolRowDelegate::rowFont());
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  // The rows differ in height (one or two lines); the model measures names quickly enough to
  // lay out every row.
  setUniformItemSizes(false);
  setFocusPolicy(Qt::StrongFocus);
  viewport()->setCursor(Qt::PointingHandCursor);
  viewport()->setAutoFillBackground(false);
  setAutoFillBackground(false);
  // The rows draw their own highlight; the style draws none behind them.
  QPalette palette = this->palette();
  palette.setColor(QPalette::Base, Qt::transparent);
  palette.setColor(QPalette::Highlight, Qt::transparent);
  setPalette(palette);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
}

QSize PoolList::sizeHint() const {
  // A layout still pending would give the height of no rows at all.
  const_cast<PoolList*>(this)->executeDelayedItemsLayout();
  return {kSidebarWidth - 2 * kSidebarPadding, contentHeight_};
}

QSize PoolList::minimumSizeHint() const {
  return {0, std::min(contentHeight_, 2 * kRowPadding + fontMetrics().lineSpacing() + kRowGap)};
}

void PoolList::resizeEvent(QResizeEvent* event) {
  QListView::resizeEvent(event);
  // A scroll bar that comes or goes changes the room for names, and with it which wrap.
  if (viewport()->width() != laidWidth_) {
    laidWidth_ = viewport()->width();
    scheduleDelayedItemsLayout();
  }
}

void PoolList::updateGeometries() {
  QListView::updateGeometries();
  const int height = contentsSize().height();
  if (height != contentHeight_) {
    contentHeight_ = height;
    updateGeometry();
  }
}

void PoolList::focusInEvent(QFocusEvent* event) {
  QListView::focusInEvent(event);
  if (currentIndex().isValid()) scrollTo(currentIndex());
}

Sidebar::Sidebar(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("sidebar"));
  setFixedWidth(kSidebarWidth);
  setAutoFillBackground(true);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, Palette::forest());
  palette.setColor(QPalette::WindowText, Qt::white);
  setPalette(palette);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(kSidebarPadding, kSidebarPadding, kSidebarPadding, kSidebarPadding);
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

  list_ = new PoolList(this);
  // Its width is known before it is first laid out, so the rows are measured once for it.
  list_->setFixedWidth(kSidebarWidth - 2 * kSidebarPadding);
  column->addWidget(list_);
  connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &Sidebar::onSelectionChanged);
  connect(list_, &QAbstractItemView::activated, this, [this](const QModelIndex& index) {
    list_->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect);
  });

  add_ = new PlainButton(QStringLiteral("Add pool"), QStringLiteral("plus"), this);
  add_->setObjectName(QStringLiteral("addPool"));
  add_->setFont(style::font(13));
  add_->setColour(Qt::white);
  add_->setFocusColour(Palette::mint());
  add_->setPadding(8, 10);
  add_->setShortcut(QKeySequence::New);
  connect(add_, &QAbstractButton::clicked, this, &Sidebar::addRequested);
  column->addWidget(add_, 0, Qt::AlignLeft);
  // Below the last pool while the pools fit; at the bottom once they scroll.
  column->addStretch(1);

  auto* keys = new EdgeKeys(list_, add_, this);
  list_->installEventFilter(keys);
  add_->installEventFilter(keys);
  setTabOrder(list_, add_);

  column->addWidget(new Divider(white(0.25), this));
}

void Sidebar::display(std::span<const Pool> pools, const Uuid& current) {
  updating_ = true;
  list_->pools()->setPools(pools);
  const bool moved = !shown_ || current != current_;
  current_ = current;
  shown_ = true;
  if (moved) {
    // A newly chosen pool is also where the keyboard goes on from, and comes into view.
    const int row = list_->pools()->rowOf(current_);
    if (row >= 0) {
      list_->selectionModel()->setCurrentIndex(list_->pools()->index(row),
                                               QItemSelectionModel::ClearAndSelect);
    }
  } else {
    showChosen();
  }
  updating_ = false;
}

void Sidebar::showChosen() {
  const int row = list_->pools()->rowOf(current_);
  if (row < 0) return;
  const QModelIndex index = list_->pools()->index(row);
  if (!list_->selectionModel()->isSelected(index)) {
    list_->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect);
  }
}

void Sidebar::onSelectionChanged(const QItemSelection& selected) {
  if (updating_) return;
  if (!selected.isEmpty()) {
    // The row just selected is the choice, however it was selected (a click, a key, an
    // assistive technology's action).
    const QModelIndex row = selected.indexes().first();
    updating_ = true;
    list_->selectionModel()->select(row, QItemSelectionModel::ClearAndSelect);
    updating_ = false;
    const Uuid& chosen = list_->pools()->poolID(row.row());
    if (chosen != current_) emit poolChosen(chosen);
  } else if (!list_->selectionModel()->hasSelection()) {
    // Nothing un-chooses a pool: the chosen one stays selected.
    updating_ = true;
    showChosen();
    updating_ = false;
  }
}

void Sidebar::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The window opens with the pools in hand.
  if (!window()->focusWidget()) list_->setFocus(Qt::OtherFocusReason);
  if (list_->currentIndex().isValid()) list_->scrollTo(list_->currentIndex());
}

}  // namespace quorvel::board
