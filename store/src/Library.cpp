// SPDX-License-Identifier: GPL-3.0-or-later
#include "quorvel/store/Library.h"

#include <QMetaObject>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>

#include <mutex>

#include <algorithm>
#include <iterator>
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

// Brings the library at `given` up to date with its sync folder, on the calling thread: a
// change that edits nothing joins the folder under the writers' lock. With `always` false,
// only when a machine's file changed since this machine last joined. Says what the user
// should know.
std::vector<std::string> joinFolderNow(const std::filesystem::path& given,
                                       const SyncMembership& membership, bool always,
                                       std::chrono::milliseconds lockPatience,
                                       const std::shared_ptr<const Clock>& clock) {
  // Its own write leaves nothing waiting: the join it set off ends here.
  if (!always && !syncChangesWaiting(membership)) return {};
  DiskBook disk(given, lockPatience, clock);
  // Nothing known: the change reads the file under the lock, and only what it saves counts.
  auto outcome =
      disk.change(PoolBook{}, [](PoolBook&) -> std::expected<void, PoolError> { return {}; });
  std::vector<std::string> notes;
  if (outcome.sync) notes = std::move(outcome.sync->notes);
  // An unreadable library is told by the reading that follows, as for any other read.
  if (!outcome.saved && !outcome.saved.error().unreadable)
    notes.push_back("The sync folder could not be joined: " + outcome.saved.error().message);
  return notes;
}

// The files other machines write in a sync folder: "quorvel-machine-<ID>.json", never this
// machine's own (`own`, empty before its first join) nor a temporary file.
FileWatch::EntryFilter otherMachineFiles(std::string own) {
  return [own = std::move(own)](std::string_view name) {
    return name.starts_with("quorvel-machine-") && name.ends_with(".json") && name != own;
  };
}

bool sameMembership(const std::optional<SyncMembership>& a,
                    const std::optional<SyncMembership>& b) {
  if (!a || !b) return a.has_value() == b.has_value();
  return a->folder == b->folder && a->library == b->library && a->name == b->name;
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
            std::vector<std::string> notes, bool joined) {
    deliver([changes, reading = std::move(reading), notes = std::move(notes),
             joined](Library& library) { library.onRead(changes, reading, notes, joined); });
  }

  // Runs `then` on the store's thread; dropped with the store if it goes first.
  void deliver(std::function<void(Library&)> then) {
    std::lock_guard hold(mutex_);
    if (library_ == nullptr) return;
    QMetaObject::invokeMethod(
        library_, [library = library_, then = std::move(then)] { then(*library); },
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
    disk_ = std::make_unique<DiskBook>(location_, options.lockPatience, clock_);
    if (options.sweepAtStart) disk_->sweepInterruptedSaves();
    reader_ = std::make_shared<Reader>(this);
    lockPatience_ = options.lockPatience;
    // Watching starts before the read, so that a save landing in between is noticed.
    if (options.watchFile) {
      rereadPatience_ = options.rereadPatience;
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
  if (disk_) {
    membership_ = syncMembershipFor(location());
    watchSyncFolder();
  }
  // Conflict copies that waited while the app was not running are merged at once, and the
  // machines' files written meanwhile joined.
  if (watcher_) {
    joinPending_ = joinAlways_ = membership_.has_value();
    startRead();
  }

  timer_->start(kMenuPeriod, [library = QPointer<Library>(this)] {
    if (!library) return;
    library->menuClock_ = library->clock_->now();
    emit library->menuClockChanged();
    // Without a watch on the folder, the clock is what remains to notice other machines.
    if (library->folderWatcher_ && !library->folderWatcher_->active())
      library->onSyncFolderChanged();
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
    if (const EditResult edited = edit(copy); edited.isRefused()) {
      publishError(edited.text());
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
  if (outcome.sync) tellOnce(outcome.sync->notes);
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

void Library::onSyncFolderChanged() {
  joinPending_ = true;
  onFileChanged();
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
  // An unreadable library is left as it is: nothing is joined into it.
  std::optional<SyncMembership> join;
  if (std::exchange(joinPending_, false) && !unreadable_) join = membership_;
  const bool always = std::exchange(joinAlways_, false);
  // Conflict copies a sync tool set beside the library are merged first, then the folder
  // joined; the reading then finds the merged file.
  QThreadPool::globalInstance()->start([reader = reader_, given = disk_->given(), known,
                                        changes = changes_, patience = lockPatience_, join, always,
                                        clock = clock_] {
    auto notes = mergeWaitingCopies(given, patience);
    if (join) {
      std::ranges::move(joinFolderNow(given, *join, always, patience, clock),
                        std::back_inserter(notes));
    }
    reader->post(changes, std::make_shared<BookReading>(DiskBook::look(given, known)),
                 std::move(notes), join.has_value());
  });
}

void Library::onRead(std::uint64_t changes, const std::shared_ptr<BookReading>& reading,
                     const std::vector<std::string>& notes, bool joined) {
  reading_ = false;
  tellOnce(notes);
  // Another machine's file changed: what it says of itself may have too.
  if (joined && followMachines_) lookAtSyncMachines();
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

void Library::watchSyncFolder() {
  if (folderWatcher_) {
    folderWatcher_->stop();
    folderWatcher_->deleteLater();
    folderWatcher_ = nullptr;
  }
  // Only a watching store follows other writers.
  if (!membership_ || !watcher_) return;
  const auto machine = syncMachineID();
  folderWatcher_ = new FileWatcher(
      FileWatch(membership_->folder, otherMachineFiles(machine ? machineFileName(*machine) : "")),
      kWatchDelay, this);
  connect(folderWatcher_, &FileWatcher::changed, this, &Library::onSyncFolderChanged);
}

void Library::followSyncMembership() {
  if (disk_) adoptMembership(syncMembershipFor(location()), true);
}

void Library::adoptMembership(std::optional<SyncMembership> membership, bool join) {
  if (sameMembership(membership, membership_)) return;
  membership_ = std::move(membership);
  watchSyncFolder();
  machines_.clear();
  if (membership_ && watcher_ && join) {
    joinAlways_ = true;
    onSyncFolderChanged();
  }
  if (followMachines_) lookAtSyncMachines();
  emit syncChanged();
}

void Library::followSyncMachines(bool follow) {
  followMachines_ = follow;
  if (follow) lookAtSyncMachines();
}

void Library::lookAtSyncMachines() {
  if (!membership_ || !reader_) return;
  if (lookingAtMachines_) {
    lookAgain_ = true;
    return;
  }
  lookingAtMachines_ = true;
  lookAgain_ = false;
  QThreadPool::globalInstance()->start([reader = reader_, membership = *membership_] {
    auto machines = quorvel::syncMachines(membership);
    reader->deliver([folder = membership.folder, machines = std::move(machines)](Library& library) {
      library.lookingAtMachines_ = false;
      // A list of a folder left meanwhile is not shown.
      if (library.membership_ && library.membership_->folder == folder) {
        library.machines_ = machines;
        emit library.syncChanged();
      }
      if (library.lookAgain_ && library.followMachines_) library.lookAtSyncMachines();
    });
  });
}

void Library::joinSyncFolder(std::filesystem::path folder, std::optional<std::string> name,
                             JoinDone done) {
  const auto refuse = [&](std::string why) { done(std::unexpected(std::move(why))); };
  if (!disk_) return refuse("The review sample is never saved, so it joins no sync folder.");
  if (unreadable_) return refuse(pausedMessage(readFailure_));
  if (joining_) return refuse("A sync folder is being joined already.");
  joining_ = true;
  emit syncChanged();
  QThreadPool::globalInstance()->start([reader = reader_, library = location(),
                                        folder = std::move(folder), name = std::move(name),
                                        done = std::move(done), clock = clock_] {
    auto joined = quorvel::joinSyncFolder(library, folder, name, SyncPlaces::standard(), clock);
    reader->deliver([joined = std::move(joined), done](Library& store) {
      store.joining_ = false;
      if (joined) store.tellOnce(joined->notes);
      // Joined just now: the new folder's watch is enough.
      store.adoptMembership(syncMembershipFor(store.location()), false);
      // The join saved the library: a reading publishes it.
      if (store.watcher_) {
        store.onFileChanged();
      } else if (auto book = store.disk_->read(); book && *book != store.book_) {
        store.publishBook(std::move(*book));
      }
      emit store.syncChanged();
      done(joined);
    });
  });
}

std::expected<void, std::string> Library::leaveSyncFolder() {
  if (!disk_) return {};
  auto left = quorvel::leaveSyncFolder();
  followSyncMembership();
  return left;
}

}  // namespace quorvel
