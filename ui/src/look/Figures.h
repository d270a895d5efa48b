// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFont>
#include <QLabel>
#include <QString>

class QPainter;

// Figures that change in place: every digit takes the width of the font's widest digit, every
// other character its own, all in the text's own family. (The fonts' tabular figures cannot
// be switched on from this toolkit, so the digits are laid out one by one.)
namespace quorvel::look {

// The width of `text` in `font` laid out so.
int figuresWidth(const QFont& font, const QString& text);

// Draws `text` so in the painter's font and pen, placed in `rect` by `alignment`.
void drawFigures(QPainter& painter, const QRect& rect, Qt::Alignment alignment,
                 const QString& text);

// A one-line label that draws its text so.
class FigureLabel : public QLabel {
  Q_OBJECT

 public:
  explicit FigureLabel(QWidget* parent = nullptr);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace quorvel::look
