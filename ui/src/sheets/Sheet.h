// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QString>

#include <initializer_list>
#include <variant>

class QDialog;
class QLabel;
class QLayout;
class QPushButton;
class QVBoxLayout;
class QWidget;

// Pieces the editing sheets share.
namespace quorvel::sheet {

// A sheet of the window of its parent: modal to that window, without minimise or maximise,
// with its own light scheme and the body font.
void setUp(QDialog& sheet, const QString& title);

// The sheet's title in the serif design, medium weight.
QLabel* titleLabel(const QString& text, double points);

// A caption in the secondary foreground, wrapped to the sheet's width.
QLabel* noteLabel(const QString& text);

// The sheet's one-line message, in red, hidden until `showMessage`; announced as an alert.
QLabel* messageLabel();

// Shows `text` in `label` and fits the sheet's height to it at `width`.
void showMessage(QDialog& sheet, QLabel& label, const QString& text, int width);

// Fixes the sheet at `width` and the height its content takes there.
void fitHeight(QDialog& sheet, int width);

// The button that closes a sheet without effect. It never takes Return from the default
// button, even while it has the focus.
QPushButton* cancelButton(QDialog& sheet);

// One row of a sheet: a widget or a layout of several.
using Row = std::variant<QWidget*, QLayout*>;

// How a sheet is laid out: its fixed width, the margin around its content, the space between
// its rows, and the size of its title.
struct Measures {
  int width = 330;
  int padding = 24;
  int spacing = 16;
  double titlePoints = 26;
};

// Rows that belong together, closer to one another than the sheet's rows are.
QVBoxLayout* group(std::initializer_list<Row> rows);

// Lays `sheet` out as every sheet is: its title on top (object name "title", with `subtitle`
// close under it when given), then `rows`, then "Cancel" (object name "cancel") and `act` at
// the bottom right. `act` becomes the default button. Tab goes through `fields` in order,
// then to "Cancel" and `act`; the sheet opens in the first field that takes the focus, as
// the rows come first. Fixes the sheet's size with `fitHeight`. Returns "Cancel".
QPushButton* layOut(QDialog& sheet, const QString& title, const Measures& measures,
                    std::initializer_list<Row> rows, std::initializer_list<QWidget*> fields,
                    QPushButton* act, QWidget* subtitle = nullptr);

}  // namespace quorvel::sheet
