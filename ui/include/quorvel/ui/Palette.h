// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>

// The app's named colours, built once from their exact sRGB fractions and shared.
namespace quorvel::Palette {

const QColor& paper();   // the pool manager's content background
const QColor& forest();  // the sidebar, prominent buttons, filled gauge segments
const QColor& mint();    // light accents on the sidebar
const QColor& ink();     // the pool manager's default text
const QColor& copper();  // the panel's timer symbol, usage-history direction symbols
const QColor& shade();   // black at 16 %: unfilled gauge segments

}  // namespace quorvel::Palette
