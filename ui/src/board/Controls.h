// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QLabel>
#include <QString>
#include <QWidget>

#include "quorvel/ui/Symbols.h"

// Small controls the pool manager is built from, drawn to its own measures rather than the
// desktop style's, so that they look the same on every desktop and theme.
namespace quorvel::board {

// A borderless button: an optional symbol before its text, in one font and colour.
class PlainButton : public QAbstractButton {
  Q_OBJECT

 public:
  PlainButton(const QString& text, const QString& symbol, QWidget* parent = nullptr);

  void setFont(const QFont& font);
  void setColour(const QColor& colour);
  void setFocusColour(const QColor& colour) { focusColour_ = colour; }
  // Space around the label: top and bottom, then leading and trailing.
  void setPadding(int vertical, int horizontal);
  void setTrailingSpace(int points);
  const QColor& colour() const { return colour_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QString symbol_;
  QColor colour_;
  QColor focusColour_;
  int vertical_ = 0;
  int horizontal_ = 2;
  int trailing_ = 0;
};

// A one-point line across its width.
class Divider : public QWidget {
 public:
  explicit Divider(const QColor& colour, QWidget* parent = nullptr);
  QSize sizeHint() const override { return {0, 1}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor colour_;
};

// One line of text shortened in the middle with an ellipsis when it does not fit.
class ElidedLabel : public QWidget {
  Q_OBJECT
  Q_PROPERTY(QString shownText READ shownText)

 public:
  explicit ElidedLabel(QWidget* parent = nullptr);
  void setText(const QString& text);
  const QString& text() const { return text_; }
  // The text as drawn at the present width.
  QString shownText() const;
  void setColour(const QColor& colour);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString text_;
  QColor colour_;
};

// A label in a font and colour; `tracking` is extra space between letters, in points.
QLabel* makeLabel(const QString& text, const QFont& font, const QColor& colour,
                  QWidget* parent = nullptr);
// The small capital headings: 10 points, semibold, monospaced, tracking 1.2.
QFont headingFont();
void setColour(QWidget* widget, const QColor& colour);
// The thin lines between rows and sections on the light background.
QColor separatorColour();
using ::quorvel::symbolSize;

}  // namespace quorvel::board
