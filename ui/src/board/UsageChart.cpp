// SPDX-License-Identifier: GPL-3.0-or-later
#include "board/UsageChart.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QBoxLayout>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <optional>

#include "quorvel/ui/Palette.h"
#include "quorvel/ui/Style.h"

namespace quorvel::board {

namespace {

// Indexed by month − 1; every caller clamps the month to 1..12 first, so a month out of range
// reads as Jan or Dec.
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Plain digits, as every figure of the window: "100000".
QString number(std::int64_t units) {
  return QString::number(units);
}

QString unitsText(std::int64_t units) {
  // Singular only for exactly one: "0 units", "1 unit", "2 units".
  return number(units) + (units == 1 ? QStringLiteral(" unit") : QStringLiteral(" units"));
}

QString monthText(const CivilDate& date) {
  return QString::fromLatin1(kMonths[std::clamp(date.month, 1, 12) - 1]) + QLatin1Char(' ') +
         QString::number(date.year);
}

// The bars are a chart to assistive technologies; their name is the bar the keyboard is on.
class ChartAccessible : public QAccessibleWidget {
 public:
  // Only the role is set here; the name and description come from the widget's own accessible
  // properties, which announce and refresh keep up to date.
  explicit ChartAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Chart) {}
};

// The view switches are one choice of two: radio buttons, not check boxes. A checkable tool
// button's own action only toggles its check mark; this one clicks, which switches the view.
class SwitchAccessible : public QAccessibleWidget {
 public:
  explicit SwitchAccessible(QWidget* widget)
      : QAccessibleWidget(widget, QAccessible::RadioButton) {}

  QString text(QAccessible::Text which) const override {
    // With no accessible name set, the switch is named by its visible text, such as "30 days".
    if (which == QAccessible::Name && widget()->accessibleName().isEmpty()) return button()->text();
    return QAccessibleWidget::text(which);
  }
  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    state.checkable = true;
    state.checked = button()->isChecked();
    return state;
  }
  QStringList actionNames() const override {
    // Press is listed first, so it is the first action the interface reports.
    return QStringList{pressAction()} + QAccessibleWidget::actionNames();
  }
  void doAction(const QString& action) override {
    if (action == pressAction() || action == toggleAction()) {
      // A disabled switch takes no action, but the request is still treated as handled.
      if (widget()->isEnabled()) button()->click();
      return;
    }
    QAccessibleWidget::doAction(action);
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }

 private:
  QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }
};

// Matched by the full meta-object class name, namespace included; renaming either class silently
// drops its interface. Any other object gets null here.
QAccessibleInterface* chartFactory(const QString& className, QObject* object) {
  if (!object || !object->isWidgetType()) return nullptr;
  if (className == QLatin1String("quorvel::board::UsageBars")) {
    return new ChartAccessible(static_cast<QWidget*>(object));
  }
  if (className == QLatin1String("quorvel::board::ViewSwitch")) {
    return new SwitchAccessible(static_cast<QWidget*>(object));
  }
  return nullptr;
}

void installChartFactory() {
  // A function-local static runs the installation once, although the constructors of both
  // UsageChart and UsageBars call this.
  static const bool installed = [] {
    QAccessible::installFactory(chartFactory);
    return true;
  }();
  (void)installed;
}

// Edges on whole device pixels keep the bars sharp at any scale.
double snapped(double x, double ratio) {
  // With ratio 2, x = 10.3 gives round(20.6) / 2 = 10.5, the nearest device-pixel edge.
  return std::round(x * ratio) / ratio;
}

}  // namespace

// Picks the axis: a step of 1, 2 or 5 × 10ⁿ giving at most five steps, with a top at least 10%
// above the highest value shown.
UsageScale usageScale(std::int64_t tallest, std::optional<std::int64_t> capacity) {
  tallest = std::max<std::int64_t>(tallest, 0);
  UsageScale scale;
  // The capacity line is drawn when there is no usage, or when the capacity is at most 2.5 × the
  // tallest bar (capacity·2 ≤ tallest·5); otherwise it would squash the bars and is only named.
  scale.capacityLine = capacity && (tallest == 0 || *capacity * 2 <= tallest * 5);
  const std::int64_t reach = scale.capacityLine ? std::max(tallest, *capacity) : tallest;
  // Adds the headroom: (reach + 9) / 10 is reach / 10 rounded up, and the result is at least 1, so
  // an empty chart still has a scale.
  const std::int64_t need = std::max<std::int64_t>(1, reach + (reach + 9) / 10);
  // Tries steps 1, 2, 5, 10, 20, 50, … in order and takes the first one that needs ≤ 5 steps.
  // Example: tallest 37, capacity 50 → line drawn, reach 50, need 55; 10 needs 6 steps, 20 needs 3
  // → step 20, top 60.
  for (std::int64_t power = 1;; power *= 10) {
    for (const std::int64_t each : {1, 2, 5}) {
      const std::int64_t step = each * power;
      const std::int64_t steps = (need + step - 1) / step;
      if (steps <= 5) {
        scale.step = step;
        scale.top = steps * step;
        return scale;
      }
    }
  }
}

UsageChart::UsageChart(QWidget* parent) : QWidget(parent) {
  installChartFactory();
  setObjectName(QStringLiteral("usageChart"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6);

  auto* switches = new QHBoxLayout;
  switches->setSpacing(4);
  switches->addStretch();
  // The switches are auto-exclusive, so checking one unchecks the other; a click goes through
  // setView, which corrects a choice the pool cannot show.
  const auto makeSwitch = [&](const QString& text, View view) {
    auto* button = new ViewSwitch(this);
    button->setText(text);
    button->setCheckable(true);
    button->setAutoExclusive(true);
    button->setFont(style::font(style::TextStyle::caption));
    button->setCursor(Qt::PointingHandCursor);
    connect(button, &QToolButton::clicked, this, [this, view] { setView(view); });
    switches->addWidget(button);
    return button;
  };
  daysButton_ = makeSwitch(QStringLiteral("%1 days").arg(kDays), View::days);
  daysButton_->setObjectName(QStringLiteral("usageDays"));
  windowsButton_ = makeSwitch(QStringLiteral("%1 windows").arg(kWindows), View::windows);
  windowsButton_->setObjectName(QStringLiteral("usageWindows"));
  daysButton_->setChecked(true);
  layout->addLayout(switches);

  bars_ = new UsageBars(this);
  layout->addWidget(bars_, 1);
  // The keyboard order is the two switches, then the bars.
  setTabOrder(daysButton_, windowsButton_);
  setTabOrder(windowsButton_, bars_);

  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, Palette::paper());
  palette.setColor(QPalette::WindowText, Palette::ink());
  palette.setColor(QPalette::ButtonText, Palette::ink());
  palette.setColor(QPalette::Button, Palette::paper());
  setPalette(palette);
  setAutoFillBackground(true);
  // At construction there are no buckets, so the first paint shows the empty-chart message.
  refresh();
}

bool UsageChart::hasWindows() const {
  // A windows view exists only for monthly pools and for rules that usesActivation reports true
  // for.
  return calendar_.rule == ResetRule::month || usesActivation(calendar_.rule);
}

void UsageChart::display(const Pool& pool, Instant now) {
  // Worked out before `calendar_` is overwritten below; after that, the comparison would always be
  // true.
  const bool samePool = pool.id == calendar_.id && pool.rule == calendar_.rule;
  // Keeps the pool's settings but not its uses; the usage lives in `days_` and `windows_`,
  // computed just below from the full pool.
  calendar_ = Pool{.id = pool.id,
                   .name = pool.name,
                   .capacity = pool.capacity,
                   .rule = pool.rule,
                   .zoneID = pool.zoneID,
                   .activated = pool.activated,
                   .uses = {}};
  now_ = now;
  days_ = dailyUsage(pool, now, kDays);
  windows_ = hasWindows() ? windowUsage(pool, now, kWindows) : std::vector<UsageBucket>{};
  windowsButton_->setText(calendar_.rule == ResetRule::month
                              ? QStringLiteral("%1 months").arg(kWindows)
                              : QStringLiteral("%1 windows").arg(kWindows));
  daysButton_->setVisible(hasWindows());
  windowsButton_->setVisible(hasWindows());
  // A pool without windows can only show days, whatever view was chosen before.
  if (!hasWindows()) view_ = View::days;
  daysButton_->setChecked(view_ == View::days);
  windowsButton_->setChecked(view_ == View::windows);
  // A redraw of the same pool keeps the keyboard where it was.
  refresh(samePool ? bars_->current() : -1);
}

void UsageChart::setView(View view) {
  if (view == View::windows && !hasWindows()) view = View::days;
  view_ = view;
  daysButton_->setChecked(view_ == View::days);
  windowsButton_->setChecked(view_ == View::windows);
  refresh();
}

void UsageChart::refresh(int keep) {
  // The bars read `buckets_`, a copy of the series for the current view.
  buckets_ = view_ == View::days ? days_ : windows_;
  // The capacity is passed only for a daily pool in the days view, where each bar is one reset
  // window and can be compared with the capacity.
  const bool dayPool = calendar_.rule == ResetRule::day && view_ == View::days;
  const QString name = view_ == View::days ? QStringLiteral("Units used per day")
                       : calendar_.rule == ResetRule::month
                           ? QStringLiteral("Units used per month")
                           : QStringLiteral("Units used per reset window");
  bars_->reset(dayPool ? std::optional(calendar_.capacity) : std::nullopt, name, keep);
  // Set only when it changes: every setting is an event a screen reader may read out.
  if (const QString description = summary(); bars_->accessibleDescription() != description) {
    bars_->setAccessibleDescription(description);
  }
}

int UsageChart::current() const {
  return bars_->current();
}

QString UsageChart::summary() const {
  const UsageSpan span = view_ == View::days                  ? UsageSpan::days
                         : calendar_.rule == ResetRule::month ? UsageSpan::months
                                                              : UsageSpan::windows;
  // The year of the last day bucket, or 0 when there are none, is passed on as the current year.
  const int thisYear = days_.empty() ? 0 : days_.back().first.year;
  return QString::fromStdString(usageSummary(buckets_, span, thisYear));
}

QString UsageChart::barText(int index) const {
  // An index outside the buckets gives an empty string.
  if (index < 0 || index >= std::ssize(buckets_)) return {};
  const UsageBucket& bucket = buckets_[static_cast<std::size_t>(index)];
  const int thisYear = days_.empty() ? 0 : days_.back().first.year;
  const bool last = index + 1 == std::ssize(buckets_);
  QString when;
  if (view_ == View::days) {
    when = QString::fromStdString(shortDate(bucket.first, thisYear));
    if (last) when += QStringLiteral(" (today)");
  } else if (calendar_.rule == ResetRule::month) {
    when = monthText(bucket.first);
    if (last) when += QStringLiteral(" (this month)");
  } else {
    when = QStringLiteral("From ") + QString::fromStdString(shortDate(bucket.first, thisYear));
    if (last) when += QStringLiteral(" (current window)");
  }
  return when + QStringLiteral(": ") + unitsText(bucket.units);
}

// ---- UsageBars ----

UsageBars::UsageBars(UsageChart* chart) : QWidget(chart), chart_(chart) {
  installChartFactory();
  setObjectName(QStringLiteral("usageBars"));
  setFocusPolicy(Qt::StrongFocus);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

// The detail column asks its rows for their preferred heights: this one is low enough that
// the whole tab shows at the window's default size, and the bars take any room left.
QSize UsageBars::sizeHint() const {
  return {480, 160};
}

QSize UsageBars::minimumSizeHint() const {
  return {240, 140};
}

void UsageBars::reset(std::optional<std::int64_t> capacity, QString name, int keep) {
  capacity_ = capacity;
  name_ = std::move(name);
  const int count = static_cast<int>(chart_->buckets().size());
  // A valid `keep` is kept; otherwise the last bar, the current span, is chosen. With 30 buckets,
  // keep −1 or 40 both give 29; with none, −1.
  current_ = count == 0 ? -1 : keep >= 0 && keep < count ? keep : count - 1;
  announce();
  update();
}

UsageScale UsageBars::scale() const {
  std::int64_t tallest = 0;
  // The scale is recomputed from all buckets on each call, including from plotArea, so it always
  // matches the current series.
  for (const UsageBucket& bucket : chart_->buckets()) tallest = std::max(tallest, bucket.units);
  return usageScale(tallest, capacity_);
}

void UsageBars::setCurrent(int index) {
  const int count = static_cast<int>(chart_->buckets().size());
  if (count == 0) return;
  // Clamped, so Left on the first bar or End past the last simply stays at the edge.
  index = std::clamp(index, 0, count - 1);
  // No change sets nothing, so a screen reader hears no repeated name.
  if (index == current_) return;
  current_ = index;
  announce();
  update();
}

void UsageBars::announce() {
  // While the keyboard is on a bar the chart's name is that bar. A change of the focused
  // chart's name is what a screen reader reads out, so a redraw that leaves the text as it
  // was sets nothing.
  const QString name = hasFocus() && current_ >= 0 ? chart_->barText(current_) : name_;
  if (accessibleName() != name) setAccessibleName(name);
}

void UsageBars::focusInEvent(QFocusEvent* event) {
  // On gaining focus the name switches from the chart's name to the current bar's text; losing
  // focus switches it back.
  QWidget::focusInEvent(event);
  announce();
  update();
}

void UsageBars::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  announce();
  update();
}

// Only Left, Right, Home and End are consumed; other keys go to QWidget, so Tab still leaves the
// chart. With no buckets, setCurrent returns at once.
void UsageBars::keyPressEvent(QKeyEvent* event) {
  const int count = static_cast<int>(chart_->buckets().size());
  switch (event->key()) {
    case Qt::Key_Left:
      setCurrent(current_ - 1);
      break;
    case Qt::Key_Right:
      setCurrent(current_ + 1);
      break;
    case Qt::Key_Home:
      setCurrent(0);
      break;
    case Qt::Key_End:
      setCurrent(count - 1);
      break;
    default:
      QWidget::keyPressEvent(event);
      return;
  }
  event->accept();
}

void UsageBars::mousePressEvent(QMouseEvent* event) {
  const auto& buckets = chart_->buckets();
  const QRectF area = plotArea();
  if (!buckets.empty() && area.width() > 0) {
    const double slot = area.width() / static_cast<double>(buckets.size());
    // Finds the slot under the pointer. For a plot 300 wide with 30 buckets, each slot is 10; a
    // click 47 right of the plot's left edge picks bar 4. Clicks left of the plot clamp to 0.
    setCurrent(static_cast<int>((event->position().x() - area.left()) / slot));
  }
  setFocus(Qt::MouseFocusReason);
}

// The plot sits under a row for the keyboard's bar and the capacity, so that neither the
// focus ring nor a bar crosses them.
QRectF UsageBars::plotArea() const {
  const QFontMetricsF metrics(style::font(style::TextStyle::caption));
  // The left margin fits the widest axis label, the top value, plus 10 for the gap before the
  // plot.
  const double left = metrics.horizontalAdvance(number(scale().top)) + 10;
  // The plot leaves a text row plus 8 above it for the focused bar and the capacity, and a text
  // row plus 10 below it for the dates.
  return QRectF(left, metrics.height() + 8, width() - left - 8,
                height() - 2 * metrics.height() - 18);
}

QRectF UsageBars::barRect(int index, double top, double ratio) const {
  const QRectF area = plotArea();
  const auto& buckets = chart_->buckets();
  const double slot = area.width() / static_cast<double>(buckets.size());
  // A quarter of each slot separates the bars, never less than 1.
  const double gap = std::max(1.0, slot * 0.25);
  const double left = snapped(area.left() + slot * index + gap / 2, ratio);
  const double right = snapped(area.left() + slot * (index + 1) - gap / 2, ratio);
  const double units = static_cast<double>(buckets[static_cast<std::size_t>(index)].units);
  const double bottom = snapped(area.bottom(), ratio);
  // A bar with any usage is at least one device pixel tall, so small amounts stay visible; zero
  // draws nothing.
  const double height = units <= 0 ? 0 : std::max(1.0 / ratio, area.height() * units / top);
  return QRectF(QPointF(left, snapped(bottom - height, ratio)), QPointF(right, bottom));
}

void UsageBars::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Palette::paper());
  const auto& buckets = chart_->buckets();
  const QFont caption = style::font(style::TextStyle::caption);
  painter.setFont(caption);
  const QFontMetricsF metrics(caption);
  const QRectF area = plotArea();
  // The device's own ratio: a picture rendered at 2× is snapped to its own pixels.
  const double ratio = painter.device()->devicePixelRatioF();

  // With no buckets, or no room left for a plot, only the message is drawn.
  if (buckets.empty() || area.width() <= 0 || area.height() <= 0) {
    painter.setPen(style::secondary());
    painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("No reset windows yet"));
    return;
  }

  // The scale: a line at every step, each labelled with its value at the left.
  const UsageScale axis = scale();
  const auto top = static_cast<double>(axis.top);
  QColor grid = Palette::shade();
  grid.setAlphaF(grid.alphaF() * 0.5f);
  // Lines at 0, step, 2·step, … up to top; the baseline at 0 uses the full shade colour, the
  // others half its alpha.
  for (std::int64_t value = 0; value <= axis.top; value += axis.step) {
    const double y =
        snapped(area.bottom() - area.height() * static_cast<double>(value) / top, ratio);
    painter.setPen(QPen(value == 0 ? Palette::shade() : grid, 1.0 / ratio));
    painter.drawLine(QPointF(area.left(), y), QPointF(area.right(), y));
    painter.setPen(style::secondary());
    painter.drawText(QRectF(0, y - metrics.height() / 2, area.left() - 6, metrics.height()),
                     Qt::AlignRight | Qt::AlignVCenter, number(value));
  }

  const int count = static_cast<int>(buckets.size());
  for (int i = 0; i < count; ++i) {
    const QRectF bar = barRect(i, top, ratio);
    // The span that holds now is the last one, marked in copper.
    painter.fillRect(bar, i == count - 1 ? Palette::copper() : Palette::forest());
  }

  // The capacity: a dashed line when it is on the scale, named in the row above the plot
  // with a piece of that line as its key; named alone when it lies far above the bars.
  double legendLeft = area.right();
  if (capacity_) {
    QPen pen(Palette::ink(), 1.0);
    pen.setDashPattern({4.0, 3.0});
    // Adds " above" when the capacity is too high to get a line on this scale.
    const QString text = QStringLiteral("Capacity ") + number(*capacity_) +
                         (axis.capacityLine ? QString() : QStringLiteral(" above"));
    const double textWidth = metrics.horizontalAdvance(text) + 2;
    legendLeft = area.right() - textWidth;
    const QRectF row(legendLeft, 0, textWidth, metrics.height() + 2);
    painter.setPen(Palette::ink());
    painter.drawText(row, Qt::AlignRight | Qt::AlignVCenter, text);
    if (axis.capacityLine) {
      const double y =
          snapped(area.bottom() - area.height() * static_cast<double>(*capacity_) / top, ratio);
      painter.setPen(pen);
      painter.drawLine(QPointF(area.left(), y), QPointF(area.right(), y));
      const double keyY = snapped(row.center().y(), ratio);
      // The key is 16 long and ends 6 before the text.
      legendLeft -= 22;
      painter.drawLine(QPointF(legendLeft, keyY), QPointF(legendLeft + 16, keyY));
    }
    // `legendLeft` ends up as the right limit for the focused bar's text, 12 clear of the legend,
    // or 12 clear of the plot's right edge when there is no capacity.
    legendLeft -= 12;
  }

  // Dates under the first, middle and last bars.
  painter.setPen(style::secondary());
  const double slot = area.width() / count;
  const auto label = [&](int i, const QString& text, Qt::Alignment align) {
    const double centre = area.left() + slot * (i + 0.5);
    const double width = metrics.horizontalAdvance(text) + 2;
    double left = centre - width / 2;
    if (align & Qt::AlignLeft) left = area.left();
    if (align & Qt::AlignRight) left = area.right() - width;
    painter.drawText(QRectF(left, area.bottom() + 4, width, metrics.height()), Qt::AlignCenter,
                     text);
  };
  const auto dateOf = [&](int i) {
    const CivilDate& date = buckets[static_cast<std::size_t>(i)].first;
    if (chart_->view() == UsageChart::View::windows) {
      // In the windows view the label is the month, with the day added when the window does not
      // start on the 1st.
      return QString::fromLatin1(kMonths[std::clamp(date.month, 1, 12) - 1]) +
             (chart_->hasWindows() && date.day != 1 ? QStringLiteral(" %1").arg(date.day)
                                                    : QString());
    }
    return QString::fromStdString(shortDate(date, date.year));
  };
  label(0, dateOf(0), Qt::AlignLeft);
  // The middle label only with three or more bars, and the last only with two or more, so no bar
  // gets two labels. With 30 bars, the labels sit under bars 0, 15 and 29.
  if (count > 2) label(count / 2, dateOf(count / 2), Qt::AlignHCenter);
  if (count > 1) {
    label(count - 1,
          chart_->view() == UsageChart::View::days ? QStringLiteral("Today") : dateOf(count - 1),
          Qt::AlignRight);
  }

  // The keyboard's bar: a ring around its slot while the chart has focus, and its value.
  if (hasFocus() && current_ >= 0 && current_ < count) {
    const QRectF bar = barRect(current_, top, ratio);
    // The ring spans the bar's slot over the whole plot height, 2 wider on each side than the bar.
    const QRectF ring(bar.left() - 2, area.top(), bar.width() + 4, area.height() + 2);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Palette::ink(), 1.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(ring, 3, 3);
    painter.setPen(Palette::ink());
    // The focused bar's text gets the room from the plot's left edge to the legend and is cut with
    // an ellipsis beyond it.
    const double room = legendLeft - area.left();
    painter.drawText(QRectF(area.left(), 0, room, metrics.height() + 2),
                     Qt::AlignLeft | Qt::AlignVCenter,
                     metrics.elidedText(chart_->barText(current_), Qt::ElideRight, room));
  }
}

// ---- UsageSection ----

UsageSection::UsageSection(QWidget* parent) : Section(parent) {
  setObjectName(QStringLiteral("usageSection"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 14, 0, 6);
  column->setSpacing(0);
  chart_ = new UsageChart(this);
  column->addWidget(chart_);
}

void UsageSection::display(const SectionInput& input) {
  // Only the pool and the instant are used; the chart recomputes its series from them on every
  // redraw.
  chart_->display(input.pool, input.at);
}

std::vector<QWidget*> UsageSection::focusTargets() const {
  // Same order as the tab order set in UsageChart's constructor; a hidden switch stays in the
  // list.
  return {chart_->daysButton(), chart_->windowsButton(), chart_->bars()};
}

}  // namespace quorvel::board
