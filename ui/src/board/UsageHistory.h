// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractTableModel>
#include <QLabel>
#include <QWidget>

#include <cstdint>
#include <string>
#include <vector>

#include "board/RowList.h"
#include "board/TabBar.h"
#include "quorvel/core/Pool.h"

namespace quorvel::board {

// A pool's usage entries, newest first; entries at the same instant keep their stored order.
// With `removable`, a second column holds each entry's remove button.
class UsageModel : public QAbstractTableModel {
 public:
  using QAbstractTableModel::QAbstractTableModel;

  // Shows the entries of `pool`. Nothing is rebuilt when they are the same as shown; one new
  // latest entry, or one removed entry, changes one row.
  void setPool(const Pool& pool, bool removable);
  // The entry on `row`.
  const Use& use(int row) const;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  bool appendOne(const std::vector<Use>& uses);
  bool removeOne(const std::vector<Use>& uses);
  void rebuild(const Pool& pool);

  Uuid poolID_;
  std::string zoneID_;
  bool removable_ = false;
  std::vector<Use> uses_;            // as stored in the pool
  std::vector<std::uint32_t> rows_;  // positions in `uses_`, newest first
};

// The list under the "Usage history" tab.
class UsageHistory : public Section {
  Q_OBJECT

 public:
  explicit UsageHistory(QWidget* parent = nullptr);
  void display(const SectionInput& input) override;
  std::vector<QWidget*> focusTargets() const override;
  UsageModel* model() const { return model_; }

 signals:
  // The user asked to remove the entry `useID`.
  void removeRequested(const Uuid& useID);

 private:
  QLabel* empty_;
  RowList* list_;
  UsageModel* model_;
};

// "This sample shows how three entries return at different times." with its symbol.
class SampleExplanation : public QWidget {
 public:
  explicit SampleExplanation(QWidget* parent = nullptr);
};

}  // namespace quorvel::board
