// SPDX-License-Identifier: GPL-3.0-or-later
#include "quorvel/ui/ManagerWindow.h"

#include <QDir>
#include <QLabel>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

#include "look/Accessibility.h"
#include "quorvel/store/Library.h"
#include "quorvel/ui/Board.h"
#include "quorvel/ui/Palette.h"
#include "quorvel/ui/Style.h"
#include "quorvel/ui/TrayIcon.h"

namespace quorvel {

namespace {

// 960 by 650 is both the size set at construction and the upper bound that `defaultSize` shrinks
// to fit the screen.
constexpr QSize kDefaultSize(960, 650);

// Builds a full-width banner with the given background and ink text, padded 16 by 8, hidden until
// its owner shows it. Plain text format keeps paths and causes from being read as rich text.
QLabel* notice(QWidget* parent, const QColor& background) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setFont(style::font(style::TextStyle::callout));
  label->setContentsMargins(16, 8, 16, 8);
  label->setAutoFillBackground(true);
  QPalette colours = label->palette();
  colours.setColor(QPalette::Window, background);
  colours.setColor(QPalette::WindowText, Palette::ink());
  label->setPalette(colours);
  label->hide();
  return label;
}

}  // namespace

// Returns an empty string while the library is readable; callers use that emptiness to hide the
// notice. Otherwise it gives the file's path with native separators, the read failure's cause, and
// how to recover.
QString readFailureDetails(const Library& library) {
  if (!library.unreadable()) return {};
  const QString path =
      QDir::toNativeSeparators(QString::fromStdString(library.location().string()));
  return QStringLiteral(
             "File: %1\n"
             "Cause: %2\n"
             "To recover: repair the file where the cause points, or move it aside. Quorvel reads "
             "it again as soon as it changes.")
      .arg(path, QString::fromStdString(library.readFailure()));
}

// Combines the library's error with the read-failure details. With only one present, that one is
// returned alone. With both, they are joined by a blank line. For example, "Could not save" plus
// details gives "Could not save\n\nFile: …".
QString errorAlertText(const Library& library) {
  const QString error = QString::fromStdString(library.error().value_or(std::string()));
  const QString details = readFailureDetails(library);
  if (details.isEmpty()) return error;
  return error.isEmpty() ? details : error + QStringLiteral("\n\n") + details;
}

// Accessibility is installed before any child widget is made. The two notices are stacked above
// the board, and the board alone has stretch 1, so each notice takes only its own height.
ManagerWindow::ManagerWindow(Library& library, std::unique_ptr<Timeline> timeline, QWidget* parent)
    : QWidget(parent, Qt::Window), library_(library) {
  look::installAccessibility();
  setObjectName(QStringLiteral("managerWindow"));
  setWindowTitle(QStringLiteral("Quorvel"));
  style::useLightScheme(*this);
  setWindowIcon(trayIcon(TrayFigure{}));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  trayNotice_ = notice(this, Palette::mint());
  trayNotice_->setText(QStringLiteral(
      "This desktop has no system tray, so Quorvel runs in this window; closing it quits."));
  readNotice_ = notice(this, QColor(0xF6, 0xE3, 0xD4));
  // The path is there to be copied.
  readNotice_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(trayNotice_);
  layout->addWidget(readNotice_);
  board_ = new Board(library, std::move(timeline), this);
  layout->addWidget(board_, 1);

  // The connection is made before the first `followLibrary` call, so the notice reflects the
  // library from the start and follows every later change.
  connect(&library_, &Library::unreadableChanged, this, &ManagerWindow::followLibrary);
  followLibrary();
  resize(kDefaultSize);
}

ManagerWindow::~ManagerWindow() = default;

// Each side is capped separately. Available 1280×600 gives 960×600, and an empty rectangle leaves
// 960×650.
QSize ManagerWindow::defaultSize(const QRect& available) {
  return available.isEmpty() ? kDefaultSize : kDefaultSize.boundedTo(available.size());
}

void ManagerWindow::setAlertSettings(AlertSettingsAccess access) {
  board_->setAlertSettings(std::move(access));
}

void ManagerWindow::setTrayMissing(bool missing) {
  trayNotice_->setVisible(missing);
}

// Tests `isHidden` rather than `isVisible`, so the answer is right even before the window itself
// is shown.
bool ManagerWindow::trayMissing() const {
  return !trayNotice_->isHidden();
}

bool ManagerWindow::readFailureShown() const {
  return !readNotice_->isHidden();
}

// The text is replaced only when there is a failure to describe. When the library reads again, the
// notice is just hidden.
void ManagerWindow::followLibrary() {
  const QString details = readFailureDetails(library_);
  if (!details.isEmpty()) {
    readNotice_->setText(
        QStringLiteral("The pool library could not be read, so changes are paused.\n") + details);
  }
  readNotice_->setVisible(!details.isEmpty());
}

// The `placed_` flag confines sizing to the first show. A window the user has resized and later
// reshows keeps its size.
void ManagerWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (placed_) return;
  placed_ = true;
  if (QScreen* shown = screen()) resize(defaultSize(shown->availableGeometry()));
  // The frame is known once the window is up.
  QTimer::singleShot(0, this, &ManagerWindow::keepOnScreen);
}

// If the frame is not wholly within the screen's available area, the client size is shrunk by the
// frame's decoration but not below `minimumSizeHint`, then the frame is moved inside. Example:
// available x from 0 to 1919, fitted width 1000, left 1500 gives clamp(1500, 0, 920) = 920. The
// `max` pins the left edge to the area's left when the window is still wider than the screen.
void ManagerWindow::keepOnScreen() {
  QScreen* shown = screen();
  if (shown == nullptr) return;
  const QRect available = shown->availableGeometry();
  const QRect frame = frameGeometry();
  if (available.contains(frame)) return;
  const QSize decoration = frame.size() - size();
  resize(size().boundedTo(available.size() - decoration).expandedTo(minimumSizeHint()));
  const QRect fitted = frameGeometry();
  move(std::clamp(fitted.left(), available.left(),
                  std::max(available.left(), available.right() + 1 - fitted.width())),
       std::clamp(fitted.top(), available.top(),
                  std::max(available.top(), available.bottom() + 1 - fitted.height())));
}

}  // namespace quorvel
