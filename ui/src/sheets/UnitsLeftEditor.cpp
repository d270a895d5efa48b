// SPDX-License-Identifier: GPL-3.0-or-later
#include "quorvel/ui/UnitsLeftEditor.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <optional>
#include <utility>

#include "quorvel/core/WholeNumber.h"
#include "sheets/Sheet.h"

namespace quorvel {

namespace {

// Default measures: 330 wide, 24 padding, 16 spacing, a title of 26 points.
const sheet::Measures kMeasures;

// Empty when readWholeNumber finds no whole number in the field's text.
std::optional<std::int64_t> leftOf(const QLineEdit& field) {
  return readWholeNumber(field.text().toStdString());
}

}  // namespace

// set_ receives the new count and returns a message, which is empty when there is nothing to show.
// The field starts at the current count, all selected.
UnitsLeftEditor::UnitsLeftEditor(const QString& poolName, std::int64_t remaining, Set set,
                                 QWidget* parent)
    : QDialog(parent), set_(std::move(set)) {
  const QString title = QStringLiteral("Set units left");
  sheet::setUp(*this, title);

  // The pool's name as written: plain text, never markup.
  auto* pool = sheet::noteLabel(poolName);
  pool->setObjectName(QStringLiteral("poolName"));
  pool->setTextFormat(Qt::PlainText);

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

  setButton_ = new QPushButton(QStringLiteral("Set"));
  setButton_->setObjectName(QStringLiteral("set"));
  connect(setButton_, &QPushButton::clicked, this, &UnitsLeftEditor::setUnitsLeft);

  // The rows are the field, the note and the hidden message; the pool name becomes the subtitle.
  // Only the field is in the tab chain before Cancel and Set.
  sheet::layOut(*this, title, kMeasures, {left_, note, message_}, {left_}, setButton_, pool);
  // The initial text was set before the connection, so no textChanged has run yet; this sets Set's
  // first state.
  updateSetButton();
}

void UnitsLeftEditor::updateSetButton() {
  const auto left = leftOf(*left_);
  // Zero is allowed. A negative number or unreadable text leaves Set disabled.
  setButton_->setEnabled(left && *left >= 0);
}

void UnitsLeftEditor::setUnitsLeft() {
  const auto left = leftOf(*left_);
  if (!left || *left < 0) return;
  const QString message = set_(*left);
  // On an empty message the sheet stays as it is; any other message appears in red and refits the
  // height.
  if (message.isEmpty()) return;
  sheet::showMessage(*this, *message_, message, kMeasures.width);
}

}  // namespace quorvel
