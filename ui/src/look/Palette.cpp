// SPDX-License-Identifier: GPL-3.0-or-later
#include "quorvel/ui/Palette.h"

namespace quorvel::Palette {

namespace {

// Function-local statics: built on first read, exactly once even with concurrent readers.
QColor fromFractions(double red, double green, double blue, double opacity = 1.0) {
  // Takes each channel as a fraction from 0 to 1; opacity defaults to fully opaque.
  return QColor::fromRgbF(static_cast<float>(red), static_cast<float>(green),
                          static_cast<float>(blue), static_cast<float>(opacity));
}

}  // namespace

// Each colour is built on its first call and a reference to it is returned. The static lives until
// the program ends, so a caller may keep the reference.
const QColor& paper() {
  static const QColor colour = fromFractions(0.97, 0.965, 0.94);
  return colour;
}
const QColor& forest() {
  static const QColor colour = fromFractions(0.22, 0.255, 0.235);
  return colour;
}
const QColor& mint() {
  static const QColor colour = fromFractions(0.83, 0.9, 0.78);
  return colour;
}
const QColor& ink() {
  static const QColor colour = fromFractions(0.14, 0.17, 0.15);
  return colour;
}
const QColor& copper() {
  static const QColor colour = fromFractions(0.61, 0.29, 0.105);
  return colour;
}
const QColor& shade() {
  // Black at 0.16 opacity, so it darkens whatever lies under it rather than covering it.
  static const QColor colour = fromFractions(0.0, 0.0, 0.0, 0.16);
  return colour;
}

}  // namespace quorvel::Palette
