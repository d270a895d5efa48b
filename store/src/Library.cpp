// SPDX-License-Identifier: GPL-3.0-or-later
#include "quorvel/store/Library.h"

#include <QMetaObject>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>

#include <mutex>

#include <algorithm>
#include <system_error>
#include <utility>

#include "FileWatcher.h"
#include "quorvel/core/LibraryFile.h"
#include "quorvel/core/Presentation.h"
#include "quorvel/store/ConflictCopies.h"
#include "quorvel/store/ConflictMerge.h"
#include "quorvel/store/LibraryLocation.h"

namespace quorvel {

namespace {

constexpr std::chrono::milliseconds kMenuPeriod{30'000};
// A save is several events (temporary file, rename, folder sync): one reread after them.
constexpr std::chrono::milliseconds kWatchDelay{100};

// The first try again after a failed read; each later one waits twice as long.
constexpr std::chrono::milliseconds kFirstReread{100};

// The wait before try number `attempt` (from 1) after a failed read, or nothing when the
// tries so far have used up `patience`: 100, 200, 400, 800 ms for 1.5 s.
std::optional<std::chrono::milliseconds> rereadDelay(int attempt,
                                                     std::chrono::milliseconds patience) {
  std::chrono::milliseconds waited{0};
  std::chrono::milliseconds next = kFirstReread;
  for (int i = 1; i < attempt; ++i) {
    waited += next;
    next *= 2;
  }
  if (waited >= patience) return std::nullopt;
  return std::min(next, patience - waited);
}

// Merges the conflict copies beside the library at `given`, if any, in a change of its own
// on the calling thread, and says what the user should know.
std::vector<std::string> mergeWaitingCopies(const std::filesystem::path& given,
                                            std::chrono::milliseconds lockPatience) {
  if (conflictCopiesBeside(resolveLinks(given)).empty()) return {};
  DiskBook disk(given, lockPatience);
  // The reading that follows publishes the result, and tells a library that cannot be read.
  auto shown = disk.read();
  if (!shown) return {};
  ConflictMerge merged = mergeConflictCopies(disk, *shown);
  // An unreadable library is told by that reading, as for any other read.
  if (merged.outcome && !merged.outcome->saved && !merged.outcome->saved.error().unreadable) {
    merged.notes.push_back("The conflict copies beside the library could not be merged yet: " +
                           merged.outcome->saved.error().message);
  }
  return std::move(merged.notes);
}

}  // namespace

// The link between the store and the reads running for it on other threads: a read that
// ends after the store is gone posts nothing.
class Library::Reader {
 public:
  explicit Reader(Library* library) : library_(library) {}

  void forget() {
    std::lock_guard hold(mutex_);
    library_ = nullptr;
  }

  void post(std::uint64_t changes, std::shared_ptr<BookReading> reading,
            std::vector<std::string> notes) {
    std::lock_guard hold(mutex_);
    if (library_ == nullptr) return;
    // Queued to the store's thread; dropped with the store if it goes first.
    QMetaObject::invokeMethod(
        library_,
        [library = library_, changes, reading = std::move(reading), notes = std::move(notes)] {
          library->onRead(changes, reading, notes);
        },
        Qt::QueuedConnection);
  }

 private:
  std::mutex mutex_;
  Library* library_;
};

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
    disk_ = std::make_unique<DiskBook>(location_, options.lockPatience);
    if (options.sweepAtStart) disk_->sweepInterruptedSaves();
    // Watching starts before the read, so that a save landing in between is noticed.
    if (options.watchFile) {
      reader_ = std::make_shared<Reader>(this);
      rereadPatience_ = options.rereadPatience;
      lockPatience_ = options.lockPatience;
      retry_ = new QTimer(this);
      retry_->setSingleShot(true);
      connect(retry_, &QTimer::timeout, this, &Library::startRead);
      watcher_ = new FileWatcher(location_, kWatchDelay, this);
      connect(watcher_, &FileWatcher::changed, this, &Library::onFileChanged);
    }
    if (auto opened = disk_->read()) {
      book_ = std::move(*opened);
    } else {
      unreadable_ = true;
      readFailure_ = std::move(opened.error().description);
      error_ = std::string(kReadFailurePrefix) + readFailure_;
      errorFromReading_ = true;
    }
  }
  if (!book_.pools.empty()) selected_ = book_.pools.front().id;
  // Conflict copies that waited while the app was not running are merged at once.
  if (watcher_) startRead();

  timer_->start(kMenuPeriod, [library = QPointer<Library>(this)] {
    if (!library) return;
    library->menuClock_ = library->clock_->now();
    emit library->menuClockChanged();
  });
}

Library::~Library() {
  if (reader_) reader_->forget();
}

const std::filesystem::path& Library::location() const {
  return disk_ ? disk_->location() : location_;
}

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
    errorFromReading_ = true;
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

  ++changes_;
  // Conflict copies waiting beside the library are merged first, in the same change: the edit
  // then acts on every entry either machine logged.
  ConflictMerge merged = changeMergingCopies(*disk_, book_, edit);
  auto& outcome = *merged.outcome;
  if (outcome.found) publishBook(std::move(*outcome.found));
  if (!outcome.saved) {
    if (outcome.saved.error().unreadable) {
      becomeUnreadable(std::move(outcome.saved.error().message));
    } else {
      publishError(std::move(outcome.saved.error().message));
    }
    return false;
  }
  // The file read well under the lock: no failed read is left to try again.
  failedReads_ = 0;
  if (retry_) retry_->stop();
  publishBook(std::move(*outcome.saved));
  tellOnce(merged.notes);
  return true;
}

void Library::tellOnce(const std::vector<std::string>& notes) {
  // Said once: a copy that cannot be read stays, and is tried again at every event.
  std::string told;
  for (const auto& note : notes) {
    if (!toldNotes_.insert(note).second) continue;
    if (!told.empty()) told += '\n';
    told += note;
  }
  if (!told.empty()) publishError(std::move(told));
}

void Library::select(const Uuid& poolID) {
  selected_ = poolID;
  emit selectedChanged();
}

std::string Library::menuLabel() const {
  return quorvel::menuLabel(book_, menuClock_);
}

void Library::clearError() {
  error_.reset();
  errorFromReading_ = false;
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
  errorFromReading_ = false;
  emit errorChanged();
}

void Library::becomeUnreadable(std::string cause) {
  const bool was = unreadable_;
  unreadable_ = true;
  readFailure_ = std::move(cause);
  if (book_ != PoolBook{}) publishBook(PoolBook{});
  publishError(std::string(kReadFailurePrefix) + readFailure_);
  errorFromReading_ = true;
  if (!was) emit unreadableChanged();
}

void Library::becomeReadable() {
  unreadable_ = false;
  readFailure_.clear();
  if (errorFromReading_) {
    errorFromReading_ = false;
    error_.reset();
    emit errorChanged();
  }
  emit unreadableChanged();
}

void Library::onFileChanged() {
  if (reading_) {
    readAgain_ = true;
    return;
  }
  // A try again is due soon and reads the file as it will be then.
  if (retry_->isActive()) return;
  startRead();
}

void Library::startRead() {
  if (reading_) return;
  reading_ = true;
  readAgain_ = false;
  // After a failure the file is read whatever it looks like: it may be the one last read
  // well, moved back.
  std::optional<FileIdentity> known;
  if (!unreadable_ && failedReads_ == 0) known = disk_->identity();
  // Conflict copies a sync tool set beside the library are merged first; the reading then
  // finds the merged file.
  QThreadPool::globalInstance()->start([reader = reader_, given = disk_->given(), known,
                                        changes = changes_, patience = lockPatience_] {
    auto notes = mergeWaitingCopies(given, patience);
    reader->post(changes, std::make_shared<BookReading>(DiskBook::look(given, known)),
                 std::move(notes));
  });
}

void Library::onRead(std::uint64_t changes, const std::shared_ptr<BookReading>& reading,
                     const std::vector<std::string>& notes) {
  reading_ = false;
  tellOnce(notes);
  const auto next = [this] {
    if (readAgain_) startRead();
  };
  // A change since the read began found the file as it was then, or newer. A failed read
  // still waiting to be tried again is tried now.
  if (changes != changes_) {
    if (readAgain_ || (failedReads_ > 0 && !retry_->isActive())) startRead();
    return;
  }

  if (!reading->book) {
    if (unreadable_) return next();
    ++failedReads_;
    if (const auto delay = rereadDelay(failedReads_, rereadPatience_)) {
      retry_->start(*delay);
      return;
    }
    failedReads_ = 0;
    becomeUnreadable(reading->book.error().description);
    return next();
  }
  failedReads_ = 0;
  if (*reading->book) {
    disk_->take(*reading);
    if (**reading->book != book_ || unreadable_) publishBook(std::move(**reading->book));
  }
  if (unreadable_) becomeReadable();
  next();
}

}  // namespace quorvel
