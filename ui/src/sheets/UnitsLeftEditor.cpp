// SPDX-License-Identifier: GPL-3.0-or-later
#include "quorvel/ui/UnitsLeftEditor.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <optional>
#include <utility>

#include "quorvel/core/WholeNumber.h"
#include "sheets/Sheet.h"

namespace quorvel {

namespace {

constexpr int kWidth = 330;
constexpr int kPadding = 24;
constexpr int kStackSpacing = 16;

std::optional<std::int64_t> leftOf(const QLineEdit& field) {
  return readWholeNumber(field.text().toStdString());
}

}  // namespace

UnitsLeftEditor::UnitsLeftEditor(std::int64_t remaining, Set set, QWidget* parent)
    : QDialog(parent), set_(std::move(set)) {
  const QString title = QStringLiteral("Set units left");
  sheet::setUp(*this, title);

  left_ = new QLineEdit(QString::number(remaining));
  left_->setObjectName(QStringLiteral("left"));
  left_->setPlaceholderText(QStringLiteral("Units left now"));
  left_->setAccessibleName(QStringLiteral("Units left now"));
  connect(left_, &QLineEdit::textChanged, this, &UnitsLeftEditor::updateSetButton);
  // Typing replaces the count Quorvel has.
  left_->selectAll();

  auto* note = sheet::noteLabel(
      QStringLiteral("A lower count is logged as one use now, which you can remove like any "
                     "other."));
  note->setObjectName(QStringLiteral("note"));
  message_ = sheet::messageLabel();

  auto* cancel = sheet::cancelButton(*this);
  cancel->setObjectName(QStringLiteral("cancel"));
  setButton_ = new QPushButton(QStringLiteral("Set"));
  setButton_->setObjectName(QStringLiteral("set"));
  setButton_->setDefault(true);
  connect(setButton_, &QPushButton::clicked, this, &UnitsLeftEditor::setUnitsLeft);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(cancel, 0, Qt::AlignVCenter);
  buttons->addWidget(setButton_, 0, Qt::AlignVCenter);

  auto* stack = new QVBoxLayout(this);
  stack->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
  stack->setSpacing(kStackSpacing);
  auto* titleLabel = sheet::titleLabel(title, 26);
  titleLabel->setObjectName(QStringLiteral("title"));
  stack->addWidget(titleLabel, 0, Qt::AlignLeft);
  stack->addWidget(left_);
  stack->addWidget(note);
  stack->addWidget(message_);
  stack->addLayout(buttons);

  setTabOrder(left_, cancel);
  setTabOrder(cancel, setButton_);

  sheet::fitHeight(*this, kWidth);
  updateSetButton();
}

void UnitsLeftEditor::updateSetButton() {
  const auto left = leftOf(*left_);
  setButton_->setEnabled(left && *left >= 0);
}

void UnitsLeftEditor::setUnitsLeft() {
  const auto left = leftOf(*left_);
  if (!left || *left < 0) return;
  const QString message = set_(*left);
  if (message.isEmpty()) return;
  sheet::showMessage(*this, *message_, message, kWidth);
}

}  // namespace quorvel
