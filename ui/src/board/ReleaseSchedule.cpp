// SPDX-License-Identifier: GPL-3.0-or-later
#include "board/ReleaseSchedule.h"

#include <QBoxLayout>

#include <algorithm>

#include "board/Controls.h"
#include "quorvel/core/DateText.h"
#include "quorvel/ui/Style.h"

namespace quorvel::board {

// Keeps the rows that stay the same only while the zone is unchanged. For example, old [a, b, c]
// and new [b, c] give now 2 < old 3, and new matches the last two, so only row 0 is removed. Old
// [a, b] and new [a, b, c, d] match on the first two, so rows 2 and 3 are inserted.
void ReleaseModel::setReleases(std::vector<Release> releases, const std::string& zoneID) {
  if (zoneID == zoneID_) {
    // An unchanged list sends no signals, which matters because display calls this at every
    // redraw.
    if (releases == releases_) return;
    const std::size_t old = releases_.size();
    const std::size_t now = releases.size();
    // Returns that passed: the new list is the end of the old one.
    if (now < old && std::equal(releases.begin(), releases.end(), releases_.end() - now)) {
      // The erase sits between the begin and end calls, so views learn of the removal while the
      // old row count still holds.
      beginRemoveRows({}, 0, static_cast<int>(old - now) - 1);
      releases_.erase(releases_.begin(), releases_.end() - now);
      endRemoveRows();
      return;
    }
    // New returns after the pending ones: the old list is the start of the new one.
    if (now > old && std::equal(releases_.begin(), releases_.end(), releases.begin())) {
      beginInsertRows({}, static_cast<int>(old), static_cast<int>(now) - 1);
      releases_ = std::move(releases);
      endInsertRows();
      return;
    }
  }
  // Any other difference is a reset: a change in the middle, a drop at the top together with
  // additions at the bottom, or a new zone. A new zone changes every date text.
  beginResetModel();
  releases_ = std::move(releases);
  zoneID_ = zoneID;
  endResetModel();
}

int ReleaseModel::rowCount(const QModelIndex& parent) const {
  // A flat table: only the invisible root has rows.
  return parent.isValid() ? 0 : static_cast<int>(releases_.size());
}

int ReleaseModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : 1;
}

QVariant ReleaseModel::data(const QModelIndex& index, int role) const {
  // Rejects invalid indexes and any index that has a parent, before the row is used to index
  // releases_.
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
    return {};
  }
  const Release& release = releases_[static_cast<std::size_t>(index.row())];
  // Lambdas, so datedRowData formats the date or figure only for a role that uses it. A symbol
  // request never formats a date.
  const auto date = [&] { return QString::fromStdString(dateText(release.at, zoneID_)); };
  // Units of 12 give "+12 units".
  const auto figure = [&] { return QStringLiteral("+%1 units").arg(release.units); };
  return datedRowData(role, date, figure, QStringLiteral("arrow.down.left"));
}

ReleaseSchedule::ReleaseSchedule(QWidget* parent) : Section(parent) {
  setObjectName(QStringLiteral("releaseSchedule"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  empty_ = makeLabel(QStringLiteral("No units are waiting to return."), style::font(13),
                     style::secondary());
  empty_->setContentsMargins(0, 24, 0, 24);
  column->addWidget(empty_);
  model_ = new ReleaseModel(this);
  list_ = new RowList(this);
  list_->setObjectName(QStringLiteral("releaseList"));
  list_->setAccessibleName(QStringLiteral("Release schedule"));
  list_->setModel(model_);
  column->addWidget(list_);
}

std::vector<QWidget*> ReleaseSchedule::focusTargets() const {
  return {list_};
}

// Drawn at every redraw: releases pass as the instant moves.
void ReleaseSchedule::display(const SectionInput& input) {
  const Balance& balance = input.balance;
  model_->setReleases(balance.releases, input.pool.zoneID);
  // Exactly one of the label and the list is visible.
  empty_->setVisible(balance.releases.empty());
  list_->setVisible(!balance.releases.empty());
}

}  // namespace quorvel::board
