#include "quorvel/ui/Style.h"

namespace quorvel::style {

namespace {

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

QFont monospacedDigits(const QFont& base) {
  QFont result = base;
  result.setFamily(family(Design::monospaced));
  return result;
}

QColor secondary() {
  return QColor::fromRgbF(0.0f, 0.0f, 0.0f, 0.5f);
}

QColor red() {
  return QColor::fromRgbF(1.0f, 0.231f, 0.188f);
}

}  // namespace quorvel::style
