// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPoint>
#include <QRect>

namespace quorvel {

// The bar (panel, dock) that holds the tray item at `point`: the topmost top-level window
// there that is thin next to the screen, in the toolkit's coordinates. Empty where the
// platform cannot say (anything but X11) or nothing is there.
QRect trayBarAround(QPoint point);

}  // namespace quorvel
