#pragma once

#include <QColor>
#include <QFont>

// Fonts and text styles. Points are logical pixels. The families come from Debian packages
// that scripts/setup installs, so the app looks the same on every machine.
namespace quorvel::style {

enum class Design { standard, serif, rounded, monospaced };
enum class TextStyle { headline, title3, body, callout, caption };

// The system font at a size in points, with a weight and a design.
QFont font(double points, QFont::Weight weight = QFont::Normal, Design design = Design::standard);
// A named text style.
QFont font(TextStyle style);
// The same font with digits of equal width, for figures that change in place.
QFont monospacedDigits(const QFont& font);

// The secondary (dimmed) foreground over a light background.
QColor secondary();
// The platform's standard red, for error lines.
QColor red();

}  // namespace quorvel::style
