// SPDX-License-Identifier: GPL-3.0-or-later
#include "quorvel/ui/UsageEditor.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <optional>
#include <utility>

#include "quorvel/core/Pool.h"
#include "quorvel/core/WholeNumber.h"
#include "sheets/Sheet.h"

namespace quorvel {

namespace {

// Empty when readWholeNumber finds no whole number in the field's text.
std::optional<std::int64_t> unitsOf(const QLineEdit& field) {
  return readWholeNumber(field.text().toStdString());
}

}  // namespace

// record_ receives the number of units. The field starts at "1", and layOut uses the default
// measures.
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

  recordButton_ = new QPushButton(QStringLiteral("Record"));
  recordButton_->setObjectName(QStringLiteral("record"));
  connect(recordButton_, &QPushButton::clicked, this, &UsageEditor::recordUnits);

  sheet::layOut(*this, title, sheet::Measures{}, {units_, note}, {units_}, recordButton_);
  // The initial "1" was set before the connection, so this sets the first state of Record.
  updateRecordButton();
}

void UsageEditor::updateRecordButton() {
  const auto units = unitsOf(*units_);
  // Enabled only from 1 to kMaxUnits: "0", a negative number or unreadable text leaves Record
  // disabled.
  recordButton_->setEnabled(units && *units >= 1 && *units <= kMaxUnits);
}

void UsageEditor::recordUnits() {
  // The button is only enabled for an entry's range; the model refuses anything else anyway.
  if (const auto units = unitsOf(*units_)) record_(*units);
}

}  // namespace quorvel
