// SPDX-License-Identifier: GPL-3.0-or-later
#include "board/PoolListModel.h"

#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

namespace quorvel::board {

namespace {

// NaN marks a cache slot not yet measured. It is tested with `std::isnan` because NaN never
// compares equal, even to itself.
constexpr float kUnknown = std::numeric_limits<float>::quiet_NaN();
// Marks a character whose width depends on its neighbours beyond a pair (marks, format
// characters, controls).
constexpr float kShaped = -1.0f;
// Contextual forms ("->" as an arrow, "2x4" with a multiplication sign) move a width by up to
// about 1.6 pixels for each character that takes part.
constexpr qreal kContextualShift = 2.0;
// Sums of advances against the shaper's width, in floating point.
constexpr qreal kRounding = 0.5;
// Beyond this many pools out of place, one layout change says it better than single moves.
constexpr std::size_t kMaxMoves = 32;

// True for characters whose width is their own advance plus pair kerning. Controls below U+0020,
// non-printing characters, combining marks and format characters are excluded, which `estimate`
// then refuses.
bool pairwise(char32_t c) {
  const QChar character(static_cast<char16_t>(c));
  return c >= 0x20 && character.isPrint() && !character.isMark() &&
         character.category() != QChar::Other_Format;
}

// Breaks a line by itself.
bool breaksLine(char32_t c) {
  return c < 0x20 || c == 0x2028 || c == 0x2029 || c == 0x85;
}

}  // namespace

// The advance table starts all-unknown. Each character's advance is measured on first use through
// `advance`.
NameWidths::NameWidths(const QFont& font) : metrics_(font) {
  advances_.fill(kUnknown);
}

// Measures a character once and caches the result. Characters that fail `pairwise` cache
// `kShaped`, so they are classified only once.
qreal NameWidths::advance(char32_t c) {
  float& known = advances_[c];
  if (std::isnan(known)) {
    known = pairwise(c)
                ? static_cast<float>(metrics_.horizontalAdvance(QChar(static_cast<char16_t>(c))))
                : kShaped;
  }
  return known;
}

// Kerning is the pair's shaped width minus the two single advances. For example, a pair 14 wide
// from two advances of 8 gives −2. Pairs with both characters below `kDense` go in a flat table
// allocated on first use; other pairs go in a hash map keyed by the first character shifted 16
// bits above the second.
qreal NameWidths::kerning(char32_t first, char32_t second) {
  const auto measure = [&] {
    const QChar pair[] = {QChar(static_cast<char16_t>(first)),
                          QChar(static_cast<char16_t>(second))};
    return static_cast<float>(metrics_.horizontalAdvance(QString(pair, 2)) - advance(first) -
                              advance(second));
  };
  if (first < kDense && second < kDense) {
    if (denseKerning_.empty()) denseKerning_.assign(std::size_t{kDense} * kDense, kUnknown);
    float& known = denseKerning_[first * kDense + second];
    if (std::isnan(known)) known = measure();
    return known;
  }
  const std::uint32_t key = (first << 16) | second;
  auto found = kerning_.find(key);
  if (found == kerning_.end()) found = kerning_.emplace(key, measure()).first;
  return found->second;
}

std::optional<NameWidths::Estimate> NameWidths::estimate(std::string_view text) {
  qreal width = 0;
  char32_t previous = 0;
  int contextual = 0;  // characters that may take contextual forms
  int exes = 0;
  bool digits = false;
  for (std::size_t i = 0; i < text.size();) {
    // Two bytes of UTF-8 at most: everything measured here lies below U+0800.
    const auto lead = static_cast<unsigned char>(text[i]);
    char32_t c = lead;
    if (lead >= 0x80) {
      // Leads of three- and four-byte sequences, stray continuation bytes (0x80–0xBF), and a lead
      // byte at the very end all fail here.
      if ((lead & 0xE0) != 0xC0 || i + 1 >= text.size()) return std::nullopt;
      c = ((lead & 0x1Fu) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3Fu);
      i += 2;
    } else {
      ++i;
    }
    if (c >= kEnd) return std::nullopt;
    const qreal own = advance(c);
    if (own == kShaped) return std::nullopt;
    width += own;
    if (previous != 0) width += kerning(previous, c);
    previous = c;
    if (c == 'x' || c == 'X') {
      ++exes;
    } else if (c >= '0' && c <= '9') {
      digits = true;
    } else if (c != ' ' && !QChar(static_cast<char16_t>(c)).isLetter()) {
      ++contextual;
    }
  }
  // An 'x' only counts as possibly contextual when digits appear somewhere in the name, as in
  // "2x4"; in "Box" it does not.
  if (digits) contextual += exes;
  return Estimate{width, kRounding + kContextualShift * contextual};
}

// Lays the name out at `width`, trimming each line. The check runs before a line is appended, so
// at most `kMaxNameLines` lines result, the last eliding everything that is left. An empty name
// still yields one empty line, so callers never receive zero lines.
QStringList wrappedName(const QString& name, const QFont& font, qreal width) {
  const QFontMetrics metrics(font);
  QTextLayout layout(name, font);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  QStringList lines;
  while (true) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(width);
    if (lines.size() == kMaxNameLines - 1) {
      // The last line allowed takes the rest, cut with an ellipsis.
      lines << metrics.elidedText(name.mid(line.textStart()).simplified(), Qt::ElideRight,
                                  static_cast<int>(width));
      break;
    }
    lines << name.mid(line.textStart(), line.textLength()).trimmed();
  }
  layout.endLayout();
  if (lines.isEmpty()) lines << QString();
  return lines;
}

PoolListModel::PoolListModel(const QFont& font, QObject* parent)
    : QAbstractListModel(parent), font_(font), widths_(font) {}

// A flat list: only the invisible root has children.
int PoolListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

// Invalid indices and indices with a parent return an empty variant. Display and accessible text
// are both the pool's name; every other role is empty.
QVariant PoolListModel::data(const QModelIndex& index, int role) const {
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
    return {};
  }
  switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
      return QString::fromStdString(rows_[static_cast<std::size_t>(index.row())].name);
    default:
      return {};
  }
}

// A linear search by ID, returning -1 when the pool is not listed.
int PoolListModel::rowOf(const Uuid& poolID) const {
  const auto found =
      std::find_if(rows_.begin(), rows_.end(), [&](const Row& row) { return row.id == poolID; });
  return found == rows_.end() ? -1 : static_cast<int>(found - rows_.begin());
}

// Measures once per name and caches on the row. If `estimate` succeeds, its width and margin are
// stored; if not, the name is laid out only when it contains a line-breaking character, and
// otherwise it falls to exact shaping. Exact shaping also runs when the estimate is within its
// margin of `width`. With estimate 180 and margin 2.5, a width of 200 answers 1 line with no
// shaping, while a width of 181 shapes once and keeps that width for later calls at any width.
int PoolListModel::lines(int row, qreal width) const {
  const Row& shown = rows_[static_cast<std::size_t>(row)];
  if (!shown.measured) {
    shown.measured = true;
    if (const auto estimate = widths_.estimate(shown.name)) {
      shown.estimate = static_cast<float>(estimate->width);
      shown.margin = static_cast<float>(estimate->margin);
    } else {
      const QString name = QString::fromStdString(shown.name);
      shown.laidOut =
          std::any_of(name.begin(), name.end(), [](QChar c) { return breaksLine(c.unicode()); });
    }
  }
  if (shown.laidOut) {
    // Line breaks of its own: only a layout tells.
    if (shown.laidFor != static_cast<float>(width)) {
      shown.laidLines = static_cast<std::int8_t>(
          wrappedName(QString::fromStdString(shown.name), font_, width).size());
      shown.laidFor = static_cast<float>(width);
    }
    return shown.laidLines;
  }
  // On one line exactly when its whole width fits.
  if (shown.shaped < 0 &&
      (shown.estimate < 0 || std::abs(shown.estimate - width) <= shown.margin)) {
    shown.shaped = static_cast<float>(widths_.exact(QString::fromStdString(shown.name)));
  }
  const float measured = shown.shaped >= 0 ? shown.shaped : shown.estimate;
  return measured <= width ? 1 : 2;
}

// Finds the common prefix (`head`) and suffix (`tail`). The suffix scan is bounded by what lies
// past `head`, so the two never overlap. From shown [A,B,C] and wanted [A,X,B,C], head 1 and tail
// 2 cover all three shown rows, so X is inserted at 1. Identical ID lists fall through to `rename`
// alone.
void PoolListModel::setPools(std::span<const Pool> pools) {
  const std::size_t shown = rows_.size();
  const std::size_t wanted = pools.size();
  // Most changes add, remove or rename one pool: only the middle between the common start
  // and the common end can differ.
  std::size_t head = 0;
  while (head < shown && head < wanted && rows_[head].id == pools[head].id) ++head;
  std::size_t tail = 0;
  while (tail < shown - head && tail < wanted - head &&
         rows_[shown - 1 - tail].id == pools[wanted - 1 - tail].id) {
    ++tail;
  }
  if (head + tail == shown && head + tail < wanted) {
    insert(pools, head, wanted - head - tail);
  } else if (head + tail == wanted && head + tail < shown) {
    remove(head, shown - head - tail);
  } else if (head + tail < shown) {
    reconcile(pools, head, shown - tail, wanted - tail);
  }
  // By this point the rows hold the same IDs in the same order as `pools`, which `rename` compares
  // index by index.
  rename(pools);
}

// Turns rows [begin, oldEnd) into pools [begin, newEnd) in three passes: remove departed pools,
// reorder kept ones, insert new ones. Each pass emits fine-grained signals, so views keep
// selection and scrolling. `target` maps each pool ID to its position in the new middle.
void PoolListModel::reconcile(std::span<const Pool> pools, std::size_t begin, std::size_t oldEnd,
                              std::size_t newEnd) {
  const std::size_t tail = rows_.size() - oldEnd;
  std::unordered_map<Uuid, std::size_t> target;  // position in the new middle
  target.reserve(newEnd - begin);
  for (std::size_t i = begin; i < newEnd; ++i) target.emplace(pools[i].id, i - begin);

  // Pools gone, in runs, from the end so that the rows before keep their numbers.
  for (std::size_t i = oldEnd; i > begin;) {
    if (target.contains(rows_[i - 1].id)) {
      --i;
      continue;
    }
    const std::size_t end = i;
    while (i > begin && !target.contains(rows_[i - 1].id)) --i;
    remove(i, end - i);
  }

  // Pools kept but moved: the longest run already in order stays, the others move.
  const std::size_t keptEnd = rows_.size() - tail;
  std::vector<std::size_t> order;
  order.reserve(keptEnd - begin);
  // `order` holds, for each kept row in its current order, its position in the new middle. Rows
  // need moving only if it is not ascending.
  for (std::size_t i = begin; i < keptEnd; ++i) order.push_back(target.at(rows_[i].id));
  if (!std::is_sorted(order.begin(), order.end())) {
    // Longest increasing subsequence, by patience sorting.
    std::vector<std::size_t> ends;  // positions in `order` ending a run of each length
    std::vector<std::size_t> before(order.size(), order.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
      const auto at =
          std::lower_bound(ends.begin(), ends.end(), order[i],
                           [&](std::size_t end, std::size_t value) { return order[end] < value; });
      if (at != ends.begin()) before[i] = *(at - 1);
      if (at == ends.end()) {
        ends.push_back(i);
      } else {
        *at = i;
      }
    }
    std::vector<bool> stays(order.size(), false);
    // Walks the predecessor links back from the end of the longest run until it reaches the "none"
    // value.
    for (std::size_t i = ends.empty() ? order.size() : ends.back(); i < order.size();
         i = before[i]) {
      stays[i] = true;
    }
    std::vector<std::size_t> movers;  // their targets
    for (std::size_t i = 0; i < order.size(); ++i) {
      if (!stays[i]) movers.push_back(order[i]);
    }
    // Movers are handled in ascending target order. Each one's predecessor in the new order is
    // then already in place, whether it stayed or moved earlier. Positions are searched afresh for
    // every mover because each move shifts rows, so the cost is movers × middle size.
    if (movers.size() <= kMaxMoves) {
      std::sort(movers.begin(), movers.end());
      // Each mover goes right after the kept pool that precedes it in the new order.
      for (const std::size_t mover : movers) {
        std::optional<std::size_t> from;
        std::optional<std::size_t> after;
        std::size_t afterTarget = 0;
        for (std::size_t i = begin; i < keptEnd; ++i) {
          const std::size_t at = target.at(rows_[i].id);
          if (at == mover) from = i;
          if (at < mover && (!after || at > afterTarget)) {
            after = i;
            afterTarget = at;
          }
        }
        // A mover with no kept row targeted before it goes to the start of the middle. In the
        // [2,0,1] example, row 0 moves to just after the row targeted 1, which is index 3.
        move(*from, after ? *after + 1 : begin);
      }
    } else {
      // With many movers, the middle is permuted in one step. `rank` gives each kept row its new
      // place. Persistent indices inside the middle are remapped to that place, and those outside
      // it stay as they are.
      emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
      std::vector<std::size_t> rank(order.size());  // new place of each kept row
      {
        std::vector<std::size_t> byTarget(order.size());
        for (std::size_t i = 0; i < order.size(); ++i) byTarget[i] = i;
        std::sort(byTarget.begin(), byTarget.end(),
                  [&](std::size_t a, std::size_t b) { return order[a] < order[b]; });
        for (std::size_t place = 0; place < byTarget.size(); ++place) rank[byTarget[place]] = place;
      }
      std::vector<Row> moved(order.size());
      for (std::size_t i = 0; i < order.size(); ++i) moved[rank[i]] = std::move(rows_[begin + i]);
      std::move(moved.begin(), moved.end(), rows_.begin() + static_cast<std::ptrdiff_t>(begin));
      const QModelIndexList persistent = persistentIndexList();
      QModelIndexList updated;
      updated.reserve(persistent.size());
      for (const QModelIndex& index : persistent) {
        const auto row = static_cast<std::size_t>(index.row());
        updated << (row >= begin && row < keptEnd
                        ? createIndex(static_cast<int>(begin + rank[row - begin]), 0)
                        : index);
      }
      changePersistentIndexList(persistent, updated);
      emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    }
  }

  // Pools new to the list, in runs.
  for (std::size_t i = begin; i < newEnd;) {
    const std::size_t middleEnd = rows_.size() - tail;
    if (i < middleEnd && rows_[i].id == pools[i].id) {
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    while (j < newEnd && !(i < middleEnd && rows_[i].id == pools[j].id)) ++j;
    insert(pools, i, j - i);
    i = j;
  }
}

// `count` must be at least 1, as the last inserted row is `at + count - 1`. New rows start
// unmeasured, with the `Row` defaults.
void PoolListModel::insert(std::span<const Pool> pools, std::size_t at, std::size_t count) {
  beginInsertRows({}, static_cast<int>(at), static_cast<int>(at + count - 1));
  std::vector<Row> added;
  added.reserve(count);
  for (std::size_t i = at; i < at + count; ++i) {
    added.push_back(Row{.id = pools[i].id, .name = pools[i].name});
  }
  rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(at),
               std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()));
  endInsertRows();
}

void PoolListModel::remove(std::size_t at, std::size_t count) {
  beginRemoveRows({}, static_cast<int>(at), static_cast<int>(at + count - 1));
  const auto first = rows_.begin() + static_cast<std::ptrdiff_t>(at);
  rows_.erase(first, first + static_cast<std::ptrdiff_t>(count));
  endRemoveRows();
}

// Moves the row `from` to stand before the row numbered `to` before the move.
void PoolListModel::move(std::size_t from, std::size_t to) {
  // A destination of `from` or `from + 1` would leave the row where it is, so no move is
  // signalled.
  if (to == from || to == from + 1) return;
  beginMoveRows({}, static_cast<int>(from), static_cast<int>(from), {}, static_cast<int>(to));
  const auto base = rows_.begin();
  const auto source = base + static_cast<std::ptrdiff_t>(from);
  // Moving up rotates [to, from] so the row lands at `to`. Moving down rotates [from, to) so it
  // lands at `to - 1`. From 1 to 4, [a,b,c,d,e] becomes [a,c,d,b,e].
  if (to < from) {
    std::rotate(base + static_cast<std::ptrdiff_t>(to), source, source + 1);
  } else {
    std::rotate(source, source + 1, base + static_cast<std::ptrdiff_t>(to));
  }
  endMoveRows();
}

// Each run of changed names emits one `dataChanged`, including `SizeHintRole` so views ask for new
// row heights. All measurement caches on a renamed row are reset, so `lines` measures the new name
// from scratch.
void PoolListModel::rename(std::span<const Pool> pools) {
  const std::size_t count = rows_.size();
  for (std::size_t i = 0; i < count;) {
    if (rows_[i].name == pools[i].name) {
      ++i;
      continue;
    }
    const std::size_t first = i;
    for (; i < count && rows_[i].name != pools[i].name; ++i) {
      rows_[i].name = pools[i].name;
      rows_[i].measured = false;
      rows_[i].laidOut = false;
      rows_[i].estimate = -1;
      rows_[i].shaped = -1;
      rows_[i].laidFor = -1;
    }
    emit dataChanged(index(static_cast<int>(first)), index(static_cast<int>(i - 1)),
                     {Qt::DisplayRole, Qt::AccessibleTextRole, Qt::SizeHintRole});
  }
}

}  // namespace quorvel::board
