// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>
#include <QWidget>

#include <vector>

#include "board/Controls.h"
#include "quorvel/core/Pool.h"

class QBoxLayout;
class QHBoxLayout;

namespace quorvel::board {

// What a section under a tab is drawn from at each redraw of the board.
struct SectionInput {
  const Pool& pool;
  const Balance& balance;  // of `pool` at the display instant
  Instant at;              // the display instant
  bool hasPools;           // false while the sample stands in for an empty book
  bool poolChanged;        // false for a tick of the timeline: only the instant moved
};

// A list under a tab of the detail column. Only the current tab's section is drawn.
class Section : public QWidget {
  Q_OBJECT

 public:
  using QWidget::QWidget;
  virtual void display(const SectionInput& input) = 0;
  // Where Tab stops inside the section, in order; hidden ones are passed over.
  virtual std::vector<QWidget*> focusTargets() const = 0;
};

// A tab's button: a page tab to assistive technologies, selected while current.
class TabButton : public PlainButton {
  Q_OBJECT

 public:
  using PlainButton::PlainButton;
  void setSelected(bool selected);
};

// The tab bar of the detail column: (button, section) pairs, the first current at creation.
// Sections go into `pages`, in the order added; a click, or Left and Right between the
// buttons, makes a tab current. Widgets added with `addTrailing` follow a flexible space.
class TabBar : public QWidget {
  Q_OBJECT

 public:
  TabBar(QBoxLayout* pages, QWidget* parent = nullptr);

  void addTab(const QString& title, Section* section);
  void addTrailing(QWidget* widget);

  int current() const { return current_; }
  Section* currentSection() const { return sections_.value(current_); }
  const QList<TabButton*>& buttons() const { return buttons_; }
  const QList<Section*>& sections() const { return sections_; }
  void setCurrent(int index);

 signals:
  void currentChanged(int index);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void showCurrent();

  QBoxLayout* pages_;
  QHBoxLayout* row_;
  int trailingAt_ = 0;
  int current_ = 0;
  QList<TabButton*> buttons_;
  QList<Section*> sections_;
};

}  // namespace quorvel::board
