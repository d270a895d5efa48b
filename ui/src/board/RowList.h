// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStyledItemDelegate>
#include <QTableView>

namespace quorvel::board {

// Data roles of the rows of the schedule and the history.
enum RowRole {
  symbolRole = Qt::UserRole + 1,  // QString: the symbol at the row's leading edge
  figureRole,                     // QString: the units at the trailing edge, "+12 units"
  buttonRole,                     // bool: the cell is a button drawn as its symbol alone
};

// What a dated row answers for `role`: the date as its text, the figure, the symbol, and the
// figure and date together for screen readers. Built only for the role asked.
template <typename DateText, typename FigureText>
QVariant datedRowData(int role, DateText date, FigureText figure, const QString& symbol) {
  switch (role) {
    case Qt::DisplayRole:
      return date();
    case figureRole:
      return figure();
    case symbolRole:
      return symbol;
    case Qt::AccessibleTextRole:
      return QStringLiteral("%1, %2").arg(figure(), date());
    default:
      return {};
  }
}

// The rows of a list in the detail column: a symbol, a date in the secondary style, and a
// figure at the trailing edge, 13 points of space above and below, a divider under the line.
class RowDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

  static QFont rowFont();
  static int rowHeight();
};

// A list of uniform rows that is as tall as all its rows, so that it scrolls with the detail
// column around it. Only the rows on screen are painted or asked for their data.
class RowList : public QTableView {
  Q_OBJECT

 public:
  explicit RowList(QWidget* parent = nullptr);
  void setModel(QAbstractItemModel* model) override;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 signals:
  // The user pressed the button cell at `index` (click, Return, Enter or Space), or Delete on
  // any cell of its row.
  void buttonPressed(const QModelIndex& index);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
  void focusInEvent(QFocusEvent* event) override;

 private:
  void fitRows();
  void revealCurrent();
  QModelIndex buttonOf(const QModelIndex& index) const;
};

}  // namespace quorvel::board
