// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>
#include <QString>

#include <functional>
#include <optional>

#include "quorvel/core/Settings.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace quorvel {

// The sheet of one pool's alerts: on or off, and where the pool starts to count as low, as a
// share of its capacity or a number of units. "Save" (the default button) hands the settings
// to `save` and leaves the sheet open, for the presenter to close with `accept()`; what
// `save` gives back, when not empty, is said in the sheet on one line. "Save" is enabled
// while the threshold reads within its range (0 to 100 %, or 0 to 10,000,000 units), or
// while alerts are off, which keeps the threshold the pool had; while alerts are on and a
// typed threshold does not read, a line under the field (object name "thresholdProblem") says
// what it takes. "Cancel" and Escape reject it. Window-modal: the presenter shows it with `open()`.
class AlertsEditor : public QDialog {
  Q_OBJECT

 public:
  using Save = std::function<QString(const PoolSettings&)>;

  AlertsEditor(const QString& poolName, const PoolSettings& settings, Save save, QWidget* parent);

  // The settings as the form stands, when they can be saved.
  std::optional<PoolSettings> settings() const;

 private:
  std::optional<LowThreshold> threshold() const;
  void follow();
  void saveSettings();

  PoolSettings original_;
  Save save_;
  QCheckBox* alerts_ = nullptr;
  QLineEdit* threshold_ = nullptr;
  QComboBox* kind_ = nullptr;
  QLabel* range_ = nullptr;
  QLabel* problem_ = nullptr;
  QLabel* message_ = nullptr;
  QPushButton* saveButton_ = nullptr;
};

}  // namespace quorvel
