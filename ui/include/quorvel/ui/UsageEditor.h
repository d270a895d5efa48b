// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>

#include <cstdint>
#include <functional>

class QLineEdit;
class QPushButton;

namespace quorvel {

// The sheet in which the user logs units of the current pool used just now. "Record" (the
// default button) is enabled exactly while the field reads as a whole number from 1 to
// 10,000,000; it hands the number to `record` and leaves the sheet open, for the presenter
// to close with `accept()` once the entry is in. "Cancel" and Escape reject it.
// Window-modal: the presenter shows it with `open()`.
class UsageEditor : public QDialog {
  Q_OBJECT

 public:
  using Record = std::function<void(std::int64_t units)>;

  UsageEditor(Record record, QWidget* parent);

 private:
  void updateRecordButton();
  void recordUnits();

  Record record_;
  QLineEdit* units_ = nullptr;
  QPushButton* recordButton_ = nullptr;
};

}  // namespace quorvel
