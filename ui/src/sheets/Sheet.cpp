// SPDX-License-Identifier: GPL-3.0-or-later
#include "sheets/Sheet.h"

#include <QAccessible>
#include <QDialog>
#include <QLabel>
#include <QLayout>
#include <QPushButton>

#include "look/Accessibility.h"
#include "quorvel/ui/Palette.h"
#include "quorvel/ui/Style.h"

namespace quorvel::sheet {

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

}  // namespace quorvel::sheet
