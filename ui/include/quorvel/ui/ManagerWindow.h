// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>

#include <memory>

#include "quorvel/ui/AlertSettingsAccess.h"

class QLabel;

namespace quorvel {

class Board;
class Library;
class Timeline;

// What the user is told about a library file that cannot be read, beyond the store's one
// line, each on its own line: the file, the cause and the way out. Empty while it reads.
//
//   File: /home/ana/.local/share/Quorvel/pools-v1.json
//   Cause: top level: expected an object
//   To recover: repair the file where the cause points, or move it aside. Quorvel reads it
//   again as soon as it changes.
QString readFailureDetails(const Library& library);
// The error alert's text: the store's error as it is, then, while the library cannot be
// read, a blank line and the details.
QString errorAlertText(const Library& library);

// The pool manager window: the board under the notices the app has for its user. One says
// there is no tray, so this window is the app; the other that the library could not be read,
// with the details, for as long as that lasts. A frame in the app's light scheme, which screen
// readers announce as a window.
class ManagerWindow : public QWidget {
  Q_OBJECT

 public:
  ManagerWindow(Library& library, std::unique_ptr<Timeline> timeline, QWidget* parent = nullptr);
  ~ManagerWindow() override;

  // The window's first size on a screen whose free area is `available`: 960 × 650, less
  // where the screen is smaller (at 144 dpi a 1440 × 900 screen has 960 × 600 to offer).
  static QSize defaultSize(const QRect& available);

  // Where the board reads and writes a pool's alerts; see `Board::setAlertSettings`.
  void setAlertSettings(AlertSettingsAccess access);

  void setTrayMissing(bool missing);
  bool trayMissing() const;
  bool readFailureShown() const;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void followLibrary();
  void keepOnScreen();

  Library& library_;
  QLabel* trayNotice_;
  QLabel* readNotice_;
  Board* board_;
  bool placed_ = false;
};

}  // namespace quorvel
