// SPDX-License-Identifier: GPL-3.0-or-later
#include "quorvel/ui/MenuPanel.h"

#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

#include "look/Accessibility.h"
#include "look/Figures.h"
#include "quorvel/store/Library.h"
#include "quorvel/store/Timeline.h"
#include "quorvel/ui/Palette.h"
#include "quorvel/ui/Style.h"
#include "quorvel/ui/Symbols.h"
#include "tray/TrayBar.h"

namespace quorvel {

namespace {

constexpr int kWidth = 280;
constexpr int kMargin = 16;
constexpr int kSpacing = 12;
constexpr int kRowSpacing = 6;
constexpr std::size_t kListedPools = 8;
// A click on the tray item while the panel is open first closes the panel (a click outside
// a popup); the same click then reaches the item, which must not reopen it.
constexpr qint64 kSameClickMs = 300;

void setForeground(QWidget* widget, const QColor& colour) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::WindowText, colour);
  palette.setColor(QPalette::Text, colour);
  palette.setColor(QPalette::ButtonText, colour);
  widget->setPalette(palette);
}

}  // namespace

QPoint panelPosition(QRect anchor, QRect bar, QRect available, QSize size) {
  // What the panel must not cover: the item, and the bar around it.
  const QRect item = bar.contains(anchor.center()) ? anchor.united(bar) : anchor;
  const QPoint centre = anchor.center();
  const int toTop = centre.y() - available.top();
  const int toBottom = available.bottom() - centre.y();
  // Bars mostly run along the top or bottom; one along a side is tall. A tray host's own
  // window can be a small square in a corner, which counts as along the top or bottom.
  const bool inBar = bar.contains(centre);
  const bool alongSide = inBar ? bar.height() > available.height() / 2
                               : std::min(toTop, toBottom) > available.height() / 4;
  QRect room = available;
  QPoint at(centre.x() - size.width() / 2, centre.y() - size.height() / 2);
  if (!alongSide && toTop <= toBottom) {
    at.setY(item.bottom() + 1);
    room.setTop(std::max(room.top(), item.bottom() + 1));
  } else if (!alongSide) {
    at.setY(item.top() - size.height());
    room.setBottom(std::min(room.bottom(), item.top() - 1));
  } else if (centre.x() - available.left() <= available.right() - centre.x()) {
    at.setX(item.right() + 1);
    room.setLeft(std::max(room.left(), item.right() + 1));
  } else {
    at.setX(item.left() - size.width());
    room.setRight(std::min(room.right(), item.left() - 1));
  }
  at.setX(std::clamp(at.x(), room.left(), std::max(room.left(), room.right() + 1 - size.width())));
  at.setY(std::clamp(at.y(), room.top(), std::max(room.top(), room.bottom() + 1 - size.height())));
  return at;
}

struct MenuPanel::Row {
  QWidget widget;
  QLabel* name;
  QLabel* figure;
  QString fullName;

  Row() {
    auto* layout = new QHBoxLayout(&widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kRowSpacing);
    name = new QLabel(&widget);
    name->setFont(style::font(style::TextStyle::body));
    name->setTextFormat(Qt::PlainText);
    figure = new look::FigureLabel(&widget);
    figure->setFont(style::font(style::TextStyle::body));
    figure->setTextFormat(Qt::PlainText);
    setForeground(figure, style::secondary());
    layout->addWidget(name);
    layout->addStretch(1);
    layout->addWidget(figure);
  }

  void show(const QString& poolName, std::int64_t remaining, std::int64_t capacity) {
    figure->setText(QStringLiteral("%1 / %2").arg(remaining).arg(capacity));
    // One line: whatever does not fit beside the figure is elided.
    const int room = kWidth - 2 * kMargin - kRowSpacing - figure->sizeHint().width();
    name->setText(name->fontMetrics().elidedText(poolName, Qt::ElideRight, room));
    name->setToolTip(poolName);
    widget.setAccessibleName(
        QStringLiteral("%1, %2 of %3 left").arg(poolName).arg(remaining).arg(capacity));
    fullName = poolName;
  }
};

MenuPanel::MenuPanel(Library& library, std::unique_ptr<Timeline> timeline, QWidget* parent)
    : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint),
      library_(library),
      timeline_(std::move(timeline)) {
  look::installAccessibility();
  setAttribute(Qt::WA_TranslucentBackground, false);
  setAutoFillBackground(true);
  // Its own light scheme, whatever the desktop's.
  style::useLightScheme(*this);
  setFixedWidth(kWidth);
  setAccessibleName(QStringLiteral("Quorvel"));
  // A popup is no window of the application to assistive technologies unless listed.
  look::listInAccessibleTree(this);

  auto* stack = new QVBoxLayout(this);
  stack->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
  stack->setSpacing(kSpacing);

  auto* header = new QHBoxLayout;
  header->setSpacing(kRowSpacing);
  auto* symbol = new QLabel(this);
  const QFont headline = style::font(style::TextStyle::headline);
  const int side = QFontMetrics(headline).height();
  symbol->setPixmap(symbolPixmap(QStringLiteral("timer"), Palette::copper(), QSize(side, side),
                                 devicePixelRatioF()));
  symbol->setAccessibleName(QStringLiteral("timer"));
  auto* title = new QLabel(QStringLiteral("Quorvel"), this);
  title->setFont(headline);
  header->addWidget(symbol);
  header->addWidget(title);
  header->addStretch(1);
  stack->addLayout(header);

  rows_ = new QVBoxLayout;
  rows_->setSpacing(kSpacing);
  stack->addLayout(rows_);

  invitation_ =
      new QLabel(QStringLiteral("Add your first quota pool to see its balance here."), this);
  invitation_->setFont(style::font(style::TextStyle::callout));
  invitation_->setWordWrap(true);
  setForeground(invitation_, style::secondary());
  stack->addWidget(invitation_);

  // The manager, one button below, says why and what to do.
  unreadable_ = new QLabel(QStringLiteral("The pool library could not be read."), this);
  unreadable_->setFont(style::font(style::TextStyle::callout));
  unreadable_->setWordWrap(true);
  setForeground(unreadable_, Palette::ink());
  unreadable_->hide();
  stack->addWidget(unreadable_);

  auto* divider = new QFrame(this);
  divider->setFrameShape(QFrame::HLine);
  divider->setFrameShadow(QFrame::Plain);
  setForeground(divider, Palette::shade());
  divider->setFixedHeight(1);
  stack->addWidget(divider);

  openManager_ = new QPushButton(QStringLiteral("Open pool manager"), this);
  quit_ = new QPushButton(QStringLiteral("Quit Quorvel"), this);
  for (QPushButton* button : {openManager_, quit_}) {
    button->setFont(style::font(style::TextStyle::body));
    // Return presses the button that has the focus.
    button->setAutoDefault(true);
    button->setFocusPolicy(Qt::StrongFocus);
    stack->addWidget(button, 0, Qt::AlignLeft);
  }
  setTabOrder(openManager_, quit_);
  connect(openManager_, &QPushButton::clicked, this, [this] {
    hide();
    emit openManagerRequested();
  });
  connect(quit_, &QPushButton::clicked, this, [this] {
    hide();
    emit quitRequested();
  });

  // A publication redraws the open panel at the present, so that it agrees with the tray at
  // once; a hidden panel is redrawn when it opens.
  for (auto signal : {&Library::bookChanged, &Library::selectedChanged, &Library::errorChanged,
                      &Library::unreadableChanged, &Library::menuClockChanged}) {
    connect(&library_, signal, this, [this] {
      if (isVisible()) redrawNow();
    });
  }
}

MenuPanel::~MenuPanel() = default;

void MenuPanel::toggle(QRect anchor) {
  if (isVisible()) {
    hide();
    return;
  }
  if (sinceHidden_.isValid() && sinceHidden_.elapsed() < kSameClickMs) return;
  popUp(anchor);
}

void MenuPanel::popUp(QRect anchor) {
  redrawNow();
  adjustSize();
  const QSize size(kWidth,
                   heightForWidth(kWidth) > 0 ? heightForWidth(kWidth) : sizeHint().height());
  resize(size);
  if (anchor.isEmpty()) anchor = QRect(QCursor::pos(), QSize(1, 1));
  QScreen* screen = QGuiApplication::screenAt(anchor.center());
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  move(panelPosition(anchor, trayBarAround(anchor.center()), screen->availableGeometry(), size));
  show();
  raise();
  activateWindow();
  openManager_->setFocus(Qt::PopupFocusReason);
}

void MenuPanel::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  timeline_->start([this](Instant at) { redraw(tickInstant(at, shown_, kViewPeriod)); });
}

void MenuPanel::hideEvent(QHideEvent* event) {
  timeline_->stop();
  sinceHidden_.start();
  QWidget::hideEvent(event);
}

void MenuPanel::paintEvent(QPaintEvent* event) {
  QWidget::paintEvent(event);
  // A hairline edge, so the panel stands apart from a light desktop.
  QPainter painter(this);
  painter.setPen(Palette::shade());
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void MenuPanel::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    hide();
    return;
  }
  QWidget::keyPressEvent(event);
}

void MenuPanel::redrawNow() {
  redraw(library_.now());
}

void MenuPanel::redraw(Instant at) {
  shown_ = at;
  const auto& pools = library_.book().pools;
  const std::size_t listed = std::min(pools.size(), kListedPools);
  while (rowWidgets_.size() < listed) {
    rowWidgets_.push_back(std::make_unique<Row>());
    rows_->addWidget(&rowWidgets_.back()->widget);
    rowWidgets_.back()->widget.show();  // now a child, not a window
  }
  while (rowWidgets_.size() > listed) rowWidgets_.pop_back();
  for (std::size_t i = 0; i < listed; ++i) {
    const Pool& pool = pools[i];
    rowWidgets_[i]->show(QString::fromStdString(pool.name), pool.balance(at).remaining,
                         pool.capacity);
  }
  invitation_->setVisible(pools.empty() && !library_.unreadable());
  unreadable_->setVisible(library_.unreadable());
  if (isVisible()) {
    const int height = layout()->heightForWidth(kWidth);
    if (height > 0) resize(kWidth, height);
  }
  emit redrawn(at);
}

}  // namespace quorvel
