// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>
#include <QTimeZone>

#include <functional>
#include <optional>
#include <string>

#include "quorvel/core/Instant.h"
#include "quorvel/core/Pool.h"
#include "quorvel/core/ResetRule.h"

class QComboBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QPushButton;

namespace quorvel {

// The sheet in which a pool is added (no `existing`) or its settings are edited. "Save pool"
// builds the pool from the form and hands it to `commit`; the presenter closes the sheet with
// `accept()` when `commit` returns true. On false the sheet stays open with everything as
// typed and says "This change could not be saved.". "Cancel" and Escape reject it.
// Window-modal: the presenter shows it with `open()`.
class PoolEditor : public QDialog {
  Q_OBJECT

 public:
  using Commit = std::function<bool(const Pool&)>;

  // `now` is the default activation of a new pool.
  PoolEditor(std::optional<Pool> existing, Commit commit, Instant now, QWidget* parent);
  ~PoolEditor() override;

 private:
  void chooseRule(int index);
  void chooseZone(int index);
  void settleZoneText();
  void showActivation();
  void readActivation();
  void showRuleDetails();
  void save();

  QTimeZone pickerZone() const;

  std::optional<Pool> existing_;
  Commit commit_;
  ResetRule rule_;
  std::string zoneID_;
  Instant activated_;

  QLineEdit* name_ = nullptr;
  QLineEdit* capacity_ = nullptr;
  QComboBox* ruleChoice_ = nullptr;
  QComboBox* zoneChoice_ = nullptr;
  QLabel* activationLabel_ = nullptr;
  QDateTimeEdit* activation_ = nullptr;
  QLabel* note_ = nullptr;
  QLabel* error_ = nullptr;
  QPushButton* save_ = nullptr;
};

}  // namespace quorvel
