// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>
#include <QString>

#include <functional>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QWidget;

namespace quorvel {

class Library;

// The tray menu's "Sync folder…": this library's membership of a folder that a file-sync
// tool keeps equal between machines.
//
// Not a member: what a sync folder does, the folder (typed, or chosen with "Choose…"), this
// machine's name there (the host name to begin with) and "Join", the default button, enabled
// while both are filled in. A member: the folder, this machine's name, the machines whose
// files are there (this one first, marked "this machine"; when each last wrote, how many
// entries it holds, or why its file is skipped), "Leave" and "Close", the default. A join
// runs off the UI thread; a failure is one line in the dialog. Escape closes it.
//
// It follows the library: a membership begun or ended elsewhere (quorvelctl) shows at once,
// and the machines are looked at while it is shown.
class SyncFolderDialog : public QDialog {
  Q_OBJECT

 public:
  // Asks the user for a folder, starting at `start`; empty when the user cancels.
  using FolderChooser = std::function<QString(QWidget* parent, const QString& start)>;

  explicit SyncFolderDialog(Library& library, QWidget* parent = nullptr);
  ~SyncFolderDialog() override;

  // Replaces the folder dialog ("Choose…"), for tests.
  void setFolderChooser(FolderChooser chooser) { chooseFolder_ = std::move(chooser); }

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void build();
  void refresh();
  void follow();
  void choose();
  void join();
  void leave();
  void showMessage(const QString& text);

  Library& library_;
  FolderChooser chooseFolder_;
  bool member_ = false;
  bool laidOut_ = false;

  QWidget* joinPage_ = nullptr;
  QLineEdit* folder_ = nullptr;
  QPushButton* chooseButton_ = nullptr;
  QLineEdit* name_ = nullptr;
  QPushButton* cancelButton_ = nullptr;
  QPushButton* joinButton_ = nullptr;

  QWidget* memberPage_ = nullptr;
  QLabel* memberFolder_ = nullptr;
  QLabel* memberName_ = nullptr;
  QListWidget* machines_ = nullptr;
  QPushButton* leaveButton_ = nullptr;
  QPushButton* closeButton_ = nullptr;

  QLabel* message_ = nullptr;
};

}  // namespace quorvel
