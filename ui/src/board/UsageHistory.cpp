// SPDX-License-Identifier: GPL-3.0-or-later
#include "board/UsageHistory.h"

#include <QBoxLayout>

#include <algorithm>

#include "board/Controls.h"
#include "quorvel/core/DateText.h"
#include "quorvel/ui/Style.h"
#include "quorvel/ui/Symbols.h"

namespace quorvel::board {

namespace {

// The accessible name and tooltip of each remove button in column 1.
const QString kRemoveName = QStringLiteral("Remove usage entry");

}  // namespace

// A change of `removable` always takes a full reset, because `columnCount` reads `removable_` and
// views must not see the column count change outside a reset.
void UsageModel::setPool(const Pool& pool, bool removable) {
  if (removable != removable_) {
    beginResetModel();
    removable_ = removable;
    rebuild(pool);
    endResetModel();
    return;
  }
  // The one-row paths are tried only for the same pool in the same zone; another zone changes
  // every formatted date, so it falls through to a rebuild.
  if (pool.id == poolID_ && pool.zoneID == zoneID_) {
    if (pool.uses == uses_) return;
    // Neither matched, for example two entries added at once or an entry edited in place: full
    // reset.
    if (appendOne(pool.uses) || removeOne(pool.uses)) return;
  }
  beginResetModel();
  rebuild(pool);
  endResetModel();
}

// One entry recorded after the others: it goes on top.
bool UsageModel::appendOne(const std::vector<Use>& uses) {
  // Applies only when exactly one entry was added and every earlier entry is unchanged and in
  // place, e.g. old [a, b], new [a, b, c].
  if (uses.size() != uses_.size() + 1 || !std::equal(uses_.begin(), uses_.end(), uses.begin())) {
    return false;
  }
  const Use& added = uses.back();
  // `rows_.front()` is the newest entry shown; an added entry older than it would not belong on
  // row 0, so the caller rebuilds instead.
  if (!rows_.empty() && added.at < uses_[rows_.front()].at) return false;
  beginInsertRows({}, 0, 0);
  uses_.push_back(added);
  // The added entry is stored last, so its position is the new size minus one.
  rows_.insert(rows_.begin(), static_cast<std::uint32_t>(uses_.size() - 1));
  endInsertRows();
  return true;
}

// One entry gone, the others in their order.
bool UsageModel::removeOne(const std::vector<Use>& uses) {
  if (uses.size() + 1 != uses_.size()) return false;
  // The first position where the two lists differ is the removed entry's stored position: old [a,
  // b, c], new [a, c] gives 1; if the last entry went, the mismatch is at the end of `uses`,
  // giving 2.
  const auto split = std::mismatch(uses.begin(), uses.end(), uses_.begin()).second;
  const auto gone = static_cast<std::uint32_t>(split - uses_.begin());
  // Everything after the gap must match the old entries shifted by one, else more than one entry
  // changed.
  if (!std::equal(uses.begin() + gone, uses.end(), uses_.begin() + gone + 1)) return false;
  // `rows_` holds every stored position once, so the search always finds the row showing `gone`.
  const auto row = static_cast<int>(std::find(rows_.begin(), rows_.end(), gone) - rows_.begin());
  beginRemoveRows({}, row, row);
  uses_.erase(uses_.begin() + gone);
  rows_.erase(rows_.begin() + row);
  // Stored positions after the erased entry move down one, keeping `rows_` in step with `uses_`.
  for (auto& position : rows_) position -= position > gone ? 1 : 0;
  endRemoveRows();
  return true;
}

void UsageModel::rebuild(const Pool& pool) {
  poolID_ = pool.id;
  zoneID_ = pool.zoneID;
  // Into the memory already held: fresh pages cost far more than the copy itself.
  uses_.assign(pool.uses.begin(), pool.uses.end());
  const auto count = static_cast<std::uint32_t>(uses_.size());
  rows_.clear();
  rows_.reserve(count);
  const auto earlier = [&](const Use& a, const Use& b) { return a.at < b.at; };
  // Entries sorted oldest first need no sort: reading them backwards yields newest first in linear
  // time.
  if (std::is_sorted(uses_.begin(), uses_.end(), earlier)) {
    // Recorded in order, as usual: walk back through groups of equal instants, each kept in
    // its stored order.
    std::uint32_t end = count;
    // Example with instants [1, 2, 2, 3]: the groups are {3}, then {1, 2} for the two equal
    // instants, then {0}, so `rows_` becomes [3, 1, 2, 0].
    while (end > 0) {
      std::uint32_t start = end - 1;
      while (start > 0 && uses_[start - 1].at == uses_[end - 1].at) --start;
      for (std::uint32_t i = start; i < end; ++i) rows_.push_back(i);
      end = start;
    }
    return;
  }
  // Unsorted entries: a stable sort, newest first, still keeps equal instants in stored order.
  for (std::uint32_t i = 0; i < count; ++i) rows_.push_back(i);
  std::stable_sort(rows_.begin(), rows_.end(),
                   [&](std::uint32_t a, std::uint32_t b) { return uses_[b].at < uses_[a].at; });
}

// `row` must lie in [0, rowCount()); nothing here checks it.
const Use& UsageModel::use(int row) const {
  return uses_[rows_[static_cast<std::size_t>(row)]];
}

int UsageModel::rowCount(const QModelIndex& parent) const {
  // A flat table: only the invisible root has rows.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int UsageModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : (removable_ ? 2 : 1);
}

QVariant UsageModel::data(const QModelIndex& index, int role) const {
  // Rejects invalid indexes and indexes with a parent, so `use()` only ever sees a row the model
  // has.
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
    return {};
  }
  const Use& entry = use(index.row());
  if (index.column() == 1) {
    switch (role) {
      case symbolRole:
        return QStringLiteral("xmark.circle");
      case buttonRole:
        return true;
      case Qt::AccessibleTextRole:
      case Qt::ToolTipRole:
        return kRemoveName;
      default:
        return {};
    }
  }
  // Dates are written in the pool's zone, which is why a zone change forces a rebuild in
  // `setPool`.
  const auto date = [&] { return QString::fromStdString(dateText(entry.at, zoneID_)); };
  // U+2212 MINUS SIGN, not the hyphen.
  const auto figure = [&] { return QStringLiteral("\u2212%1").arg(entry.units); };
  return datedRowData(role, date, figure, QStringLiteral("arrow.up.right"));
}

UsageHistory::UsageHistory(QWidget* parent) : Section(parent) {
  setObjectName(QStringLiteral("usageHistory"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  empty_ = makeLabel(QStringLiteral("No usage recorded yet."), style::font(13), style::secondary());
  empty_->setContentsMargins(0, 24, 0, 24);
  column->addWidget(empty_);
  model_ = new UsageModel(this);
  list_ = new RowList(this);
  list_->setObjectName(QStringLiteral("usageList"));
  list_->setAccessibleName(QStringLiteral("Usage history"));
  list_->setModel(model_);
  column->addWidget(list_);
  // The model is not changed here; the entry disappears only when a later `display` brings the
  // pool without it, normally through `removeOne`.
  connect(list_, &RowList::buttonPressed, this,
          [this](const QModelIndex& index) { emit removeRequested(model_->use(index.row()).id); });
}

std::vector<QWidget*> UsageHistory::focusTargets() const {
  return {list_};
}

// The entries do not depend on the instant: a tick leaves them alone.
void UsageHistory::display(const SectionInput& input) {
  // Ticks arrive with `poolChanged` false and leave the list and its selection untouched.
  if (!input.poolChanged) return;
  const Pool& pool = input.pool;
  // Entries can be removed only when `hasPools` is set; otherwise the model has one column.
  model_->setPool(pool, input.hasPools);
  // Exactly one of the placeholder text and the list is visible.
  empty_->setVisible(pool.uses.empty());
  list_->setVisible(!pool.uses.empty());
}

SampleExplanation::SampleExplanation(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("sampleExplanation"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 18, 0, 0);
  row->setSpacing(6);
  const QFont font = style::font(style::TextStyle::caption);
  const int size = symbolSize(font);
  auto* symbol = new QLabel(this);
  symbol->setPixmap(symbolPixmap(QStringLiteral("info.circle"), style::secondary(),
                                 QSize(size, size), devicePixelRatioF()));
  row->addWidget(symbol);
  row->addWidget(
      makeLabel(QStringLiteral("This sample shows how three entries return at different times."),
                font, style::secondary()));
  row->addStretch(1);
}

}  // namespace quorvel::board
