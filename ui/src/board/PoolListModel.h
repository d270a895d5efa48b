// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractListModel>
#include <QFont>
#include <QFontMetricsF>
#include <QStringList>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "quorvel/core/Pool.h"

namespace quorvel::board {

// A pool's name in the sidebar takes at most this many lines.
inline constexpr int kMaxNameLines = 2;

// `name` as drawn in `width` pixels: wrapped at word boundaries (or anywhere in a long word),
// on at most two lines, the second ending in an ellipsis when cut.
QStringList wrappedName(const QString& name, const QFont& font, qreal width);

// The width of names in one font, fast enough to measure 100,000 of them when a window opens.
// Text of Latin, Greek and Cyrillic letters and digits is summed from cached advances and pair
// kerning, which is what shaping does for it; punctuation, and an "x" among digits, may take
// contextual forms that move the width a little, which `margin` allows for. Anything else is
// left to the shaper.
class NameWidths {
 public:
  struct Estimate {
    qreal width = 0;
    qreal margin = 0;  // the shaped width lies within `width` ± `margin`
  };

  explicit NameWidths(const QFont& font);
  // The width of the UTF-8 `text` on one line, or nothing when only the shaper can tell.
  std::optional<Estimate> estimate(std::string_view text);
  // The shaped width.
  qreal exact(const QString& text) const { return metrics_.horizontalAdvance(text); }

 private:
  qreal advance(char32_t c);
  qreal kerning(char32_t first, char32_t second);

  static constexpr char32_t kEnd = 0x0500;    // Latin, Greek and Cyrillic
  static constexpr char32_t kDense = 0x0180;  // pairs below this are kept in a table
  QFontMetricsF metrics_;
  std::array<float, kEnd> advances_;
  std::vector<float> denseKerning_;
  std::unordered_map<std::uint32_t, float> kerning_;
};

// The pools of the sidebar in book order. `setPools` changes only what differs from the list
// shown: a pool added, removed, renamed or moved touches its own row.
class PoolListModel : public QAbstractListModel {
 public:
  // `font` is the font the names are drawn in.
  explicit PoolListModel(const QFont& font, QObject* parent = nullptr);

  void setPools(std::span<const Pool> pools);
  const Uuid& poolID(int row) const { return rows_[static_cast<std::size_t>(row)].id; }
  // The row of the pool `poolID`, or -1.
  int rowOf(const Uuid& poolID) const;
  // How many lines, one or two, the name on `row` takes in `width` pixels: two when it does
  // not fit on one, as the row then wraps and shortens the rest.
  int lines(int row, qreal width) const;

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  struct Row {
    Uuid id;
    std::string name;
    // Measures, taken when first asked for: the estimate, the shaped width once needed (an
    // estimate near the edge of a line), or for a name with line breaks of its own, its lines
    // as laid out at `laidFor`.
    mutable bool measured = false;
    mutable bool laidOut = false;
    mutable float estimate = -1;  // below 0: none
    mutable float margin = 0;
    mutable float shaped = -1;  // below 0: not yet measured
    mutable float laidFor = -1;
    mutable std::int8_t laidLines = 0;
  };

  void reconcile(std::span<const Pool> pools, std::size_t begin, std::size_t oldEnd,
                 std::size_t newEnd);
  void insert(std::span<const Pool> pools, std::size_t at, std::size_t count);
  void remove(std::size_t at, std::size_t count);
  void move(std::size_t from, std::size_t to);
  void rename(std::span<const Pool> pools);

  QFont font_;
  mutable NameWidths widths_;
  std::vector<Row> rows_;
};

}  // namespace quorvel::board
