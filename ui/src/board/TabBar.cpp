// SPDX-License-Identifier: GPL-3.0-or-later
#include "board/TabBar.h"

#include <QBoxLayout>
#include <QKeyEvent>

#include "look/Accessibility.h"
#include "quorvel/ui/Palette.h"
#include "quorvel/ui/Style.h"

namespace quorvel::board {

// Keeps the dynamic "selected" property, the checked state, the weight and the colour in step with
// one flag; showCurrent calls this for every button whenever the current tab is redrawn.
void TabButton::setSelected(bool selected) {
  setProperty("selected", selected);
  setChecked(selected);
  setFont(style::font(13, selected ? QFont::DemiBold : QFont::Normal));
  setColour(selected ? Palette::ink() : style::secondary());
}

TabBar::TabBar(QBoxLayout* pages, QWidget* parent) : QWidget(parent), pages_(pages) {
  look::installAccessibility();
  setObjectName(QStringLiteral("tabBar"));
  setAccessibleName(QStringLiteral("Lists"));
  row_ = new QHBoxLayout(this);
  row_->setContentsMargins(0, 13, 0, 13);
  row_->setSpacing(8);
  // The stretch stays last in the row: addTab inserts each button at index `buttons_.size()`, just
  // before it, and addTrailing appends after it, so trailing widgets are pushed to the far right.
  row_->addStretch(1);
}

void TabBar::addTab(const QString& title, Section* section) {
  auto* button = new TabButton(title, QString(), this);
  button->setCheckable(true);
  button->setTrailingSpace(8);
  button->setPadding(2, 2);
  button->installEventFilter(this);
  // The index is fixed when the tab is added and captured by the click handler below; it stays
  // right only while tabs keep the order they were added in.
  const auto index = static_cast<int>(buttons_.size());
  row_->insertWidget(index, button);
  connect(button, &QAbstractButton::clicked, this, [this, index] { setCurrent(index); });
  buttons_.append(button);
  sections_.append(section);
  pages_->addWidget(section);
  // Run after every add so the new section is hidden unless it is the current one; since
  // `current_` starts at 0, the first tab added is the one shown.
  showCurrent();
}

void TabBar::addTrailing(QWidget* widget) {
  row_->addWidget(widget);
}

void TabBar::setCurrent(int index) {
  // An index out of range is ignored, and the current tab and the visible section stay as they
  // were.
  if (index < 0 || index >= buttons_.size()) return;
  const bool changed = index != current_;
  current_ = index;
  // A click on the current tab leaves it current (and checked).
  showCurrent();
  if (changed) emit currentChanged(index);
}

void TabBar::showCurrent() {
  for (qsizetype i = 0; i < buttons_.size(); ++i) {
    buttons_[i]->setSelected(i == current_);
    sections_[i]->setVisible(i == current_);
  }
}

// Left and Right move between the tabs and choose the one they reach.
bool TabBar::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return false;
  // indexOf only compares pointers, so a watched object that is not one of the buttons gives -1
  // and its keys pass on untouched.
  const auto index = buttons_.indexOf(static_cast<TabButton*>(watched));
  if (index < 0) return false;
  const int key = static_cast<QKeyEvent*>(event)->key();
  qsizetype target = -1;
  if (key == Qt::Key_Right && index + 1 < buttons_.size()) target = index + 1;
  if (key == Qt::Key_Left && index > 0) target = index - 1;
  if (target < 0) return false;
  // Focus moves before the click so the reached button keeps it; the click then runs setCurrent
  // just as a mouse click would. On the last of three tabs, Right leaves `target` at -1 and the
  // key is not consumed.
  buttons_[target]->setFocus(Qt::TabFocusReason);
  buttons_[target]->click();
  return true;
}

}  // namespace quorvel::board
