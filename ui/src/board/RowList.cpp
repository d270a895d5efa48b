// SPDX-License-Identifier: GPL-3.0-or-later
#include "board/RowList.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollArea>

#include "board/Controls.h"
#include "look/Figures.h"
#include "quorvel/ui/Palette.h"
#include "quorvel/ui/Style.h"
#include "quorvel/ui/Symbols.h"

namespace quorvel::board {

namespace {

// Space above and below every row's content.
constexpr int kVerticalPadding = 13;
// Gap between the symbol and the date, and between the date and the figure.
constexpr int kSpacing = 12;

}  // namespace

QFont RowDelegate::rowFont() {
  return style::font(13);
}

// Uses the taller of the text and the symbol. A font 16 pixels high with an 18-pixel symbol gives
// 2 × 13 + 18 = 44.
int RowDelegate::rowHeight() {
  const QFont font = rowFont();
  return 2 * kVerticalPadding + std::max(QFontMetrics(font).height(), symbolSize(font));
}

// Width 0 because the header sets column widths. The height matches the view's fixed section size.
QSize RowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
  return {0, rowHeight()};
}

void RowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const {
  // Each return path restores the painter state saved here.
  painter->save();
  const QRect cell = option.rect;
  const QFont font = rowFont();
  const int size = symbolSize(font);
  // Pixmaps are drawn at the device's pixel ratio. The ratio is 1 when the painter has no device.
  const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
  const bool focused = (option.state & QStyle::State_HasFocus) != 0;
  const QString symbol = index.data(symbolRole).toString();

  // A button cell shows only its symbol, in the secondary colour, inside a square 4 pixels larger
  // than the symbol. The square is flush with the trailing edge and centred vertically, and the
  // symbol is inset 2 pixels.
  if (index.data(buttonRole).toBool()) {
    const int button = size + 4;
    const QRect target(cell.right() - button + 1, cell.top() + (cell.height() - button) / 2, button,
                       button);
    painter->drawPixmap(target.topLeft() + QPoint(2, 2),
                        symbolPixmap(symbol, style::secondary(), QSize(size, size), ratio));
    if (focused) {
      painter->setRenderHint(QPainter::Antialiasing);
      painter->setPen(QPen(Palette::forest(), 2.0));
      // The 1-pixel shrink keeps the 2-pixel pen within the square.
      painter->drawRoundedRect(QRectF(target).adjusted(0, 0, -1, -1), 4, 4);
    }
    painter->restore();
    return;
  }

  const int middle = cell.top() + cell.height() / 2;
  int x = cell.left();
  painter->drawPixmap(x, middle - size / 2,
                      symbolPixmap(symbol, Palette::copper(), QSize(size, size), ratio));
  x += size + kSpacing;

  // The figure is measured and placed first so the date takes only the width left between the
  // symbol and the figure.
  const QString figure = index.data(figureRole).toString();
  const QFont figureFont = style::font(13, QFont::Medium);
  const int figureWidth = look::figuresWidth(figureFont, figure);
  const QRect figureRect(cell.right() - figureWidth + 1, cell.top(), figureWidth, cell.height());
  painter->setFont(figureFont);
  painter->setPen(Palette::ink());
  look::drawFigures(*painter, figureRect, Qt::AlignVCenter | Qt::AlignRight, figure);

  painter->setFont(font);
  painter->setPen(style::secondary());
  // A 16-pixel symbol at cell left 0 puts x at 28. A figure starting at 200 then leaves the date
  // 200 − 12 − 28 = 160 pixels, and a longer date is elided.
  const QRect dateRect(x, cell.top(), figureRect.left() - kSpacing - x, cell.height());
  const QString date = QFontMetrics(font).elidedText(index.data(Qt::DisplayRole).toString(),
                                                     Qt::ElideRight, dateRect.width());
  painter->drawText(dateRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, date);

  // One-pixel divider on the cell's bottom row.
  painter->fillRect(QRect(cell.left(), cell.bottom(), cell.width(), 1), separatorColour());
  if (focused) {
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(Palette::forest(), 2.0));
    // The focus ring reaches 4 pixels past the cell on each side and sits 3 pixels inside it
    // vertically.
    painter->drawRoundedRect(QRectF(cell).adjusted(-4, 3, 4, -3), 5, 5);
  }
  painter->restore();
}

RowList::RowList(QWidget* parent) : QTableView(parent) {
  setItemDelegate(new RowDelegate(this));
  setFrameShape(QFrame::NoFrame);
  setShowGrid(false);
  // Nothing is ever selected. Only the focus state draws a ring.
  setSelectionMode(QAbstractItemView::NoSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Tab leaves the list instead of moving between cells.
  setTabKeyNavigation(false);
  // No scroll bars: the list is as tall as its rows.
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  setWordWrap(false);
  setCornerButtonEnabled(false);
  horizontalHeader()->hide();
  verticalHeader()->hide();
  // Fixed, uniform rows: the view finds the rows on screen by arithmetic, never by asking
  // every row for its size.
  verticalHeader()->setMinimumSectionSize(1);
  verticalHeader()->setDefaultSectionSize(RowDelegate::rowHeight());
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  horizontalHeader()->setMinimumSectionSize(1);
  viewport()->setAutoFillBackground(false);
  setAutoFillBackground(false);
  QPalette palette = this->palette();
  // A transparent base lets the surrounding background show through the rows.
  palette.setColor(QPalette::Base, Qt::transparent);
  setPalette(palette);
  // The height is fixed by fitRows. The layout only chooses the width.
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // Clicks on cells that are not buttons emit nothing.
  connect(this, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
    if (index.data(buttonRole).toBool()) emit buttonPressed(index);
  });
}

// Every change in the row or column count refits the height. The connections are made after the
// base setModel so they are on the model just installed.
void RowList::setModel(QAbstractItemModel* model) {
  QTableView::setModel(model);
  connect(model, &QAbstractItemModel::modelReset, this, &RowList::fitRows);
  connect(model, &QAbstractItemModel::layoutChanged, this, &RowList::fitRows);
  connect(model, &QAbstractItemModel::rowsInserted, this, &RowList::fitRows);
  connect(model, &QAbstractItemModel::rowsRemoved, this, &RowList::fitRows);
  connect(model, &QAbstractItemModel::columnsInserted, this, &RowList::fitRows);
  connect(model, &QAbstractItemModel::columnsRemoved, this, &RowList::fitRows);
  fitRows();
}

// Both hints report the height fitRows fixed, so a layout gives room for every row.
QSize RowList::sizeHint() const {
  return {0, height()};
}

QSize RowList::minimumSizeHint() const {
  return {0, height()};
}

// Column 0 stretches. Every later column is fixed at 8 + symbol + 4, the painted button square
// plus 8 pixels before it.
void RowList::fitRows() {
  QAbstractItemModel* list = model();
  const int rows = list ? list->rowCount() : 0;
  const int columns = list ? list->columnCount() : 0;
  // The button column holds a symbol with the platform's default spacing before it.
  auto* header = horizontalHeader();
  header->setStretchLastSection(false);
  if (columns > 0) header->setSectionResizeMode(0, QHeaderView::Stretch);
  for (int column = 1; column < columns; ++column) {
    header->setSectionResizeMode(column, QHeaderView::Fixed);
    header->resizeSection(column, 8 + symbolSize(RowDelegate::rowFont()) + 4);
  }
  // Computed in 64 bits and clamped to the widget limit, so a very long list cannot overflow int.
  // For example, 3 rows of 44 give 132.
  const qint64 height = qint64(rows) * RowDelegate::rowHeight();
  setFixedHeight(static_cast<int>(std::min<qint64>(height, QWIDGETSIZE_MAX)));
  // An empty list takes no focus, so Tab passes over it.
  setFocusPolicy(rows > 0 ? Qt::StrongFocus : Qt::NoFocus);
}

// Returns the first cell in the row of index that is a button. It is invalid when index is invalid
// or the row has no button.
QModelIndex RowList::buttonOf(const QModelIndex& index) const {
  if (!index.isValid()) return {};
  for (int column = 0; column < model()->columnCount(); ++column) {
    const QModelIndex cell = model()->index(index.row(), column);
    if (cell.data(buttonRole).toBool()) return cell;
  }
  return {};
}

// Return, Enter and Space act only on a button cell itself. Delete and Backspace act from any cell
// of its row. All other keys, arrows included, go to the table.
void RowList::keyPressEvent(QKeyEvent* event) {
  const QModelIndex current = currentIndex();
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
      // An invalid current index answers an empty variant, which reads as false.
      if (current.data(buttonRole).toBool()) {
        emit buttonPressed(current);
        return;
      }
      break;
    case Qt::Key_Delete:
    case Qt::Key_Backspace:
      if (const QModelIndex button = buttonOf(current); button.isValid()) {
        emit buttonPressed(button);
        return;
      }
      break;
    default:
      break;
  }
  QTableView::keyPressEvent(event);
}

void RowList::focusInEvent(QFocusEvent* event) {
  // Focus arriving with no current cell starts at the first row, so keys act at once.
  if (!currentIndex().isValid() && model() && model()->rowCount() > 0) {
    setCurrentIndex(model()->index(0, 0));
  }
  QTableView::focusInEvent(event);
  revealCurrent();
}

void RowList::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  QTableView::currentChanged(current, previous);
  // The view scrolls only while it has focus, so a current index set while focus is elsewhere
  // moves nothing.
  if (hasFocus()) revealCurrent();
}

// The list never scrolls itself; the detail column around it does.
void RowList::revealCurrent() {
  const QModelIndex current = currentIndex();
  if (!current.isValid()) return;
  // The nearest QScrollArea ancestor does the scrolling. Without one, nothing happens.
  for (QWidget* up = parentWidget(); up; up = up->parentWidget()) {
    if (auto* area = qobject_cast<QScrollArea*>(up)) {
      const QRect cell = visualRect(current);
      // Maps the cell's centre into the coordinates of the area's content widget. A vertical
      // margin of one row height around that point brings the whole row into view.
      const QPoint centre = viewport()->mapTo(area->widget(), cell.center());
      area->ensureVisible(centre.x(), centre.y(), 0, cell.height());
      return;
    }
  }
}

}  // namespace quorvel::board
