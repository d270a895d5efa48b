// SPDX-License-Identifier: GPL-3.0-or-later
#include "sheets/Sheet.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QBoxLayout>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>

#include <type_traits>
#include <utility>

#include "look/Accessibility.h"
#include "quorvel/ui/Palette.h"
#include "quorvel/ui/Style.h"

namespace quorvel::sheet {

namespace {

// Between the rows of a group: a title and its subtitle, a choice and its explanation.
constexpr int kGroupSpacing = 4;

void add(QBoxLayout& layout, const Row& row) {
  std::visit(
      [&](auto* item) {
        if constexpr (std::is_same_v<decltype(item), QWidget*>) {
          layout.addWidget(item);
        } else {
          layout.addLayout(item);
        }
      },
      row);
}

}  // namespace

void setUp(QDialog& sheet, const QString& title) {
  look::installAccessibility();
  // A dialog of its window, modal to it alone: the window manager keeps it over the window
  // and offers no minimise or maximise, which would hide the app behind it.
  sheet.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                       Qt::WindowCloseButtonHint);
  sheet.setWindowModality(Qt::WindowModal);
  sheet.setWindowTitle(title);
  // A sheet is a window of its own and inherits no palette from the board.
  style::useLightScheme(sheet);
  sheet.setFont(style::font(style::TextStyle::body));
}

QLabel* titleLabel(const QString& text, double points) {
  auto* label = new QLabel(text);
  label->setFont(style::font(points, QFont::Medium, style::Design::serif));
  label->setAccessibleName(text);
  return label;
}

QLabel* noteLabel(const QString& text) {
  auto* label = new QLabel(text);
  label->setFont(style::font(style::TextStyle::caption));
  label->setWordWrap(true);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, style::secondary());
  label->setPalette(palette);
  return label;
}

QLabel* messageLabel() {
  auto* label = new QLabel;
  label->setObjectName(QStringLiteral("message"));
  label->setFont(style::font(style::TextStyle::callout));
  label->setWordWrap(true);
  label->setTextFormat(Qt::PlainText);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, style::red());
  label->setPalette(palette);
  look::announceAsAlert(label);
  label->hide();
  return label;
}

void showMessage(QDialog& sheet, QLabel& label, const QString& text, int width) {
  // Shown afresh each time, so that a screen reader announces the message again.
  label.hide();
  label.setText(text);
  label.show();
  fitHeight(sheet, width);
  QAccessibleEvent alert(&label, QAccessible::Alert);
  QAccessible::updateAccessibility(&alert);
}

void fitHeight(QDialog& sheet, int width) {
  sheet.setFixedWidth(width);
  sheet.layout()->activate();
  sheet.setFixedHeight(sheet.hasHeightForWidth() ? sheet.heightForWidth(width)
                                                 : sheet.sizeHint().height());
}

QPushButton* cancelButton(QDialog& sheet) {
  auto* button = new QPushButton(QStringLiteral("Cancel"));
  button->setAutoDefault(false);
  QObject::connect(button, &QPushButton::clicked, &sheet, &QDialog::reject);
  return button;
}

QVBoxLayout* group(std::initializer_list<Row> rows) {
  auto* layout = new QVBoxLayout;
  layout->setSpacing(kGroupSpacing);
  for (const Row& row : rows) add(*layout, row);
  return layout;
}

QPushButton* layOut(QDialog& sheet, const QString& title, const Measures& measures,
                    std::initializer_list<Row> rows, std::initializer_list<QWidget*> fields,
                    QPushButton* act, QWidget* subtitle) {
  auto* cancel = cancelButton(sheet);
  cancel->setObjectName(QStringLiteral("cancel"));
  // While it is disabled, Return does nothing: the dialog never passes it to another button.
  act->setDefault(true);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(cancel, 0, Qt::AlignVCenter);
  buttons->addWidget(act, 0, Qt::AlignVCenter);

  auto* stack = new QVBoxLayout(&sheet);
  stack->setContentsMargins(measures.padding, measures.padding, measures.padding, measures.padding);
  stack->setSpacing(measures.spacing);
  auto* heading = titleLabel(title, measures.titlePoints);
  heading->setObjectName(QStringLiteral("title"));
  if (subtitle != nullptr) {
    auto* both = new QVBoxLayout;
    both->setSpacing(kGroupSpacing);
    both->addWidget(heading, 0, Qt::AlignLeft);
    both->addWidget(subtitle);
    stack->addLayout(both);
  } else {
    stack->addWidget(heading, 0, Qt::AlignLeft);
  }
  for (const Row& row : rows) add(*stack, row);
  stack->addLayout(buttons);

  QWidget* previous = nullptr;
  for (QWidget* next : fields) {
    if (previous != nullptr) QWidget::setTabOrder(previous, next);
    previous = next;
  }
  if (previous != nullptr) QWidget::setTabOrder(previous, cancel);
  QWidget::setTabOrder(cancel, act);
  // A list of choices opens as a menu, which takes the desktop's menu colours for any role
  // its choice does not set itself: an inherited scheme would leave it dark on a dark desktop.
  for (auto* choice : sheet.findChildren<QComboBox*>()) {
    choice->view()->setPalette(style::lightScheme());
  }

  fitHeight(sheet, measures.width);
  return cancel;
}

}  // namespace quorvel::sheet
