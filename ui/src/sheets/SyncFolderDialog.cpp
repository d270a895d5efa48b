// SPDX-License-Identifier: GPL-3.0-or-later
#include "quorvel/ui/SyncFolderDialog.h"

#include <QBoxLayout>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QSysInfo>

#include <optional>
#include <string>
#include <utility>

#include "quorvel/core/DateText.h"
#include "quorvel/core/TimeZones.h"
#include "quorvel/store/Library.h"
#include "quorvel/ui/Style.h"
#include "sheets/Sheet.h"

namespace quorvel {

namespace {

// Only the width differs from the default sheet (460 against 330); padding, spacing and title size
// keep the defaults of 24, 16 and 26, which build uses in place of sheet::layOut.
const sheet::Measures kMeasures{.width = 460};
// About three machines before the list scrolls.
constexpr int kMachinesHeight = 150;

// Runs a modal, directory-only file dialog that opens at `start` and returns the first selected
// path. It returns an empty string when the dialog is cancelled or nothing is selected, and choose
// reads that as "leave the field as it is". The constructor stores this function as chooseFolder_.
QString askFolder(QWidget* parent, const QString& start) {
  QFileDialog dialog(parent, QStringLiteral("Choose the sync folder"), start);
  // Given the light scheme explicitly, as setUp does for the sheets.
  style::useLightScheme(dialog);
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly);
  // exec blocks until the file dialog closes, so the selection can be read right after it.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().constFirst();
}

QString qText(const std::string& text) {
  return QString::fromStdString(text);
}

// std::filesystem::path::string gives the native-format narrow string, which fromStdString reads
// as UTF-8.
QString pathText(const std::filesystem::path& path) {
  return QString::fromStdString(path.string());
}

// A folder in the user's home as "~/Sync", shorter to read; anywhere else as it is.
QString shownPath(const std::filesystem::path& path) {
  const QString full = pathText(path);
  const QString home = QDir::homePath();
  // A home of "/" is skipped, since its size is 1; otherwise every absolute path would start with
  // "~". The trailing slash keeps a home of "/home/u" from matching "/home/u2/Sync". The home
  // folder itself is shown in full. Example: home "/home/u" with "/home/u/Sync" gives "~" plus
  // "/Sync", that is "~/Sync".
  if (home.size() > 1 && full.startsWith(home + QLatin1Char('/')))
    return QStringLiteral("~") + full.mid(home.size());
  return full;
}

// A plain-text value beside its caption, selectable so that a path can be copied.
QLabel* valueLabel() {
  auto* label = new QLabel;
  // Plain text, so a folder or machine name holding "<" or "&" is shown as written and not read as
  // markup.
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return label;
}

// "laptop — this machine"
// "Last change Mar 5, 2025 · 3:07 PM · 120 entries", or why its file is skipped.
QString machineText(const SyncMachine& machine, Instant now, const std::string& zoneID) {
  QString text = qText(machine.name);
  if (machine.thisMachine) text += QStringLiteral(" — this machine");
  // A machine with a problem shows only the reason its file is skipped, with no date and no entry
  // count.
  if (machine.problem) return text + QStringLiteral("\nSkipped: ") + qText(*machine.problem);
  const QString written = machine.written ? QStringLiteral("Last change ") +
                                                qText(whenText(*machine.written, now, zoneID))
                                          : QStringLiteral("Nothing written yet");
  // The singular is used only for exactly one, so 0 gives "0 entries".
  const QString entries = machine.entries == 1 ? QStringLiteral("1 entry")
                                               : QStringLiteral("%1 entries").arg(machine.entries);
  return text + QLatin1Char('\n') + written + QStringLiteral(" · ") + entries;
}

}  // namespace

// The widgets are built first and refresh is connected to syncChanged. refresh then runs once, so
// the dialog shows the page that matches the current membership before it is first shown.
SyncFolderDialog::SyncFolderDialog(Library& library, QWidget* parent)
    : QDialog(parent), library_(library), chooseFolder_(askFolder) {
  setObjectName(QStringLiteral("syncFolder"));
  sheet::setUp(*this, QStringLiteral("Sync folder"));
  // Opened from the tray, it holds up no window.
  if (parent == nullptr) setWindowModality(Qt::NonModal);
  build();
  connect(&library_, &Library::syncChanged, this, &SyncFolderDialog::refresh);
  refresh();
}

SyncFolderDialog::~SyncFolderDialog() {
  // Turns following off as hideEvent does, so the library stops following machines once the dialog
  // is destroyed.
  library_.followSyncMachines(false);
}

// Both pages are built once: the join form for a machine that is not a member, and the folder view
// for one that is. refresh shows one page and its buttons at a time. The layout is done by hand
// here because this sheet has two button sets and a Leave button on the left.
void SyncFolderDialog::build() {
  // Not a member.
  auto* about = sheet::noteLabel(QStringLiteral(
      "Keep this library equal on several machines through a folder that a sync tool "
      "(Syncthing, Nextcloud, Dropbox…) keeps equal. Quorvel writes only this machine's own "
      "file there."));
  folder_ = new QLineEdit;
  folder_->setObjectName(QStringLiteral("folder"));
  folder_->setAccessibleName(QStringLiteral("Sync folder"));
  folder_->setPlaceholderText(QStringLiteral("A folder the sync tool shares"));
  chooseButton_ = new QPushButton(QStringLiteral("Choose…"));
  chooseButton_->setObjectName(QStringLiteral("choose"));
  chooseButton_->setAccessibleName(QStringLiteral("Choose the sync folder"));
  // Without auto-default, having the focus does not let Choose… take Return from the default
  // button.
  chooseButton_->setAutoDefault(false);
  auto* folderRow = new QHBoxLayout;
  folderRow->setSpacing(8);
  folderRow->addWidget(folder_, 1);
  folderRow->addWidget(chooseButton_);
  // Starts as the host name; refresh replaces it with the stored name while this machine is a
  // member.
  name_ = new QLineEdit(QSysInfo::machineHostName());
  name_->setObjectName(QStringLiteral("name"));
  name_->setAccessibleName(QStringLiteral("This machine's name"));
  name_->setMaxLength(100);
  auto* joinForm = new QFormLayout;
  joinForm->setContentsMargins(0, 0, 0, 0);
  joinForm->addRow(QStringLiteral("Folder"), folderRow);
  joinForm->addRow(QStringLiteral("This machine"), name_);
  joinPage_ = new QWidget;
  auto* joinStack = new QVBoxLayout(joinPage_);
  joinStack->setContentsMargins(0, 0, 0, 0);
  joinStack->setSpacing(kMeasures.spacing);
  joinStack->addWidget(about);
  joinStack->addLayout(joinForm);

  // A member.
  auto* kept = sheet::noteLabel(
      QStringLiteral("Quorvel takes in the other machines' changes as their files change, and "
                     "writes only this machine's own file here."));
  memberFolder_ = valueLabel();
  memberFolder_->setObjectName(QStringLiteral("memberFolder"));
  memberName_ = valueLabel();
  memberName_->setObjectName(QStringLiteral("memberName"));
  auto* memberForm = new QFormLayout;
  memberForm->setContentsMargins(0, 0, 0, 0);
  memberForm->addRow(QStringLiteral("Folder"), memberFolder_);
  memberForm->addRow(QStringLiteral("This machine"), memberName_);
  auto* machinesTitle = new QLabel(QStringLiteral("Machines in the folder"));
  machinesTitle->setFont(style::font(style::TextStyle::headline));
  machines_ = new QListWidget;
  machines_->setObjectName(QStringLiteral("machines"));
  machines_->setAccessibleName(QStringLiteral("Machines in the folder"));
  // A fixed height keeps the sheet's height, which fitHeight takes from the content, the same
  // however many machines there are.
  machines_->setFixedHeight(kMachinesHeight);
  machines_->setWordWrap(true);
  machines_->setSelectionMode(QAbstractItemView::NoSelection);
  machines_->setSpacing(3);
  machines_->setAlternatingRowColors(true);
  // No item can be selected, but the list still takes Tab focus, so its lines can be reached and
  // scrolled from the keyboard.
  machines_->setFocusPolicy(Qt::StrongFocus);
  memberPage_ = new QWidget;
  auto* memberStack = new QVBoxLayout(memberPage_);
  memberStack->setContentsMargins(0, 0, 0, 0);
  memberStack->setSpacing(kMeasures.spacing);
  memberStack->addWidget(kept);
  memberStack->addLayout(memberForm);
  // Kept as a group, so the title sits 4 pixels above the list rather than the 16 between rows.
  memberStack->addLayout(sheet::group({machinesTitle, machines_}));

  message_ = sheet::messageLabel();

  cancelButton_ = sheet::cancelButton(*this);
  cancelButton_->setObjectName(QStringLiteral("cancel"));
  joinButton_ = new QPushButton(QStringLiteral("Join"));
  joinButton_->setObjectName(QStringLiteral("join"));
  leaveButton_ = new QPushButton(QStringLiteral("Leave"));
  leaveButton_->setObjectName(QStringLiteral("leave"));
  // Without auto-default, having the focus never lets Return trigger Leave.
  leaveButton_->setAutoDefault(false);
  closeButton_ = new QPushButton(QStringLiteral("Close"));
  closeButton_->setObjectName(QStringLiteral("close"));
  // Leave goes on the left, then a stretch, then Cancel, Join and Close on the right. refresh
  // hides whichever buttons do not apply.
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(leaveButton_, 0, Qt::AlignVCenter);
  buttons->addStretch(1);
  for (QPushButton* button : {cancelButton_, joinButton_, closeButton_})
    buttons->addWidget(button, 0, Qt::AlignVCenter);

  // The same arrangement as sheet::layOut: title, both pages, the hidden message, then the
  // buttons.
  auto* stack = new QVBoxLayout(this);
  const int padding = kMeasures.padding;
  stack->setContentsMargins(padding, padding, padding, padding);
  stack->setSpacing(kMeasures.spacing);
  auto* heading = sheet::titleLabel(QStringLiteral("Sync folder"), kMeasures.titlePoints);
  heading->setObjectName(QStringLiteral("title"));
  stack->addWidget(heading, 0, Qt::AlignLeft);
  stack->addWidget(joinPage_);
  stack->addWidget(memberPage_);
  stack->addWidget(message_);
  stack->addLayout(buttons);

  // One tab chain runs through both pages. The widgets that refresh hides are left out of the
  // focus chain while they are hidden.
  setTabOrder(folder_, chooseButton_);
  setTabOrder(chooseButton_, name_);
  setTabOrder(name_, cancelButton_);
  setTabOrder(cancelButton_, joinButton_);
  setTabOrder(joinButton_, machines_);
  setTabOrder(machines_, leaveButton_);
  setTabOrder(leaveButton_, closeButton_);

  connect(chooseButton_, &QPushButton::clicked, this, &SyncFolderDialog::choose);
  connect(joinButton_, &QPushButton::clicked, this, &SyncFolderDialog::join);
  connect(leaveButton_, &QPushButton::clicked, this, &SyncFolderDialog::leave);
  connect(closeButton_, &QPushButton::clicked, this, &QDialog::accept);
  // Each keystroke in either field checks again whether Join can be pressed.
  connect(folder_, &QLineEdit::textChanged, this, &SyncFolderDialog::follow);
  connect(name_, &QLineEdit::textChanged, this, &SyncFolderDialog::follow);
}

void SyncFolderDialog::refresh() {
  const auto& membership = library_.syncMembership();
  const bool member = membership.has_value();
  // True on the first call and whenever membership flips. Only then is the message hidden and the
  // height refitted, so an error from join or leave stays visible through a syncChanged that
  // leaves membership as it was.
  const bool switched = !laidOut_ || member != member_;
  laidOut_ = true;
  member_ = member;
  joinPage_->setVisible(!member);
  cancelButton_->setVisible(!member);
  joinButton_->setVisible(!member);
  memberPage_->setVisible(member);
  leaveButton_->setVisible(member);
  closeButton_->setVisible(member);
  // Return presses the visible one: "Join" while not a member, "Close" while one.
  (member ? closeButton_ : joinButton_)->setDefault(true);

  if (member) {
    memberFolder_->setText(shownPath(membership->folder));
    memberFolder_->setToolTip(pathText(membership->folder));
    memberName_->setText(qText(membership->name));
    // A machine that leaves and joins again finds them as they were.
    folder_->setText(pathText(membership->folder));
    name_->setText(qText(membership->name));
    // Read once, so every machine line uses the same moment and zone.
    const Instant now = library_.now();
    const std::string zoneID = currentZoneID();
    // The list is rebuilt from scratch on each refresh, in the order syncMachines gives.
    machines_->clear();
    for (const SyncMachine& machine : library_.syncMachines()) {
      auto* item = new QListWidgetItem(machineText(machine, now, zoneID), machines_);
      if (machine.problem) item->setForeground(style::red());
    }
  }
  // Runs on every refresh because the library's joining state changes without any keystroke in the
  // fields.
  follow();
  if (switched) {
    message_->hide();
    // The page swap changes the content height; while membership stays the same, the fixed-height
    // list keeps the height unchanged.
    sheet::fitHeight(*this, kMeasures.width);
  }
}

// While a join is in progress, Join reads "Joining…" and it, the folder field, Choose… and the
// name field are disabled. Otherwise Join is enabled only when both trimmed fields are non-empty;
// for example, a folder of "  " trims to empty and leaves Join disabled.
void SyncFolderDialog::follow() {
  const bool joining = library_.joiningSyncFolder();
  joinButton_->setText(joining ? QStringLiteral("Joining…") : QStringLiteral("Join"));
  joinButton_->setEnabled(!joining && !folder_->text().trimmed().isEmpty() &&
                          !name_->text().trimmed().isEmpty());
  for (QWidget* field : {static_cast<QWidget*>(folder_), static_cast<QWidget*>(chooseButton_),
                         static_cast<QWidget*>(name_)})
    field->setEnabled(!joining);
}

void SyncFolderDialog::choose() {
  const QString start = folder_->text().trimmed();
  // Opens at the typed folder, or at home when the field is blank.
  const QString chosen = chooseFolder_(this, start.isEmpty() ? QDir::homePath() : start);
  if (chosen.isEmpty()) return;
  // Shown with native separators; join turns them back with fromNativeSeparators.
  folder_->setText(QDir::toNativeSeparators(chosen));
  // After a folder is chosen, the focus moves on to the next field.
  name_->setFocus();
}

void SyncFolderDialog::join() {
  const QString folder = folder_->text().trimmed();
  const QString name = name_->text().trimmed();
  // This repeats the conditions under which follow enables Join, so a call made while Join is
  // disabled, or during a running join, does nothing.
  if (folder.isEmpty() || name.isEmpty() || library_.joiningSyncFolder()) return;
  message_->hide();
  // The callback can run after the dialog is destroyed. self is then null, and the callback
  // returns without touching it.
  QPointer<SyncFolderDialog> self(this);
  library_.joinSyncFolder(std::filesystem::path(QDir::fromNativeSeparators(folder).toStdString()),
                          name.toStdString(),
                          [self](const std::expected<SyncReport, std::string>& joined) {
                            if (!self) return;
                            self->follow();
                            // Only a failure is shown here; the switch to the member page happens
                            // in refresh.
                            if (!joined) self->showMessage(qText(joined.error()));
                          });
  // Called right after the request, so Join shows "Joining…" and the fields lock as soon as the
  // library reports a join in progress.
  follow();
}

void SyncFolderDialog::leave() {
  // A failure shows the library's error. On success nothing changes here; the pages change in
  // refresh.
  if (auto left = library_.leaveSyncFolder(); !left) showMessage(qText(left.error()));
}

void SyncFolderDialog::showMessage(const QString& text) {
  // Shown at the sheet's 460-pixel width, with the height refitted to the message.
  sheet::showMessage(*this, *message_, text, kMeasures.width);
}

void SyncFolderDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Machines are followed only while the dialog is shown; hideEvent and the destructor turn this
  // off.
  library_.followSyncMachines(true);
  (member_ ? static_cast<QWidget*>(closeButton_) : static_cast<QWidget*>(folder_))->setFocus();
}

// Following is turned off before the base class handles the hide, pairing with showEvent.
void SyncFolderDialog::hideEvent(QHideEvent* event) {
  library_.followSyncMachines(false);
  QDialog::hideEvent(event);
}

}  // namespace quorvel
