// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>

class QWidget;

// Fonts and text styles. Points are logical pixels. The families come from Debian packages
// that scripts/setup installs, so the app looks the same on every machine.
namespace quorvel::style {

enum class Design { standard, serif, rounded, monospaced };
enum class TextStyle { headline, title3, body, callout, caption };

// The system font at a size in points, with a weight and a design.
QFont font(double points, QFont::Weight weight = QFont::Normal, Design design = Design::standard);
// A named text style.
QFont font(TextStyle style);

// The secondary (dimmed) foreground over a light background: black at 58 %, which keeps
// 5.2 : 1 against the paper and white.
QColor secondary();
// The red of error lines and destructive buttons, dark enough to read as text (5.3 : 1 on
// the paper).
QColor red();

// The one light scheme of everything the app draws: ink on paper, white fields, forest
// selections. Every role of every group is set, so nothing of the desktop's palette shows
// through, whatever its theme.
QPalette lightScheme();
// Gives a surface (a window of its own: the panel, the manager, a sheet, an alert, a popup)
// the light scheme, and the app's tooltips too. A window never inherits its parent's palette,
// so each one is given it.
void useLightScheme(QWidget& surface);

}  // namespace quorvel::style
