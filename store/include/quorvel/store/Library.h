#pragma once

#include <QObject>

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "quorvel/core/PoolBook.h"
#include "quorvel/store/Clock.h"
#include "quorvel/store/DiskBook.h"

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
  // Reload and publish when another writer changes the file while this store is idle.
  bool watchFile = false;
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
// A library location that is a symbolic link is resolved once, at construction: the lock,
// the temporary file and the rename all happen beside the link's target, so the link stays
// a link and every writer, whichever of the two paths it was given, takes the same lock.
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
  const std::optional<std::string>& error() const { return error_; }
  // The instant the label is read at: the last tick of the menu clock, or the last
  // publication of the book when that came later.
  Instant menuClock() const { return menuClock_; }
  bool reviewSample() const { return reviewSample_; }
  const Pool& sample() const { return sample_; }
  // Where the file is read and written: the given location, with symbolic links resolved
  // outside review mode.
  const std::filesystem::path& location() const { return location_; }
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

 signals:
  void bookChanged();
  void selectedChanged();
  void errorChanged();
  void menuClockChanged();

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

  void publishBook(PoolBook book);
  void publishError(std::string text);
  // From now on the file is left exactly as it is.
  void becomeUnreadable(std::string cause);
  void onFileChanged();
};

}  // namespace quorvel
