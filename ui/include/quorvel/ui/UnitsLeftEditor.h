// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>
#include <QString>

#include <cstdint>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace quorvel {

// The sheet in which the user puts a pool's units left right when the service it mirrors
// counts fewer: the pool's name under the title (plain text, object name "poolName"), one
// whole-number field, prefilled with the count Quorvel has. "Set" (the
// default button) is enabled while the field reads as a whole number from 0; it hands the
// number to `set` and leaves the sheet open, for the presenter to close with `accept()`.
// What `set` gives back, when not empty, is said in the sheet on one line ("Quorvel can only
// lower the balance; …"), and the sheet stays as typed. "Cancel" and Escape reject it.
// Window-modal: the presenter shows it with `open()`.
class UnitsLeftEditor : public QDialog {
  Q_OBJECT

 public:
  using Set = std::function<QString(std::int64_t left)>;

  UnitsLeftEditor(const QString& poolName, std::int64_t remaining, Set set, QWidget* parent);

 private:
  void updateSetButton();
  void setUnitsLeft();

  Set set_;
  QLineEdit* left_ = nullptr;
  QLabel* message_ = nullptr;
  QPushButton* setButton_ = nullptr;
};

}  // namespace quorvel
