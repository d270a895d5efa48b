// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QItemSelection>
#include <QListView>
#include <QStyledItemDelegate>
#include <QWidget>

#include <span>

#include "quorvel/core/Pool.h"

namespace quorvel::board {

class PlainButton;
class PoolListModel;

// A pool's row: the marker, the name on at most two lines, the highlight of the chosen pool,
// and the space that separates it from the next row.
class PoolRowDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

  static QFont rowFont();
  // The width the name has in a row `rowWidth` wide.
  static int textWidth(int rowWidth);
};

// The pools, one row each; the chosen pool's row is the selected one. Only the rows on screen
// are painted, so the list stays quick with any number of pools. It is as tall as its rows
// until the sidebar has no more room; then it scrolls.
class PoolList : public QListView {
  Q_OBJECT

 public:
  explicit PoolList(QWidget* parent = nullptr);
  PoolListModel* pools() const { return model_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void updateGeometries() override;
  void focusInEvent(QFocusEvent* event) override;

 private:
  PoolListModel* model_;
  int laidWidth_ = -1;
  int contentHeight_ = 0;
};

// The dark sidebar: the title, "QUOTA POOLS", the pools, and "Add pool" after the last pool
// (kept in view at the bottom when the pools scroll).
class Sidebar : public QWidget {
  Q_OBJECT

 public:
  explicit Sidebar(QWidget* parent = nullptr);
  // Lists `pools`, with `current` chosen. Only what changed since the last call is redrawn.
  void display(std::span<const Pool> pools, const Uuid& current);
  PlainButton* addButton() const { return add_; }
  PoolList* list() const { return list_; }

 signals:
  void poolChosen(const Uuid& poolID);
  void addRequested();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void showChosen();
  void onSelectionChanged(const QItemSelection& selected);

  PoolList* list_;
  PlainButton* add_;
  Uuid current_;
  bool shown_ = false;  // whether `current_` has been shown yet
  bool updating_ = false;
};

}  // namespace quorvel::board
