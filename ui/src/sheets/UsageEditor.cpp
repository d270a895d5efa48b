// SPDX-License-Identifier: GPL-3.0-or-later
#include "quorvel/ui/UsageEditor.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <optional>
#include <utility>

#include "quorvel/core/Pool.h"
#include "quorvel/core/WholeNumber.h"
#include "sheets/Sheet.h"

namespace quorvel {

namespace {

constexpr int kWidth = 330;
constexpr int kPadding = 24;
constexpr int kStackSpacing = 16;

std::optional<std::int64_t> unitsOf(const QLineEdit& field) {
  return readWholeNumber(field.text().toStdString());
}

}  // namespace

UsageEditor::UsageEditor(Record record, QWidget* parent)
    : QDialog(parent), record_(std::move(record)) {
  const QString title = QStringLiteral("Log usage");
  sheet::setUp(*this, title);

  units_ = new QLineEdit(QStringLiteral("1"));
  units_->setObjectName(QStringLiteral("units"));
  units_->setPlaceholderText(QStringLiteral("Units used now"));
  units_->setAccessibleName(QStringLiteral("Units used now"));
  connect(units_, &QLineEdit::textChanged, this, &UsageEditor::updateRecordButton);
  // Typing replaces the "1": 5 gives 5, not 15.
  units_->selectAll();

  auto* note = sheet::noteLabel(QStringLiteral("Each entry keeps its own timestamp."));
  note->setObjectName(QStringLiteral("note"));

  auto* cancel = sheet::cancelButton(*this);
  cancel->setObjectName(QStringLiteral("cancel"));
  recordButton_ = new QPushButton(QStringLiteral("Record"));
  recordButton_->setObjectName(QStringLiteral("record"));
  // While it is disabled, Return does nothing: the dialog never passes it to another button.
  recordButton_->setDefault(true);
  connect(recordButton_, &QPushButton::clicked, this, &UsageEditor::recordUnits);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(cancel, 0, Qt::AlignVCenter);
  buttons->addWidget(recordButton_, 0, Qt::AlignVCenter);

  auto* stack = new QVBoxLayout(this);
  stack->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
  stack->setSpacing(kStackSpacing);
  auto* titleLabel = sheet::titleLabel(title, 26);
  titleLabel->setObjectName(QStringLiteral("title"));
  stack->addWidget(titleLabel, 0, Qt::AlignLeft);
  stack->addWidget(units_);
  stack->addWidget(note);
  stack->addLayout(buttons);

  setTabOrder(units_, cancel);
  setTabOrder(cancel, recordButton_);

  setFixedWidth(kWidth);
  layout()->activate();
  setFixedHeight(hasHeightForWidth() ? heightForWidth(kWidth) : sizeHint().height());
  updateRecordButton();
}

void UsageEditor::updateRecordButton() {
  const auto units = unitsOf(*units_);
  recordButton_->setEnabled(units && *units >= 1 && *units <= kMaxUnits);
}

void UsageEditor::recordUnits() {
  // The button is only enabled for an entry's range; the model refuses anything else anyway.
  if (const auto units = unitsOf(*units_)) record_(*units);
}

}  // namespace quorvel
