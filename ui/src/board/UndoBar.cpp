// SPDX-License-Identifier: GPL-3.0-or-later
#include "board/UndoBar.h"

#include <QBoxLayout>
#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QShortcut>

#include <algorithm>

#include "board/Controls.h"
#include "look/Accessibility.h"
#include "quorvel/ui/Palette.h"
#include "quorvel/ui/Style.h"

namespace quorvel::board {

namespace {

// Gap in points between the note's bottom edge and the board's bottom edge.
constexpr int kMargin = 16;

}  // namespace

UndoBar::UndoBar(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("undoBar"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(14, 8, 10, 8);
  row->setSpacing(14);
  text_ = makeLabel(QString(), style::font(13), Qt::white, this);
  text_->setObjectName(QStringLiteral("undoText"));
  look::announceAsAlert(text_);
  undo_ = new PlainButton(QStringLiteral("Undo"), QString(), this);
  undo_->setObjectName(QStringLiteral("undo"));
  undo_->setFont(style::font(13, QFont::DemiBold));
  undo_->setColour(Palette::mint());
  undo_->setFocusColour(Palette::mint());
  undo_->setPadding(2, 4);
  row->addWidget(text_, 1);
  row->addWidget(undo_);
  // Withdrawing before the signal means an offer made by a slot connected to undoRequested is not
  // hidden straight afterwards.
  connect(undo_, &QAbstractButton::clicked, this, [this] {
    withdraw();
    emit undoRequested();
  });
  // The shortcut belongs to the board, not the bar, and checks offered() itself, so Ctrl+Z clicks
  // Undo only while the note is up.
  auto* shortcut = new QShortcut(QKeySequence::Undo, parent);
  shortcut->setContext(Qt::WindowShortcut);
  connect(shortcut, &QShortcut::activated, this, [this] {
    if (offered()) undo_->click();
  });
  expiry_.setSingleShot(true);
  connect(&expiry_, &QTimer::timeout, this, &UndoBar::withdraw);
  // The board's resizes reach eventFilter, so the note follows the board's foot.
  parent->installEventFilter(this);
  hide();
}

void UndoBar::offer(const QString& what, int milliseconds) {
  hide();  // shown afresh, so that a screen reader hears the new note
  text_->setText(what);
  // Placed before it is shown, so the note appears at once in its final spot, sized for the new
  // text.
  place();
  show();
  raise();
  // Starting a running timer restarts it, so a later offer gets its own full countdown.
  expiry_.start(milliseconds);
}

void UndoBar::withdraw() {
  expiry_.stop();
  hide();
}

bool UndoBar::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) place();
  // Returns false so the board still handles its own resize.
  return false;
}

void UndoBar::place() {
  adjustSize();
  const QWidget* board = parentWidget();
  const QSize size = sizeHint();
  // Centred under the detail column, right of the 205-point sidebar.
  move(std::max(0, (board->width() + 205 - size.width()) / 2),
       board->height() - size.height() - kMargin);
  resize(size);
}

void UndoBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(Palette::forest());
  // The widget paints nothing else, so this rounded fill is the whole background behind the label
  // and the button.
  painter.drawRoundedRect(QRectF(rect()), 8, 8);
}

}  // namespace quorvel::board
