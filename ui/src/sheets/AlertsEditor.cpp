// SPDX-License-Identifier: GPL-3.0-or-later
#include "quorvel/ui/AlertsEditor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <string>
#include <utility>

#include "sheets/Sheet.h"

namespace quorvel {

namespace {

// The one width every layout, fitHeight and showMessage call in this sheet measures at, so the
// height fitted always matches the width laid out.
const sheet::Measures kMeasures{.width = 380};

}  // namespace

// original_ keeps the settings the sheet opened with; settings() falls back on its threshold when
// alerts are off and the field does not read.
AlertsEditor::AlertsEditor(const QString& poolName, const PoolSettings& settings, Save save,
                           QWidget* parent)
    : QDialog(parent), original_(settings), save_(std::move(save)) {
  const QString title = QStringLiteral("Alerts");
  sheet::setUp(*this, title);

  // The pool's name as written: plain text, never markup.
  auto* pool = sheet::noteLabel(poolName);
  pool->setObjectName(QStringLiteral("poolName"));
  pool->setTextFormat(Qt::PlainText);

  alerts_ = new QCheckBox(QStringLiteral("Alert me about this pool"));
  alerts_->setObjectName(QStringLiteral("alertsOn"));
  alerts_->setChecked(settings.alerts);
  auto* what = sheet::noteLabel(
      QStringLiteral("When it runs low, when it is empty, and when units come back."));

  auto* lowLabel = new QLabel(QStringLiteral("Running low at"));
  threshold_ = new QLineEdit(QString::number(settings.low.value));
  threshold_->setObjectName(QStringLiteral("threshold"));
  threshold_->setAccessibleName(QStringLiteral("Running low at"));
  threshold_->setFixedWidth(90);
  lowLabel->setBuddy(threshold_);
  kind_ = new QComboBox;
  kind_->setObjectName(QStringLiteral("thresholdKind"));
  kind_->setAccessibleName(QStringLiteral("Threshold in"));
  kind_->addItem(QStringLiteral("% of capacity"));
  kind_->addItem(QStringLiteral("units"));
  kind_->setCurrentIndex(settings.low.kind == LowThreshold::Kind::percentage ? 0 : 1);
  auto* lowRow = new QHBoxLayout;
  lowRow->setSpacing(8);
  lowRow->addWidget(lowLabel);
  lowRow->addWidget(threshold_);
  lowRow->addWidget(kind_);
  lowRow->addStretch(1);
  // Left empty here; follow(), called at the end of the constructor, fills it for the chosen kind.
  range_ = sheet::noteLabel(QString());
  range_->setObjectName(QStringLiteral("range"));
  problem_ = sheet::messageLabel();
  problem_->setObjectName(QStringLiteral("thresholdProblem"));

  message_ = sheet::messageLabel();

  saveButton_ = new QPushButton(QStringLiteral("Save"));
  saveButton_->setObjectName(QStringLiteral("save"));
  connect(saveButton_, &QPushButton::clicked, this, &AlertsEditor::saveSettings);

  sheet::layOut(*this, title, kMeasures,
                {sheet::group({alerts_, what}), sheet::group({lowRow, problem_, range_}), message_},
                {alerts_, threshold_, kind_}, saveButton_, pool);

  // Every change to the switch, the field or the kind re-runs follow(), which keeps the enabled
  // state, the range note, Save and the problem label in step with each other.
  connect(alerts_, &QCheckBox::toggled, this, &AlertsEditor::follow);
  connect(threshold_, &QLineEdit::textChanged, this, &AlertsEditor::follow);
  connect(kind_, &QComboBox::currentIndexChanged, this, &AlertsEditor::follow);
  // Run once by hand so the sheet opens already matching the given settings, before its height is
  // fitted.
  follow();
  sheet::fitHeight(*this, kMeasures.width);
}

// The combo's index 0 is the percentage kind and any other index is units; the result is empty
// when the text does not read or reads as the other kind.
std::optional<LowThreshold> AlertsEditor::threshold() const {
  const LowThreshold::Kind kind =
      kind_->currentIndex() == 0 ? LowThreshold::Kind::percentage : LowThreshold::Kind::units;
  std::string text = threshold_->text().trimmed().toStdString();
  // "25%" typed as it is written reads the same as "25" with the share chosen.
  if (kind == LowThreshold::Kind::percentage && !text.ends_with('%')) text += '%';
  const auto read = readLowThreshold(text);
  // With units chosen, "25%" reads as a percentage and is refused here rather than taken as 25
  // units.
  if (!read || read->kind != kind) return std::nullopt;
  return read;
}

std::optional<PoolSettings> AlertsEditor::settings() const {
  const bool on = alerts_->isChecked();
  const auto low = threshold();
  // Alerts on need a threshold that reads; with alerts off a result is always returned.
  if (on && !low) return std::nullopt;
  // Off with a threshold that does not read: the pool keeps the one it had.
  return PoolSettings{.alerts = on, .low = low.value_or(original_.low)};
}

void AlertsEditor::follow() {
  const bool on = alerts_->isChecked();
  threshold_->setEnabled(on);
  kind_->setEnabled(on);
  range_->setText(kind_->currentIndex() == 0
                      ? QStringLiteral("From 0 to 100 % of the capacity; at 0, only an "
                                       "empty pool is announced.")
                      : QStringLiteral("From 0 to 10,000,000 units; at 0, only an empty pool "
                                       "is announced."));
  // Save is on exactly when settings() gives a result: alerts off, or a threshold that reads.
  saveButton_->setEnabled(settings().has_value());

  // Why Save is off, under the field; nothing for an empty field, which says so itself.
  QString problem;
  if (on && !threshold() && !threshold_->text().trimmed().isEmpty()) {
    problem = kind_->currentIndex() == 0
                  ? QStringLiteral("Enter a whole number from 0 to 100.")
                  : QStringLiteral("Enter a whole number from 0 to 10,000,000.");
  }
  // Hiding the label refits the height. Showing goes through showMessage only when the label is
  // hidden or its text changes, so typing that keeps the same problem does not lay the sheet out
  // again.
  if (problem.isEmpty() && !problem_->isHidden()) {
    problem_->hide();
    sheet::fitHeight(*this, kMeasures.width);
  } else if (!problem.isEmpty() && (problem_->isHidden() || problem_->text() != problem)) {
    sheet::showMessage(*this, *problem_, problem, kMeasures.width);
  }
}

// settings() is checked again, so an unreadable threshold never reaches save_. save_ returns empty
// text on success; any other text is shown under the form, in message_.
void AlertsEditor::saveSettings() {
  const auto chosen = settings();
  if (!chosen) return;
  const QString message = save_(*chosen);
  if (message.isEmpty()) return;
  sheet::showMessage(*this, *message_, message, kMeasures.width);
}

}  // namespace quorvel
