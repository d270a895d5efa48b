// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QTimer>
#include <QWidget>

class QLabel;

namespace quorvel::board {

class PlainButton;

// A note over the foot of the board that says what was just removed and offers "Undo"
// (or Ctrl+Z) for a few seconds, then goes.
class UndoBar : public QWidget {
  Q_OBJECT

 public:
  explicit UndoBar(QWidget* parent);
  // Says `what`, offers the undoing for `milliseconds`; a later offer replaces this one.
  void offer(const QString& what, int milliseconds = 8000);
  void withdraw();
  bool offered() const { return isVisibleTo(parentWidget()); }

 signals:
  void undoRequested();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void place();

  QLabel* text_;
  PlainButton* undo_;
  QTimer expiry_;
};

}  // namespace quorvel::board
