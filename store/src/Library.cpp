#include "quorvel/store/Library.h"

#include <QPointer>

#include <algorithm>
#include <system_error>
#include <utility>

#include "FileWatcher.h"
#include "quorvel/core/DateText.h"
#include "quorvel/core/LibraryFile.h"
#include "quorvel/store/LibraryLocation.h"

namespace quorvel {

namespace {

constexpr std::chrono::milliseconds kMenuPeriod{30'000};
// A save is several events (temporary file, rename, folder sync): one reread after them.
constexpr std::chrono::milliseconds kWatchDelay{100};

}  // namespace

Library::Library(LibraryOptions options, std::shared_ptr<const Clock> clock,
                 std::unique_ptr<MenuTimer> timer, QObject* parent)
    : QObject(parent),
      clock_(clock ? std::move(clock) : std::make_shared<SystemClock>()),
      timer_(timer ? std::move(timer) : makeQtMenuTimer()) {
  const Instant start = clock_->now();
  auto sample = PoolBook::sample(start);
  if (!sample.pools.empty()) sample_ = std::move(sample.pools.front());
  menuClock_ = start;
  reviewSample_ = options.reviewSample;
  location_ = options.location ? std::move(*options.location) : defaultLocation();

  // Nothing is emitted here: nobody can be connected yet.
  if (reviewSample_) {
    book_ = PoolBook{{sample_}, 1};
  } else {
    location_ = resolveLinks(std::move(location_));
    disk_ = std::make_unique<DiskBook>(location_, options.lockPatience);
    // Watching starts before the read, so that a save landing in between is noticed.
    if (options.watchFile) {
      watcher_ = new FileWatcher(location_, kWatchDelay, this);
      connect(watcher_, &FileWatcher::changed, this, &Library::onFileChanged);
    }
    if (auto opened = disk_->read()) {
      book_ = std::move(*opened);
    } else {
      unreadable_ = true;
      readFailure_ = std::move(opened.error().description);
      error_ = std::string(kReadFailurePrefix) + readFailure_;
      if (watcher_) watcher_->stop();
    }
  }
  if (!book_.pools.empty()) selected_ = book_.pools.front().id;

  timer_->start(kMenuPeriod, [library = QPointer<Library>(this)] {
    if (!library) return;
    library->menuClock_ = library->clock_->now();
    emit library->menuClockChanged();
  });
}

Library::~Library() = default;

std::filesystem::path Library::defaultLocation() {
  return defaultLibraryLocation();
}

Instant Library::now() const {
  return clock_->now();
}

const Pool& Library::current() const {
  const auto& pools = book_.pools;
  if (selected_) {
    auto it = std::find_if(pools.begin(), pools.end(),
                           [&](const Pool& pool) { return pool.id == *selected_; });
    if (it != pools.end()) return *it;
  }
  return pools.empty() ? sample_ : pools.front();
}

bool Library::change(const Edit& edit) {
  if (unreadable_) {
    publishError(pausedMessage(readFailure_));
    return false;
  }
  if (reviewSample_) {
    PoolBook copy = book_;
    if (auto edited = edit(copy); !edited) {
      publishError(std::string(message(edited.error())));
      return false;
    }
    publishBook(std::move(copy));
    return true;
  }

  auto outcome = disk_->change(book_, edit);
  if (outcome.found) publishBook(std::move(*outcome.found));
  if (!outcome.saved) {
    if (outcome.saved.error().unreadable) {
      becomeUnreadable(std::move(outcome.saved.error().message));
    } else {
      publishError(std::move(outcome.saved.error().message));
    }
    return false;
  }
  publishBook(std::move(*outcome.saved));
  return true;
}

void Library::select(const Uuid& poolID) {
  selected_ = poolID;
  emit selectedChanged();
}

std::string Library::menuLabel() const {
  if (book_.pools.empty()) return "Quorvel";
  const Balance balance = book_.pools.front().balance(menuClock_);
  std::string label = std::to_string(balance.remaining);
  if (!balance.next) return label + " left";
  return label + " \u00B7 " + menuCountdown(menuClock_, *balance.next);
}

void Library::clearError() {
  error_.reset();
  emit errorChanged();
}

void Library::publishBook(PoolBook book) {
  book_ = std::move(book);
  // The label is read at the menu clock, and a use just logged lies after its last tick:
  // brought up to now, the label counts it at once instead of at the next tick.
  menuClock_ = clock_->now();
  emit bookChanged();
}

void Library::publishError(std::string text) {
  error_ = std::move(text);
  emit errorChanged();
}

void Library::becomeUnreadable(std::string cause) {
  unreadable_ = true;
  readFailure_ = std::move(cause);
  if (watcher_) watcher_->stop();
  if (book_ != PoolBook{}) publishBook(PoolBook{});
  publishError(std::string(kReadFailurePrefix) + readFailure_);
}

void Library::onFileChanged() {
  if (unreadable_) return;
  auto polled = disk_->poll();
  if (!polled) {
    becomeUnreadable(std::move(polled.error().description));
  } else if (*polled && **polled != book_) {
    publishBook(std::move(**polled));
  }
}

}  // namespace quorvel
