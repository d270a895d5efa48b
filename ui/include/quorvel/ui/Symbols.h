// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPixmap>
#include <QSize>
#include <QString>

namespace quorvel {

// The app's own line symbols, by the names the views use: "timer", "plus", "calendar",
// "clock.arrow.2.circlepath", "arrow.down.left", "arrow.up.right", "xmark.circle",
// "info.circle", "slider.horizontal.3", "bell", "square.and.arrow.up". Drawn from SVG, tinted,
// sharp at any pixel ratio.
QPixmap symbolPixmap(const QString& name, const QColor& tint, QSize logicalSize,
                     qreal devicePixelRatio);
QIcon symbolIcon(const QString& name, const QColor& tint);
// The side of a symbol drawn beside text in `font`: its capitals' height and a little more.
int symbolSize(const QFont& font);

}  // namespace quorvel
