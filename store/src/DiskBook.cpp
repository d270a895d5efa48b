// SPDX-License-Identifier: GPL-3.0-or-later
#include "quorvel/store/DiskBook.h"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "BookCache.h"
#include "FileLock.h"
#include "FilePlacing.h"
#include "SyncRound.h"
#include "quorvel/core/LibraryFile.h"
#include "quorvel/store/LibraryLocation.h"

namespace quorvel {

namespace {

// Anything at all at `path`, including a folder or a dangling link. A path that cannot be
// examined counts as existing, so that a file hidden by a permission fault is never
// replaced by a fresh one; a name too long for the file system cannot name anything.
bool somethingAt(const std::filesystem::path& path) {
  std::error_code ec;
  const auto status = std::filesystem::symlink_status(path, ec);
  if (!ec) return std::filesystem::exists(status);
  return ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory &&
         ec != std::errc::filename_too_long;
}

// The folder that holds `location`; "." for a bare file name.
std::filesystem::path folderOf(const std::filesystem::path& location) {
  auto folder = location.parent_path();
  return folder.empty() ? std::filesystem::path(".") : folder;
}

// Removes folders this store made, deepest first, as long as they are empty.
void removeFolders(const std::vector<std::filesystem::path>& created) {
  std::error_code ignored;
  for (auto it = created.rbegin(); it != created.rend(); ++it) {
    std::filesystem::remove(*it, ignored);
  }
}

// Creates the missing folders above `location`, private to the user, and lists the ones it
// made, outermost first.
std::expected<std::vector<std::filesystem::path>, std::string> createFolders(
    const std::filesystem::path& location) {
  auto created = createPrivateFolders(folderOf(location));
  if (!created) return std::unexpected(std::move(created.error().description));
  return std::move(*created);
}

// The book kept for `file`, the file now at `location`; when there is none, the file
// decoded and, once it has settled, kept for the next reader.
std::expected<PoolBook, FileError> readKept(const std::filesystem::path& location,
                                            const FileIdentity& file, const EntriesWanted& wanted) {
  const BookCache cache(location);
  if (auto kept = cache.find(file, wanted)) return std::move(*kept);
  auto loaded = PoolBook::load(location);
  // Kept only when nothing wrote while it was read.
  if (loaded && FileIdentity::of(location) == file) cache.keep(*loaded, file);
  return loaded;
}

// How long a library that was there may be missing before it counts as gone: a sync tool
// takes the old file away and brings the new one in two renames.
constexpr std::chrono::milliseconds kReturnPatience{1000};
constexpr std::chrono::milliseconds kReturnStep{20};

// Waits, at most `kReturnPatience`, for a library that `existed` to stand at `location` again.
void awaitReturn(const std::filesystem::path& location, bool existed) {
  if (!existed) return;
  for (auto waited = std::chrono::milliseconds(0);
       !somethingAt(location) && waited < kReturnPatience; waited += kReturnStep) {
    std::this_thread::sleep_for(kReturnStep);
  }
}

// Whether a writer's save count says the library was saved at least once.
bool savedBefore(const std::optional<std::uint64_t>& generation) {
  return generation && *generation > 0;
}

// How many times a change starts again when another program keeps replacing the file.
// A sync tool bringing a new version of the library writes it beside the library under a
// hidden name (".syncthing.pools-v1.json.tmp", ".pools-v1.json.~1a2b"), checks that the
// library is still the version it knows and renames its copy into place. A save that lands
// between that check and the rename would be overwritten without a conflict copy. A copy
// being written while this process saved cannot hold the save, so after a save that had
// such a copy beside it, the change waits until the copy is gone and runs again on
// whatever the tool put in place. Copies left behind by an interrupted transfer stop
// being written to, so an old one is not waited for.
bool incomingCopyBeside(const std::filesystem::path& location) {
  const std::string name = location.filename().string();
  const std::string ours = "." + name + ".";
  const auto now = std::filesystem::file_time_type::clock::now();
  std::error_code ec;
  std::filesystem::directory_iterator it(location.parent_path(), ec);
  for (const std::filesystem::directory_iterator end; !ec && it != end; it.increment(ec)) {
    const std::string other = it->path().filename().string();
    if (other.size() <= name.size() + 1 || other.front() != '.' ||
        other.find(name) == std::string::npos) {
      continue;
    }
    if (other.starts_with(ours) && other.ends_with(".tmp")) continue;  // a save of ours
    std::error_code timeError;
    const auto written = std::filesystem::last_write_time(it->path(), timeError);
    if (!timeError && now - written < std::chrono::seconds(5)) return true;
  }
  return false;
}

// Whether the saved file is still somewhere the sync tool or this machine keeps it: at the
// library's name, or renamed to a conflict copy beside it or in `conflicts/` (a rename keeps
// the file's device and inode).
bool saveKept(const std::filesystem::path& location, const FileIdentity& saved) {
  const auto same = [&](const std::filesystem::path& path) {
    const FileIdentity now = FileIdentity::of(path);
    return now.exists && now.device == saved.device && now.inode == saved.inode;
  };
  if (same(location)) return true;
  for (const auto& folder : {location.parent_path(), location.parent_path() / "conflicts"}) {
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    for (const std::filesystem::directory_iterator end; !ec && it != end; it.increment(ec)) {
      if (same(it->path())) return true;
    }
  }
  return false;
}

// Whether the save still stands, once no sync tool's copy is being written beside the
// library (waiting two seconds at most). A save the tool set aside as a conflict copy
// stands: the copy is merged like any other, and running the change again would count it
// twice.
bool saveStands(const std::filesystem::path& location, const FileIdentity& saved) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  if (!incomingCopyBeside(location)) return true;
  while (incomingCopyBeside(location) && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return saveKept(location, saved);
}

constexpr int kSaveRounds = 5;

}  // namespace

std::string pausedMessage(std::string_view cause) {
  std::string text =
      "The existing pool library could not be read. Changes are paused to preserve it.";
  if (!cause.empty()) {
    text += " Reason: ";
    text += cause;
  }
  return text;
}

DiskBook::DiskBook(std::filesystem::path location, std::chrono::milliseconds lockPatience,
                   std::shared_ptr<const Clock> clock, std::optional<SyncPlaces> places)
    : given_(std::move(location)),
      lockPatience_(lockPatience),
      clock_(clock ? std::move(clock) : std::make_shared<SystemClock>()),
      syncPlaces_(places ? std::move(*places) : SyncPlaces::standard()) {
  resolve();
}

// A link may be re-pointed at any time: every read and change follows it again.
void DiskBook::resolve() {
  setLocation(resolveLinks(given_));
}

void DiskBook::setLocation(std::filesystem::path location) {
  if (location == location_) return;
  location_ = std::move(location);
  lockPath_ = libraryLockLocation(location_);
}

std::expected<PoolBook, FileError> DiskBook::read(const EntriesWanted& wanted) {
  auto reading = look(given_, std::nullopt, keepDecoded_, wanted);
  if (!reading.book) return std::unexpected(std::move(reading.book.error()));
  take(reading);
  return std::move(**reading.book);
}

std::expected<std::optional<PoolBook>, FileError> DiskBook::poll() {
  auto reading = look(given_, identity_);
  if (!reading.book) return std::unexpected(std::move(reading.book.error()));
  if (!*reading.book) return std::nullopt;
  take(reading);
  return std::move(*reading.book);
}

// The save count and the identity are taken before reading: a save that lands in between
// then shows up as a change at the next check instead of being taken as already read.
DiskBook::Reading DiskBook::look(const std::filesystem::path& given,
                                 const std::optional<FileIdentity>& known, bool keepDecoded,
                                 const EntriesWanted& wanted) {
  Reading reading;
  reading.location = resolveLinks(given);
  reading.generation = FileLock::peekGeneration(libraryLockLocation(reading.location));
  awaitReturn(reading.location, (known && known->exists) || savedBefore(reading.generation));
  reading.identity = FileIdentity::of(reading.location);
  if (known && reading.identity == *known) return reading;
  if (!somethingAt(reading.location)) {
    reading.book = PoolBook{};
  } else if (auto loaded = keepDecoded ? readKept(reading.location, reading.identity, wanted)
                                       : PoolBook::load(reading.location)) {
    reading.book = std::move(*loaded);
  } else {
    reading.book = std::unexpected(std::move(loaded.error()));
  }
  return reading;
}

void DiskBook::take(const Reading& reading) {
  setLocation(reading.location);
  identity_ = reading.identity;
  generation_ = reading.generation;
}

std::expected<PoolBook, FileError> DiskBook::readAt(std::optional<std::uint64_t> generation) {
  awaitReturn(location_, identity_.exists || savedBefore(generation));
  const auto seen = FileIdentity::of(location_);
  PoolBook book;
  if (somethingAt(location_)) {
    auto loaded = PoolBook::load(location_);
    if (!loaded) return std::unexpected(std::move(loaded.error()));
    book = std::move(*loaded);
  }
  identity_ = seen;
  generation_ = generation;
  return book;
}

void DiskBook::sweepInterruptedSaves() {
  resolve();
  if (interruptedSavesBeside(location_).empty()) return;
  // A save running now holds the lock: its temporary file is no leftover.
  if (auto folder = createPrivateFolders(lockPath_.parent_path()); !folder) return;
  auto lock = FileLock::acquire(lockPath_, std::chrono::milliseconds(0));
  if (lock) removeInterruptedSaves(location_);
}

// The lock lives where no sync tool reaches, but a lock file removed while held (by a user
// clearing the folder) would let another writer lock a new one: such a change saves nothing
// and starts again under the lock of the file the path now names.
DiskBook::Outcome DiskBook::change(const PoolBook& known, const Edit& edit) {
  bool lockLost = false;
  for (int attempt = 0;; ++attempt) {
    auto outcome = changeOnce(known, edit, lockLost);
    if (!lockLost || attempt == 2) return outcome;
  }
}

DiskBook::Outcome DiskBook::changeOnce(const PoolBook& known, const Edit& edit, bool& lockLost) {
  lockLost = false;
  const auto refused = [](std::string message) {
    return std::unexpected(Failure{.unreadable = false, .message = std::move(message)});
  };
  resolve();
  if (auto folder = createPrivateFolders(lockPath_.parent_path()); !folder) {
    return {std::nullopt, refused(folder.error().description)};
  }
  auto lock = FileLock::acquire(lockPath_, lockPatience_);
  if (!lock) return {std::nullopt, refused(lock.error())};
  // Made under the lock: a writer whose change is refused removes the folders it made.
  auto folders = createFolders(location_);
  if (!folders) return {std::nullopt, refused(folders.error())};
  const std::vector<std::filesystem::path> created = std::move(*folders);
  // A refused change leaves no new folder behind.
  const auto undoFolders = [&] {
    if (created.empty() || somethingAt(location_)) return;
    removeFolders(created);
  };

  Outcome outcome{std::nullopt, PoolBook{}};
  const auto generation = lock->generation();
  // After a save was undone because another program put its file in place, that file is
  // read: the edit runs again on it.
  bool reread =
      !generation || generation != generation_ || FileIdentity::of(location_) != identity_;
  for (int round = 0;; ++round) {
    PoolBook book = outcome.found ? *outcome.found : known;
    if (reread) {
      auto onDisk = readAt(generation);
      if (!onDisk) {
        outcome.saved = std::unexpected(Failure{.unreadable = true,
                                                .message = onDisk.error().description,
                                                .readError = onDisk.error()});
        return outcome;
      }
      if (*onDisk != known) {
        outcome.found = *onDisk;
      } else {
        outcome.found.reset();
      }
      book = std::move(*onDisk);
    }

    // A member of a sync folder edits the join of every machine's file.
    auto sync =
        SyncRound::begin(location_, syncPlaces_, clock_->now(), identity_.exists ? &book : nullptr);
    if (!sync) {
      undoFolders();
      outcome.saved = refused(std::move(sync.error()));
      return outcome;
    }
    if (sync->active()) book = sync->book();
    outcome.sync = sync->report();

    const EditResult edited = edit(book);
    if (edited.isRefused()) {
      undoFolders();
      outcome.saved = refused(edited.text());
      return outcome;
    }
    if (edited.isUnchanged()) {
      outcome.unchanged = edited.text();
    } else {
      outcome.unchanged.reset();
    }
    sync->renewRestored(book);
    // The book the edit started from is the file's: `found` when it differed from `known`.
    const PoolBook& before = outcome.found ? *outcome.found : known;
    const bool differs = sync->active()     ? sync->needsSave(book)
                         : identity_.exists ? book != before
                                            : book != PoolBook{};
    // Saving what the file holds already would wake every follower, and in a sync folder be
    // a change to carry.
    if (!differs) {
      undoFolders();
      sync->finish(book);
      outcome.sync = sync->report();
      outcome.saved = std::move(book);
      return outcome;
    }
    if (!lock->stillNamed()) {
      lockLost = true;
      outcome.saved = refused(lockReplacedMessage(lockPath_));
      return outcome;
    }
    bool replaced = false;
    if (auto saved = save(book, replaced); !saved) {
      undoFolders();
      outcome.saved = refused(saved.error());
      return outcome;
    }
    if (!replaced) {
      identity_ = FileIdentity::of(location_);
      generation_ = lock->advance();
      if (!saveStands(location_, identity_) && round + 1 < kSaveRounds) {
        reread = true;
        continue;
      }
      sync->finish(book);
      outcome.sync = sync->report();
      outcome.saved = std::move(book);
      return outcome;
    }
    if (round + 1 == kSaveRounds) {
      outcome.saved = refused(
          "The pool library " + location_.string() +
          " keeps being replaced by another program (is a sync tool bringing a new version?). "
          "Nothing was saved; try again in a moment.");
      return outcome;
    }
    reread = true;
  }
}

// Puts the book in place, unless the file it was read from is no longer there: then
// `replaced` is set and nothing is saved.
std::expected<void, std::string> DiskBook::save(const PoolBook& book, bool& replaced) {
  replaced = false;
  // No other save can be running while the lock is held.
  removeInterruptedSaves(location_);
  auto fresh = saveBeside(book, location_);
  if (!fresh) return std::unexpected(fresh.error().description);
  const Placed placed = placeFile(*fresh, std::filesystem::absolute(location_), identity_);
  if (placed.how == Placing::failed) {
    return std::unexpected("Could not replace " + location_.string() + ": " +
                           std::generic_category().message(placed.error));
  }
  replaced = placed.how == Placing::replaced;
  return {};
}

}  // namespace quorvel
