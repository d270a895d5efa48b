// SPDX-License-Identifier: GPL-3.0-or-later
#include "quorvel/ui/PoolEditor.h"

#include <QAbstractItemView>
#include <QCalendarWidget>
#include <QComboBox>
#include <QCompleter>
#include <QDateTimeEdit>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "look/ProminentButton.h"
#include "quorvel/core/PoolForm.h"
#include "quorvel/core/TimeZones.h"
#include "quorvel/ui/Palette.h"
#include "quorvel/ui/Style.h"
#include "sheets/Sheet.h"

namespace quorvel {

namespace {

const sheet::Measures kMeasures{.width = 460, .padding = 28, .spacing = 18, .titlePoints = 28};
constexpr int kColumnSpacing = 16;
constexpr int kRowSpacing = 13;

const QString kSaveFailed = QStringLiteral("This change could not be saved.");

QString qText(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The picker edits wall-clock time: it runs in UTC, and its UTC reading is the date and time
// on a clock in the pool's zone. Its range covers every date a user could mean.
const QDateTime kEarliestWall(QDate(100, 1, 1), QTime(0, 0), Qt::UTC);
const QDateTime kLatestWall(QDate(9999, 12, 31), QTime(23, 59, 59), Qt::UTC);

int offsetAt(const QTimeZone& zone, qint64 unixSeconds) {
  return zone.offsetFromUtc(QDateTime::fromSecsSinceEpoch(unixSeconds, Qt::UTC));
}

// An instant as wall-clock time in `zone`, to the second; `fraction` receives the rest.
QDateTime wallTime(Instant at, const QTimeZone& zone, double& fraction) {
  const double unix = at.unix();
  const double lowest = static_cast<double>(kEarliestWall.toSecsSinceEpoch()) - 86400.0;
  const double highest = static_cast<double>(kLatestWall.toSecsSinceEpoch()) + 86400.0;
  const double shown = std::clamp(unix, lowest, highest);
  const double whole = std::floor(shown);
  fraction = shown - whole;
  const auto seconds = static_cast<qint64>(whole);
  return std::clamp(QDateTime::fromSecsSinceEpoch(seconds + offsetAt(zone, seconds), Qt::UTC),
                    kEarliestWall, kLatestWall);
}

// The instant a wall-clock time in `zone` names.
//
// Daylight saving: a time the clocks skip (02:30 where 02:00 jumps to 03:00) is read with the
// offset in force before the jump, so it lands as far past the jump as it was typed past its
// start (03:30); a time the clocks show twice (01:30 where 02:00 falls back to 01:00) is the
// first one. This is how the model places an anniversary on such a day, so an activation typed
// here lands where its anniversaries do.
Instant instantOfWallTime(const QDateTime& wall, double fraction, const QTimeZone& zone) {
  const qint64 local = wall.toSecsSinceEpoch();
  // No zone changes its offset twice within two days, so the offsets a day either side are
  // the only candidates.
  const int before = offsetAt(zone, local - 86400);
  const int after = offsetAt(zone, local + 86400);
  std::optional<qint64> first;
  for (int offset : {before, after}) {
    const qint64 candidate = local - offset;
    if (offsetAt(zone, candidate) == offset && (!first || candidate < *first)) first = candidate;
  }
  const qint64 unix = first.value_or(local - before);
  return Instant::fromUnix(static_cast<double>(unix) + fraction);
}

}  // namespace

PoolEditor::PoolEditor(std::optional<Pool> existing, Commit commit, Instant now, QWidget* parent)
    : QDialog(parent),
      existing_(std::move(existing)),
      commit_(std::move(commit)),
      rule_(existing_ ? existing_->rule : ResetRule::rolling),
      zoneID_(existing_ ? existing_->zoneID : currentZoneID()),
      activated_(existing_ ? existing_->activated : now) {
  const QString heading =
      existing_ ? QStringLiteral("Edit pool") : QStringLiteral("Add a quota pool");
  sheet::setUp(*this, heading);

  name_ = new QLineEdit(existing_ ? qText(existing_->name) : QString());
  name_->setObjectName(QStringLiteral("name"));
  name_->setPlaceholderText(QStringLiteral("e.g. Studio credits"));
  name_->setAccessibleName(QStringLiteral("Name"));

  capacity_ =
      new QLineEdit(existing_ ? QString::number(existing_->capacity) : QStringLiteral("100"));
  capacity_->setObjectName(QStringLiteral("capacity"));
  capacity_->setPlaceholderText(QStringLiteral("Units"));
  capacity_->setAccessibleName(QStringLiteral("Capacity"));

  ruleChoice_ = new QComboBox;
  ruleChoice_->setObjectName(QStringLiteral("rule"));
  ruleChoice_->setAccessibleName(QStringLiteral("Reset rule"));
  for (ResetRule rule : allResetRules) ruleChoice_->addItem(qText(title(rule)));
  ruleChoice_->setCurrentIndex(static_cast<int>(rule_));
  connect(ruleChoice_, &QComboBox::currentIndexChanged, this, &PoolEditor::chooseRule);

  // About 600 zones: the field filters them as the user types any part of a name.
  zoneChoice_ = new QComboBox;
  zoneChoice_->setObjectName(QStringLiteral("zone"));
  zoneChoice_->setAccessibleName(QStringLiteral("Time zone"));
  zoneChoice_->setEditable(true);
  zoneChoice_->setInsertPolicy(QComboBox::NoInsert);
  zoneChoice_->setMaxVisibleItems(16);
  // The field fills its column; measuring every zone's name to size it would cost the
  // opening of the sheet several frames.
  zoneChoice_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  zoneChoice_->setMinimumContentsLength(20);
  QStringList zones;
  for (const std::string& zone : zoneList(zoneID_)) zones << qText(zone);
  zoneChoice_->addItems(zones);
  zoneChoice_->setCurrentIndex(zoneChoice_->findText(qText(zoneID_), Qt::MatchExactly));
  auto* completer = new QCompleter(zoneChoice_->model(), zoneChoice_);
  completer->setFilterMode(Qt::MatchContains);
  completer->setCaseSensitivity(Qt::CaseInsensitive);
  completer->setCompletionMode(QCompleter::PopupCompletion);
  completer->setMaxVisibleItems(12);
  zoneChoice_->setCompleter(completer);
  // The completer's list and the calendar are windows of their own.
  style::useLightScheme(*completer->popup());
  zoneChoice_->lineEdit()->setAccessibleName(QStringLiteral("Time zone"));
  connect(zoneChoice_, &QComboBox::currentIndexChanged, this, &PoolEditor::chooseZone);
  connect(zoneChoice_->lineEdit(), &QLineEdit::editingFinished, this, &PoolEditor::settleZoneText);

  activation_ = new QDateTimeEdit;
  activation_->setObjectName(QStringLiteral("activation"));
  activation_->setAccessibleName(QStringLiteral("Activation"));
  activation_->setTimeSpec(Qt::UTC);
  activation_->setDateTimeRange(kEarliestWall, kLatestWall);
  activation_->setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
  activation_->setDisplayFormat(QStringLiteral("MMM d, yyyy  h:mm AP"));
  activation_->setCalendarPopup(true);
  style::useLightScheme(*activation_->calendarWidget()->window());
  showActivation();
  connect(activation_, &QDateTimeEdit::dateTimeChanged, this, &PoolEditor::readActivation);
  // A time the clocks skip is shown as the time it became once the user is done with it.
  connect(activation_, &QDateTimeEdit::editingFinished, this, &PoolEditor::showActivation);

  auto* form = new QGridLayout;
  form->setHorizontalSpacing(kColumnSpacing);
  form->setVerticalSpacing(kRowSpacing);
  form->setColumnStretch(1, 1);
  const auto addRow = [form](int row, const QString& text, QWidget* control) {
    auto* label = new QLabel(text);
    label->setBuddy(control);
    form->addWidget(label, row, 0, Qt::AlignLeft | Qt::AlignVCenter);
    form->addWidget(control, row, 1);
    return label;
  };
  addRow(0, QStringLiteral("Name"), name_);
  addRow(1, QStringLiteral("Capacity"), capacity_);
  addRow(2, QStringLiteral("Reset rule"), ruleChoice_);
  addRow(3, QStringLiteral("Time zone"), zoneChoice_);
  activationLabel_ = addRow(4, QStringLiteral("Activation"), activation_);

  note_ = sheet::noteLabel(QStringLiteral(
      "Use the activation time in the selected time zone. A shorter month uses its last day."));
  note_->setObjectName(QStringLiteral("note"));

  error_ = sheet::messageLabel();
  error_->setObjectName(QStringLiteral("error"));

  save_ = new look::ProminentButton(QStringLiteral("Save pool"), QString(), Palette::forest());
  save_->setObjectName(QStringLiteral("save"));
  connect(save_, &QPushButton::clicked, this, &PoolEditor::save);

  sheet::layOut(*this, heading, kMeasures, {form, note_, error_},
                {name_, capacity_, ruleChoice_, zoneChoice_, activation_}, save_);
  showRuleDetails();
}

PoolEditor::~PoolEditor() {
  // QDialog's destructor hides the sheet, and a field that loses the focus then reports
  // the end of its editing to a PoolEditor that no longer exists.
  for (QObject* child : findChildren<QObject*>()) child->disconnect(this);
}

void PoolEditor::chooseRule(int index) {
  if (index < 0 || index >= static_cast<int>(allResetRules.size())) return;
  rule_ = allResetRules[static_cast<std::size_t>(index)];
  showRuleDetails();
}

void PoolEditor::chooseZone(int index) {
  if (index < 0) return;
  zoneID_ = zoneChoice_->itemText(index).toStdString();
  // The activation is an instant; a new zone only shows it on another clock.
  showActivation();
}

// Typed text that names a zone of the list in any letter case chooses it, else the first zone
// that contains it (the top of the filtered list). Text that names none stays as typed and is
// the pool's zone, which saving then refuses with the form's message; an emptied field gives
// way to the chosen zone.
void PoolEditor::settleZoneText() {
  const QString typed = zoneChoice_->currentText();
  int index = zoneChoice_->findText(typed, Qt::MatchFixedString);
  if (index < 0 && !typed.isEmpty()) index = zoneChoice_->findText(typed, Qt::MatchContains);
  if (index < 0 && !typed.isEmpty()) {
    zoneID_ = typed.toStdString();
    return;
  }
  if (index >= 0 && index != zoneChoice_->currentIndex()) zoneChoice_->setCurrentIndex(index);
  const QString chosen = zoneChoice_->itemText(zoneChoice_->currentIndex());
  zoneID_ = chosen.toStdString();
  if (zoneChoice_->currentText() != chosen) zoneChoice_->setEditText(chosen);
}

QTimeZone PoolEditor::pickerZone() const {
  if (isKnownZone(zoneID_)) {
    QTimeZone zone(QByteArray::fromStdString(zoneID_));
    if (zone.isValid()) return zone;
  }
  QTimeZone system(QByteArray::fromStdString(currentZoneID()));
  return system.isValid() ? system : QTimeZone::systemTimeZone();
}

void PoolEditor::showActivation() {
  double fraction = 0.0;
  const QDateTime wall = wallTime(activated_, pickerZone(), fraction);
  const QSignalBlocker quiet(activation_);
  activation_->setDateTime(wall);
}

// Date, hour and minute come from the picker; the seconds and their fraction are kept.
void PoolEditor::readActivation() {
  const QTimeZone zone = pickerZone();
  double fraction = 0.0;
  const QDateTime before = wallTime(activated_, zone, fraction);
  const QDateTime picked = activation_->dateTime();
  const QDateTime wall(picked.date(),
                       QTime(picked.time().hour(), picked.time().minute(), before.time().second()),
                       Qt::UTC);
  activated_ = instantOfWallTime(wall, fraction, zone);
}

void PoolEditor::showRuleDetails() {
  const bool anchored = usesActivation(rule_);
  activationLabel_->setVisible(anchored);
  activation_->setVisible(anchored);
  note_->setVisible(anchored);
  sheet::fitHeight(*this, kMeasures.width);
}

void PoolEditor::save() {
  settleZoneText();
  const PoolForm form{.name = name_->text().toStdString(),
                      .capacity = capacity_->text().toStdString(),
                      .rule = rule_,
                      .zoneID = zoneID_,
                      .activated = activated_};
  const auto pool = poolFromForm(form, existing_ ? &*existing_ : nullptr);
  QString failure;
  if (!pool) {
    failure = qText(message(pool.error()));
  } else if (!commit_(*pool)) {
    failure = kSaveFailed;
  } else {
    return;
  }
  sheet::showMessage(*this, *error_, failure, kMeasures.width);
}

}  // namespace quorvel
