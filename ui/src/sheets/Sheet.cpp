#include "sheets/Sheet.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

#include "quorvel/ui/Palette.h"
#include "quorvel/ui/Style.h"

namespace quorvel::sheet {

void setUp(QDialog& sheet, const QString& title) {
  sheet.setWindowModality(Qt::WindowModal);
  sheet.setWindowTitle(title);
  // A sheet is a window of its own and inherits no palette from the board, so it takes the
  // style's light scheme itself, whatever the desktop's theme.
  QPalette palette = QApplication::style()->standardPalette();
  for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
    palette.setColor(QPalette::Active, role, Palette::ink());
    palette.setColor(QPalette::Inactive, role, Palette::ink());
  }
  sheet.setPalette(palette);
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

QPushButton* prominentButton(const QString& text, const QColor& tint) {
  auto* button = new QPushButton(text);
  const QColor pressed = tint.darker(130);
  const QColor hover = tint.lighter(125);
  const QColor focus = Palette::mint();
  button->setStyleSheet(
      QStringLiteral("QPushButton { background-color: %1; color: white;"
                     " border: 2px solid %1; border-radius: 6px;"
                     " padding: 4px 14px; }"
                     "QPushButton:hover { background-color: %2; border-color: %2; }"
                     "QPushButton:pressed { background-color: %3; }"
                     "QPushButton:focus { border-color: %4; }")
          .arg(tint.name(), hover.name(), pressed.name(), focus.name()));
  return button;
}

QPushButton* cancelButton(QDialog& sheet) {
  auto* button = new QPushButton(QStringLiteral("Cancel"));
  button->setAutoDefault(false);
  QObject::connect(button, &QPushButton::clicked, &sheet, &QDialog::reject);
  return button;
}

}  // namespace quorvel::sheet
