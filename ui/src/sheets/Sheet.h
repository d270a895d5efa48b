// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QString>

class QDialog;
class QLabel;
class QPushButton;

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

}  // namespace quorvel::sheet
