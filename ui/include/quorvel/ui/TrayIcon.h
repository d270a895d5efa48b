// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QIcon>
#include <QImage>

#include <cstdint>

#include "quorvel/core/PoolBook.h"
#include "quorvel/core/Presentation.h"

namespace quorvel {

// What the tray icon shows, and so the one thing whose change redraws it: the timer symbol
// for an empty book, else the first pool's remaining units where they fit (three digits from
// 22 px up, two at 16 px) and otherwise a ring gauge of the share left, in eighths.
//
//   no pools                        → {timer}
//   37 of 60 left                   → {pool, number 37, 4 eighths, low = false}
//   9 of 60 left, low at 20 %       → {pool, number 9, 1 eighth, low = true}
//   4,000,000 of 10,000,000 left    → {pool, no number, 3 eighths}          (the gauge)
//   a library that cannot be read   → {unreadable}                           (an exclamation mark)
struct TrayFigure {
  enum class Kind { timer, pool, unreadable };
  Kind kind = Kind::timer;
  std::int64_t number = -1;  // the units left, or -1 when they have more than three digits
  std::int64_t eighths = 0;  // of the capacity left, rounded down
  bool low = false;          // low or empty, by the pool's own threshold (see isLow)

  friend bool operator==(const TrayFigure&, const TrayFigure&) = default;
};

// The figure for `pool` at `at`, low by its threshold `low`; the timer for none.
TrayFigure trayFigure(const Pool* pool, Instant at, const LowThreshold& low);

// The figure drawn on a square of `side` logical pixels: white marks on a dark badge with a
// light rim, so it reads on light and dark panels alike.
QImage trayImage(const TrayFigure& figure, int side, qreal devicePixelRatio);
// The figure as an icon, drawn when a tray asks for a size and kept: it offers 16, 22, 24,
// 32 and 48 px at 1× and 2×, and draws any other size exactly rather than scaling one.
QIcon trayIcon(const TrayFigure& figure);

}  // namespace quorvel
