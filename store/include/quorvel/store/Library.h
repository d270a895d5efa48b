// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/core/PoolBook.h"
#include "quorvel/store/Clock.h"
#include "quorvel/store/DiskBook.h"
#include "quorvel/store/SyncFolder.h"

class QTimer;

namespace quorvel {

// A repeating tick on the thread that owns the store; tests fire it by hand.
class MenuTimer {
 public:
  virtual ~MenuTimer() = default;
  // Starts ticking every `period`; the first tick comes one period after the call.
  virtual void start(std::chrono::milliseconds period, std::function<void()> tick) = 0;
};

// The Qt timer behind the menu clock of the running app.
std::unique_ptr<MenuTimer> makeQtMenuTimer();

struct LibraryOptions {
  // Started with "--review-sample": only the sample pool, nothing read or written.
  bool reviewSample = false;
  // Where the library file lives; the default location when absent.
  std::optional<std::filesystem::path> location;
  // Reload and publish when another writer changes the file while this store is idle. The
  // reload runs off the store's thread; the store publishes when it is done. A watching
  // store also merges the conflict copies a file-sync tool sets beside the library, at start
  // and at every file event, off its thread too, and publishes the merged book; what the
  // user should know of a merge (a setting changed on both machines) becomes `error`.
  //
  // A watching store whose library is a member of a sync folder (see SyncFolder.h) also
  // watches that folder, and joins it at start and whenever another machine's file there
  // changes or appears: off its thread, as a change that edits nothing, after which it
  // publishes the joined book and tells the join's notes as `error`. Should the platform
  // refuse the folder's watch, it joins at every tick of the menu clock instead.
  bool watchFile = false;
  // How long a watched file may keep failing to read after it changed before the store
  // calls it unreadable: a writer that rewrites the file in place is seen half-done.
  std::chrono::milliseconds rereadPatience{1500};
  // Remove the temporary files of killed saves at start, as a save does.
  bool sweepAtStart = false;
  // How long a change waits for another writer to finish before it gives up. The app
  // changes the library on its UI thread, so this stays short.
  std::chrono::milliseconds lockPatience{3000};
};

class FileWatcher;

// The one store of the application: owns the book, the selection, the one-line error and
// the menu clock; loads the library file at creation and saves before it publishes.
//
// Construction publishes nothing: a view reads `book`, `selected`, `error` and `menuClock`
// when it connects, then follows the change signals, which report every change made after
// construction. The file is read, the first pool selected and any read error set before
// the constructor returns.
//
// A library location that is a symbolic link is followed again at every read and change:
// the lock, the temporary file and the rename all happen beside the link's current target,
// so the link stays a link and every writer, whichever path it was given, takes the same
// lock.
//
// A watching store that cannot read the file after it changed tries again for
// `rereadPatience` before it calls the library unreadable; while unreadable it keeps
// watching, and once the file reads again it publishes that book, drops the read error and
// takes changes again. It never writes over a file it could not read.
class Library : public QObject {
  Q_OBJECT

 public:
  Library(LibraryOptions options, std::shared_ptr<const Clock> clock,
          std::unique_ptr<MenuTimer> timer, QObject* parent = nullptr);
  ~Library() override;

  // The platform's per-user data folder + "Quorvel/pools-v1.json" (see LibraryLocation.h).
  static std::filesystem::path defaultLocation();

  const PoolBook& book() const { return book_; }
  const std::optional<Uuid>& selected() const { return selected_; }
  // The one line the app shows its user: why a change was refused, why the file could not be
  // read, or what a merge of conflict copies should tell.
  const std::optional<std::string>& error() const { return error_; }
  // The instant the label is read at: the last tick of the menu clock, or the last
  // publication of the book when that came later.
  Instant menuClock() const { return menuClock_; }
  bool reviewSample() const { return reviewSample_; }
  const Pool& sample() const { return sample_; }
  // Where the file is read and written: the given location, with symbolic links resolved
  // (outside review mode) as they stood at the last read or change.
  const std::filesystem::path& location() const;
  // The file failed to read: the book is empty and every change is refused until it reads
  // again. Reported by `unreadableChanged`.
  bool unreadable() const { return unreadable_; }
  // Why the file could not be read, while `unreadable`; empty otherwise.
  const std::string& readFailure() const { return readFailure_; }
  // The store's present instant.
  Instant now() const;

  // The selected pool, else the first pool, else the sample pool.
  const Pool& current() const;
  // Applies `edit` to a copy of the book, saves it (outside review mode) and publishes it.
  // On failure publishes `error` and returns false; the book and the file stay as they were.
  // Outside review mode the edit runs under the writers' lock on the book as it is on disk
  // (another process may have saved since), so an edit finds its pool by id in the book it
  // is handed. Waits at most `LibraryOptions::lockPatience` for the lock.
  bool change(const Edit& edit);
  void select(const Uuid& poolID);
  // The menu-bar label of the first pool at `menuClock`: "Quorvel", "7 left" or "7 · 2h 5m".
  std::string menuLabel() const;
  // The user dismissed the error.
  void clearError();

  // The sync folder the library is a member of, as the user's settings said when last
  // followed (at creation, at `followSyncMembership`, after a join or a leave); never in
  // review mode. Reported by `syncChanged`.
  const std::optional<SyncMembership>& syncMembership() const { return membership_; }
  // The user's settings changed (here or in another program): follows the membership they
  // now give, watching the new folder, if any, and joining it at once.
  void followSyncMembership();
  // The machines whose files are in the folder, this machine first, as last looked at; empty
  // while not a member or not followed. Looking reads every machine's file, so it runs off
  // this thread, and only while someone follows the list.
  const std::vector<SyncMachine>& syncMachines() const { return machines_; }
  // While followed, the machines are looked at now, after every join and at every change of
  // membership, and published with `syncChanged`.
  void followSyncMachines(bool follow);

  using JoinDone = std::function<void(const std::expected<SyncReport, std::string>&)>;
  // Makes this library a member of `folder` under `name` (the host name when absent) and
  // joins it, off this thread; then follows the new membership and rereads the library.
  // `done` runs on this thread with the report or a one-line failure, unless the store is
  // gone by then. One join at a time: a second one meanwhile is refused.
  void joinSyncFolder(std::filesystem::path folder, std::optional<std::string> name, JoinDone done);
  bool joiningSyncFolder() const { return joining_; }
  // Ends the membership (the library and the folder stay as they are) and stops watching the
  // folder. A one-line failure otherwise.
  std::expected<void, std::string> leaveSyncFolder();

 signals:
  void bookChanged();
  void selectedChanged();
  void errorChanged();
  void menuClockChanged();
  void unreadableChanged();
  // The membership, the machines or whether a join is under way changed.
  void syncChanged();

 private:
  PoolBook book_;
  std::optional<Uuid> selected_;
  std::optional<std::string> error_;
  bool reviewSample_ = false;
  Pool sample_;
  std::filesystem::path location_;
  Instant menuClock_;
  bool unreadable_ = false;
  std::string readFailure_;

  std::shared_ptr<const Clock> clock_;
  std::unique_ptr<MenuTimer> timer_;
  std::unique_ptr<DiskBook> disk_;  // absent in review mode
  FileWatcher* watcher_ = nullptr;  // a child; absent unless watching

  // Reads of a changed file run off this thread and post their result back.
  class Reader;
  std::shared_ptr<Reader> reader_;
  bool reading_ = false;    // a read is running
  bool readAgain_ = false;  // the file changed again while it ran
  int failedReads_ = 0;     // in a row, since the file last read well
  std::chrono::milliseconds rereadPatience_{0};
  std::chrono::milliseconds lockPatience_{0};
  // Notes of merges already told, so that a copy left in place is not told at every event.
  std::set<std::string> toldNotes_;
  QTimer* retry_ = nullptr;  // a child; the next try after a failed read
  // Counts changes: a read started before a change is older than what the change found.
  std::uint64_t changes_ = 0;
  // The published error is the read failure or the refusal it caused.
  bool errorFromReading_ = false;

  void publishBook(PoolBook book);
  // Publishes as `error` the notes not told before.
  void tellOnce(const std::vector<std::string>& notes);
  void publishError(std::string text);
  // Until the file reads again it is left exactly as it is.
  void becomeUnreadable(std::string cause);
  void becomeReadable();
  void onFileChanged();
  void onSyncFolderChanged();
  void startRead();
  void onRead(std::uint64_t changes, const std::shared_ptr<BookReading>& reading,
              const std::vector<std::string>& notes, bool joined);
  void watchSyncFolder();
  // Takes `membership` as the library's, watching its folder; joins it at once with `join`.
  void adoptMembership(std::optional<SyncMembership> membership, bool join);
  void lookAtSyncMachines();

  std::optional<SyncMembership> membership_;
  FileWatcher* folderWatcher_ = nullptr;  // a child; only while a watching store is a member
  bool joinPending_ = false;              // the folder changed since the last join
  bool joinAlways_ = false;               // the next join runs even when no machine file changed
  bool joining_ = false;                  // joinSyncFolder is under way
  std::vector<SyncMachine> machines_;
  bool followMachines_ = false;
  bool lookingAtMachines_ = false;
  bool lookAgain_ = false;
};

}  // namespace quorvel
