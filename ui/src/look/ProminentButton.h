// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QPushButton>
#include <QString>

namespace quorvel::look {

// The bordered prominent button: its label in white, after an optional symbol, on a rounded
// fill of its tint. A push button, so that a sheet's Return presses it when it is the default.
class ProminentButton : public QPushButton {
  Q_OBJECT

 public:
  ProminentButton(const QString& text, const QString& symbol, const QColor& tint,
                  QWidget* parent = nullptr);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QString symbol_;
  QColor tint_;
};

}  // namespace quorvel::look
