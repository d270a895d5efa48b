/*
 * Shows the current pool's name and its remaining units against its capacity, in fixed light
 * colours. Labels are refreshed when the library publishes a new book or selection while the board
 * is visible. While the board is shown they are also refreshed on every timeline tick; hiding it
 * stops the timeline.
 */
#include "quorvel/ui/Board.h"

#include <QLabel>
#include <QVBoxLayout>

#include "quorvel/store/Library.h"
#include "quorvel/store/Timeline.h"
#include "quorvel/ui/Palette.h"
#include "quorvel/ui/Style.h"

namespace quorvel {

// A first board: the current pool's name and what remains of it.
Board::Board(Library& library, std::shared_ptr<const Clock> clock,
             std::unique_ptr<Timeline> timeline, QWidget* parent)
    : QWidget(parent), library_(library), clock_(std::move(clock)), timeline_(std::move(timeline)) {
  setMinimumSize(760, 530);
  setAutoFillBackground(true);
  QPalette colours = palette();
  colours.setColor(QPalette::Window, Palette::paper());
  colours.setColor(QPalette::WindowText, Palette::ink());
  setPalette(colours);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(32, 32, 32, 32);
  name_ = new QLabel(this);
  name_->setFont(style::font(22, QFont::Bold, style::Design::rounded));
  name_->setTextFormat(Qt::PlainText);
  balance_ = new QLabel(this);
  balance_->setFont(style::monospacedDigits(style::font(style::TextStyle::title3)));
  layout->addWidget(name_);
  layout->addWidget(balance_);
  layout->addStretch(1);

  // A hidden board skips the redraw here because showEvent redraws it as soon as it appears.
  for (auto signal : {&Library::bookChanged, &Library::selectedChanged}) {
    connect(&library_, signal, this, [this] {
      if (isVisible()) redraw();
    });
  }
  redraw();
}

Board::~Board() = default;

void Board::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  redraw();
  // Redrawn once before ticking starts, so the first frame does not wait for a tick; each tick
  // ignores its instant and rereads the clock in redraw.
  timeline_->start([this](Instant) { redraw(); });
}

void Board::hideEvent(QHideEvent* event) {
  // Stopped before the base handler, so no tick can redraw a board that is being hidden.
  timeline_->stop();
  QWidget::hideEvent(event);
}

void Board::redraw() {
  const Pool& pool = library_.current();
  // The balance is taken at the clock's reading passed through timelineInstant with a 15-second
  // period, not at the raw clock time.
  const Balance balance = pool.balance(timelineInstant(clock_->now(), Seconds(15)));
  name_->setText(QString::fromStdString(pool.name));
  balance_->setText(QStringLiteral("%1 / %2 available").arg(balance.remaining).arg(pool.capacity));
}

}  // namespace quorvel
