// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractTableModel>
#include <QLabel>
#include <QWidget>

#include <string>
#include <vector>

#include "board/RowList.h"
#include "board/TabBar.h"
#include "quorvel/core/Pool.h"

namespace quorvel::board {

// The pending returns of a balance, one row each, in ascending order.
class ReleaseModel : public QAbstractTableModel {
 public:
  using QAbstractTableModel::QAbstractTableModel;

  // Shows `releases` with dates in `zoneID`. Rows that stay the same are kept: returns that
  // passed leave from the top, new ones join at the bottom, and nothing moves when nothing
  // changed.
  void setReleases(std::vector<Release> releases, const std::string& zoneID);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  std::vector<Release> releases_;
  std::string zoneID_;
};

// The list under the "Release schedule" tab.
class ReleaseSchedule : public Section {
  Q_OBJECT

 public:
  explicit ReleaseSchedule(QWidget* parent = nullptr);
  void display(const SectionInput& input) override;
  std::vector<QWidget*> focusTargets() const override;
  ReleaseModel* model() const { return model_; }

 private:
  QLabel* empty_;
  RowList* list_;
  ReleaseModel* model_;
};

}  // namespace quorvel::board
