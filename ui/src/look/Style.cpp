// SPDX-License-Identifier: GPL-3.0-or-later
#include "quorvel/ui/Style.h"

#include <QToolTip>
#include <QWidget>

#include "quorvel/ui/Palette.h"

namespace quorvel::style {

namespace {

// Maps each design to a family name. Standard, and any value not listed, falls through to Inter; a
// family that is not installed is substituted by the font system.
QString family(Design design) {
  switch (design) {
    case Design::serif:
      return QStringLiteral("Noto Serif");
    case Design::rounded:
      return QStringLiteral("Comfortaa");
    case Design::monospaced:
      return QStringLiteral("JetBrains Mono");
    case Design::standard:
      break;
  }
  return QStringLiteral("Inter");
}

}  // namespace

QFont font(double points, QFont::Weight weight, Design design) {
  QFont result(family(design));
  // Logical pixels, so a point in a layout and a point of type are the same unit.
  result.setPixelSize(static_cast<int>(points + 0.5));
  result.setWeight(weight);
  return result;
}

// Named styles resolve to fixed sizes and weights in the standard design. Body, and any value not
// listed, is 13 at normal weight.
QFont font(TextStyle style) {
  switch (style) {
    case TextStyle::headline:
      return font(13, QFont::DemiBold);
    case TextStyle::title3:
      return font(15, QFont::Normal);
    case TextStyle::callout:
      return font(12, QFont::Normal);
    case TextStyle::caption:
      return font(10, QFont::Normal);
    case TextStyle::body:
      break;
  }
  return font(13, QFont::Normal);
}

QColor secondary() {
  // Black at 58% opacity, so secondary text takes its shade from the background beneath it.
  return QColor::fromRgbF(0.0f, 0.0f, 0.0f, 0.58f);
}

QColor red() {
  return QColor::fromRgbF(0.78f, 0.13f, 0.1f);
}

QPalette lightScheme() {
  // Built once on the first call; later calls return a copy of the same palette.
  static const QPalette scheme = [] {
    QPalette palette;
    const QColor disabledText = QColor::fromRgbF(0.0f, 0.0f, 0.0f, 0.3f);
    // The same colours go to all three groups, except that the Disabled group's text roles use a
    // faint black instead of ink.
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
      const bool disabled = group == QPalette::Disabled;
      const QColor text = disabled ? disabledText : Palette::ink();
      palette.setColor(group, QPalette::Window, Palette::paper());
      palette.setColor(group, QPalette::WindowText, text);
      palette.setColor(group, QPalette::Base, Qt::white);
      palette.setColor(group, QPalette::AlternateBase, QColor(244, 244, 240));
      palette.setColor(group, QPalette::Text, text);
      palette.setColor(group, QPalette::PlaceholderText, secondary());
      palette.setColor(group, QPalette::Button, QColor(236, 236, 232));
      palette.setColor(group, QPalette::ButtonText, text);
      palette.setColor(group, QPalette::BrightText, Qt::white);
      palette.setColor(group, QPalette::Light, Qt::white);
      palette.setColor(group, QPalette::Midlight, QColor(226, 226, 222));
      palette.setColor(group, QPalette::Mid, QColor(190, 190, 186));
      palette.setColor(group, QPalette::Dark, QColor(150, 150, 146));
      palette.setColor(group, QPalette::Shadow, QColor(0, 0, 0, 90));
      palette.setColor(group, QPalette::Highlight, Palette::forest());
      palette.setColor(group, QPalette::HighlightedText, Qt::white);
      palette.setColor(group, QPalette::Link, Palette::forest());
      palette.setColor(group, QPalette::LinkVisited, Palette::forest());
      palette.setColor(group, QPalette::ToolTipBase, Qt::white);
      palette.setColor(group, QPalette::ToolTipText, Palette::ink());
      palette.setColor(group, QPalette::NoRole, Qt::transparent);
    }
    return palette;
  }();
  return scheme;
}

// Also sets the tooltip palette, which is application-wide, so calling this for any one surface
// changes tooltips everywhere.
void useLightScheme(QWidget& surface) {
  surface.setPalette(lightScheme());
  QToolTip::setPalette(lightScheme());
}

}  // namespace quorvel::style
