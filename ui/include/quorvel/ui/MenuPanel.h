// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QElapsedTimer>
#include <QRect>
#include <QWidget>

#include <memory>
#include <vector>

#include "quorvel/core/Instant.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace quorvel {

class Library;
class Timeline;

// Where the panel's top-left corner goes: against the tray item at `anchor` (a rectangle or
// a click point), below it in a bar along the top, above it along the bottom, beside it in a
// tall bar at a side; outside that bar (`bar`, empty when unknown) and within `available`,
// the screen's free area. For a 32 px bar along the top of a 1024 × 600 screen and an item
// clicked at (1000, 16), a 280 × 200 panel opens at (744, 32).
QPoint panelPosition(QRect anchor, QRect bar, QRect available, QSize size);

// The quick look that the tray item opens: the first eight pools with what remains of each,
// "Open pool manager" and "Quit Quorvel". A popup 280 wide: it takes the keyboard while open
// (Tab between the buttons, Return to press, Escape to close) and closes on a click outside.
// While shown it redraws on its timeline and on every publication; hidden, it computes nothing.
class MenuPanel : public QWidget {
  Q_OBJECT

 public:
  // `timeline` ticks every 15 s; the panel computes its balances at each tick's instant, and
  // at the store's present when it opens and whenever the store publishes.
  MenuPanel(Library& library, std::unique_ptr<Timeline> timeline, QWidget* parent = nullptr);
  ~MenuPanel() override;

  // Opens the panel beside the tray item at `anchor` (empty: at the pointer), or closes it
  // when it is open or was closed a moment ago by the same click.
  void toggle(QRect anchor);
  void popUp(QRect anchor);

 signals:
  void openManagerRequested();
  void quitRequested();
  // After each redraw, with the instant its balances were computed at.
  void redrawn(Instant at);

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  struct Row;
  void redraw(Instant at);
  void redrawNow();

  Library& library_;
  std::unique_ptr<Timeline> timeline_;
  QVBoxLayout* rows_;
  QLabel* invitation_;
  QLabel* unreadable_;
  QPushButton* openManager_;
  QPushButton* quit_;
  std::vector<std::unique_ptr<Row>> rowWidgets_;
  Instant shown_;
  QElapsedTimer sinceHidden_;
};

}  // namespace quorvel
