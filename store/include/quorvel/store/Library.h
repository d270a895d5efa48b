#pragma once

#include <QObject>

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "quorvel/core/PoolBook.h"
#include "quorvel/store/Clock.h"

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
};

// An edit of the book: runs on a copy, and either changes it or fails leaving no trace.
using Edit = std::function<std::expected<void, PoolError>(PoolBook&)>;

// The one store of the application: owns the book, the selection, the one-line error and
// the menu clock; loads the library file at creation and saves before it publishes.
class Library : public QObject {
  Q_OBJECT

 public:
  Library(LibraryOptions options, std::shared_ptr<const Clock> clock,
          std::unique_ptr<MenuTimer> timer, QObject* parent = nullptr);
  ~Library() override;

  // The platform's per-user data folder + "Quorvel/pools-v1.json".
  static std::filesystem::path defaultLocation();

  const PoolBook& book() const { return book_; }
  const std::optional<Uuid>& selected() const { return selected_; }
  const std::optional<std::string>& error() const { return error_; }
  Instant menuClock() const { return menuClock_; }
  bool reviewSample() const { return reviewSample_; }
  const Pool& sample() const { return sample_; }
  const std::filesystem::path& location() const { return location_; }
  bool unreadable() const { return unreadable_; }
  // The store's present instant.
  Instant now() const;

  // The selected pool, else the first pool, else the sample pool.
  const Pool& current() const;
  // Applies `edit` to a copy of the book, saves it (outside review mode) and publishes it.
  // On failure publishes `error` and returns false; the book and the file stay as they were.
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

  std::shared_ptr<const Clock> clock_;
  std::unique_ptr<MenuTimer> timer_;
  struct Sync;  // what keeps this store in step with the file on disk
  std::unique_ptr<Sync> sync_;
};

}  // namespace quorvel
