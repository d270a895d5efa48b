// SPDX-License-Identifier: GPL-3.0-or-later
#include "board/Detail.h"

#include <QBoxLayout>
#include <QLabel>

#include "board/Controls.h"
#include "board/Overview.h"
#include "board/ReleaseSchedule.h"
#include "board/RowList.h"
#include "board/TabBar.h"
#include "board/UsageChart.h"
#include "board/UsageHistory.h"
#include "look/ProminentButton.h"
#include "quorvel/ui/Palette.h"
#include "quorvel/ui/Style.h"
#include "quorvel/ui/Symbols.h"

namespace quorvel::board {

// The scroll area owns one content widget with a single column. `setWidgetResizable` keeps that
// widget as wide as the viewport, and the horizontal bar is off, so a long pool name wraps rather
// than scrolling sideways.
Detail::Detail(QWidget* parent) : QScrollArea(parent) {
  setObjectName(QStringLiteral("detail"));
  setFrameShape(QFrame::NoFrame);
  // Tab goes to the controls inside, never to the scrolling area itself.
  setFocusPolicy(Qt::NoFocus);
  setWidgetResizable(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // The scheme's Window colour is replaced with the paper colour, and the viewport fills itself
  // with it, so the area around and below the content shows paper rather than the default window
  // colour.
  QPalette paper = style::lightScheme();
  paper.setColor(QPalette::Window, Palette::paper());
  setPalette(paper);
  viewport()->setAutoFillBackground(true);

  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("detailContent"));
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(32, 28, 32, 28);
  column->setSpacing(0);

  // Header row.
  auto* headerRow = new QHBoxLayout;
  headerRow->setSpacing(8);
  header_ = makeLabel(QString(), headingFont(), Palette::ink(), content);
  header_->setObjectName(QStringLiteral("header"));
  headerRow->addWidget(header_);
  headerRow->addStretch(1);
  // The pool's own actions, as plain as "Edit".
  const auto headerButton = [&](const QString& text, const QString& symbol, const char* name,
                                void (Detail::*requested)()) {
    // Each call adds its button to `headerRow` after the stretch. The creation order below
    // (Export, Alerts, Edit) is therefore the left-to-right order, and the same order `focusChain`
    // lists them in.
    auto* button = new PlainButton(text, symbol, content);
    button->setObjectName(QString::fromLatin1(name));
    button->setFont(style::font(13));
    button->setPadding(2, 4);
    connect(button, &QAbstractButton::clicked, this, requested);
    headerRow->addWidget(button);
    return button;
  };
  export_ =
      headerButton(QStringLiteral("Export history\u2026"), QStringLiteral("square.and.arrow.up"),
                   "exportHistory", &Detail::exportRequested);
  alerts_ = headerButton(QStringLiteral("Alerts\u2026"), QStringLiteral("bell"), "alerts",
                         &Detail::alertsRequested);
  // Alerts stays hidden until `display` has set `offerAlerts_` and `setAlertsOffered(true)` has
  // been called, in either order. Both paths test the same two flags.
  alerts_->hide();
  edit_ = headerButton(QStringLiteral("Edit"), QStringLiteral("slider.horizontal.3"), "edit",
                       &Detail::editRequested);
  column->addLayout(headerRow);

  // The pool's name.
  column->addSpacing(10);
  name_ = makeLabel(QString(), style::font(37, QFont::Medium, style::Design::serif), Palette::ink(),
                    content);
  name_->setObjectName(QStringLiteral("poolName"));
  name_->setWordWrap(true);
  column->addWidget(name_);

  // Rule line.
  column->addSpacing(8);
  auto* ruleRow = new QHBoxLayout;
  ruleRow->setSpacing(9);
  const QFont ruleFont = style::font(12);
  ruleSymbol_ = new QLabel(content);
  ruleTitle_ = makeLabel(QString(), ruleFont, style::secondary(), content);
  ruleTitle_->setObjectName(QStringLiteral("ruleTitle"));
  auto* dot = makeLabel(QStringLiteral("\u00B7"), ruleFont, style::secondary(), content);
  zone_ = new ElidedLabel(content);
  zone_->setObjectName(QStringLiteral("poolZone"));
  zone_->setFont(ruleFont);
  zone_->setColour(style::secondary());
  ruleRow->addWidget(ruleSymbol_);
  ruleRow->addWidget(ruleTitle_);
  ruleRow->addWidget(dot);
  ruleRow->addWidget(zone_, 1);
  column->addLayout(ruleRow);

  overview_ = new Overview(content);
  column->addWidget(overview_);

  // The tab bar, the divider under it, then the tabs' sections.
  auto* pages = new QVBoxLayout;
  pages->setContentsMargins(0, 0, 0, 0);
  pages->setSpacing(0);
  // The tab buttons are numbered in the order `addTab` is called, not the order the sections are
  // created. `usage_` is created between two `addTab` calls but still ends up third, which the
  // indices 0 to 2 below rely on.
  tabs_ = new TabBar(pages, content);
  schedule_ = new ReleaseSchedule(content);
  history_ = new UsageHistory(content);
  tabs_->addTab(QStringLiteral("Release schedule"), schedule_);
  usage_ = new UsageSection(content);
  tabs_->addTab(QStringLiteral("Usage history"), history_);
  tabs_->addTab(QStringLiteral("Usage"), usage_);
  tabs_->buttons()[0]->setObjectName(QStringLiteral("scheduleTab"));
  tabs_->buttons()[1]->setObjectName(QStringLiteral("historyTab"));
  tabs_->buttons()[2]->setObjectName(QStringLiteral("usageTab"));
  connect(tabs_, &TabBar::currentChanged, this, &Detail::tabChanged);
  // A removal asked for inside the history section is passed on as this widget's own signal,
  // carrying the same use ID.
  connect(history_, &UsageHistory::removeRequested, this, &Detail::removeUseRequested);
  action_ = new look::ProminentButton(QStringLiteral("Log usage"), QStringLiteral("plus"),
                                      Palette::forest(), content);
  action_->setObjectName(QStringLiteral("action"));
  connect(action_, &QAbstractButton::clicked, this, &Detail::actionRequested);
  // Beside "Log usage", quieter: putting the count right is the rarer errand.
  unitsLeft_ = new PlainButton(QStringLiteral("Set units left\u2026"), QString(), content);
  unitsLeft_->setObjectName(QStringLiteral("unitsLeft"));
  unitsLeft_->setFont(style::font(12));
  unitsLeft_->setColour(style::secondary());
  unitsLeft_->setPadding(2, 4);
  connect(unitsLeft_, &QAbstractButton::clicked, this, &Detail::unitsLeftRequested);
  // "Set units left…" is added to the trailing area before "Log usage". `focusChain` keeps the
  // same order.
  tabs_->addTrailing(unitsLeft_);
  tabs_->addTrailing(action_);
  column->addWidget(tabs_);
  // The divider sits between the tab bar and the `pages` layout, so it falls under the tabs and
  // above whichever section is showing.
  column->addWidget(new Divider(separatorColour(), content));
  column->addLayout(pages);

  explanation_ = new SampleExplanation(content);
  column->addWidget(explanation_);

  column->addSpacing(22);
  delete_ = new PlainButton(QStringLiteral("Delete pool\u2026"), QString(), content);
  delete_->setObjectName(QStringLiteral("deletePool"));
  delete_->setFont(style::font(style::TextStyle::caption));
  delete_->setColour(style::secondary());
  connect(delete_, &QAbstractButton::clicked, this, &Detail::deleteRequested);
  column->addWidget(delete_);
  // The final stretch takes any spare height, keeping the content at the top when it is shorter
  // than the viewport.
  column->addStretch(1);

  setWidget(content);
}

// Called at each redraw, including timeline ticks. The `set` helper only writes a label when its
// text differs, so a tick that changes nothing does not relayout the labels.
void Detail::display(const DetailInput& input) {
  const Pool& pool = input.pool;
  const auto set = [](QLabel* label, const QString& text) {
    if (label->text() != text) label->setText(text);
  };
  set(header_,
      input.showingSample ? QStringLiteral("SAMPLE POOL") : QStringLiteral("POOL OVERVIEW"));
  edit_->setVisible(input.hasPools);
  export_->setVisible(input.hasPools);
  unitsLeft_->setVisible(input.hasPools);
  // The review sample has no settings of its own to change.
  offerAlerts_ = input.hasPools && !input.showingSample;
  alerts_->setVisible(offerAlerts_ && alertsOffered_);
  const QString name = QString::fromStdString(pool.name);
  set(name_, name);
  // Read as written: "R&D credits" keeps its "&".
  name_->setAccessibleName(name);
  // The symbol pixmap is rebuilt only on the first display or when the rule switches between
  // rolling and the other kind. Its square size comes from the rule title's font, and the pixmap
  // is rendered at the widget's device pixel ratio.
  const bool rolling = pool.rule == ResetRule::rolling;
  if (!ruleShown_ || rolling != ruleRolling_) {
    const int size = symbolSize(ruleTitle_->font());
    ruleSymbol_->setPixmap(symbolPixmap(
        rolling ? QStringLiteral("clock.arrow.2.circlepath") : QStringLiteral("calendar"),
        style::secondary(), QSize(size, size), devicePixelRatioF()));
    ruleRolling_ = rolling;
    ruleShown_ = true;
  }
  set(ruleTitle_, QString::fromUtf8(title(pool.rule)));
  zone_->setText(QString::fromStdString(pool.zoneID));

  overview_->display(pool, input.balance, input.at);
  // Without pools the main action reads "Create pool". `updateGeometry` tells the layout the
  // button's size hint may have changed with its text.
  action_->setText(input.hasPools ? QStringLiteral("Log usage") : QStringLiteral("Create pool"));
  action_->updateGeometry();
  // Only the current tab's section receives the new data. The other sections are brought up to
  // date when a tab change leads to another redraw.
  tabs_->currentSection()->display(
      {input.pool, input.balance, input.at, input.hasPools, input.poolChanged});
  explanation_->setVisible(input.showingSample);
  delete_->setVisible(input.hasPools);
}

// Re-evaluates the same condition `display` uses, so the Alerts button appears or disappears
// immediately rather than at the next display.
void Detail::setAlertsOffered(bool offered) {
  alertsOffered_ = offered;
  alerts_->setVisible(offerAlerts_ && alertsOffered_);
}

// Header actions come first, then the tab buttons, then the two trailing buttons, then each
// section's own focus targets in tab order, and "Delete pool…" last.
std::vector<QWidget*> Detail::focusChain() const {
  std::vector<QWidget*> chain{export_, alerts_, edit_};
  for (TabButton* button : tabs_->buttons()) chain.push_back(button);
  chain.push_back(unitsLeft_);
  chain.push_back(action_);
  for (Section* section : tabs_->sections()) {
    for (QWidget* target : section->focusTargets()) chain.push_back(target);
  }
  chain.push_back(delete_);
  return chain;
}

// Qt moves the focus first. The focused widget is scrolled into view only if the move succeeded
// and the widget lies inside the content. Row lists are left out, so that scrolling to the whole
// list does not override the list's own scrolling to its current row.
bool Detail::focusNextPrevChild(bool next) {
  const bool moved = QWidget::focusNextPrevChild(next);
  QWidget* focused = focusWidget();
  if (moved && focused && widget() && widget()->isAncestorOf(focused) &&
      !qobject_cast<RowList*>(focused)) {
    ensureWidgetVisible(focused);
  }
  return moved;
}

}  // namespace quorvel::board
