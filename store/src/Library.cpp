#include "quorvel/store/Library.h"

#include <QFile>
#include <QFileSystemWatcher>
#include <QPointer>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <system_error>
#include <utility>
#include <vector>

#include "FileIdentity.h"
#include "FileLock.h"
#include "quorvel/core/DateText.h"
#include "quorvel/core/LibraryFile.h"

namespace quorvel {

namespace {

constexpr std::chrono::milliseconds kMenuPeriod{30'000};

constexpr const char* kPausedMessage =
    "The existing pool library could not be read. Changes are paused to preserve it.";
constexpr const char* kReadErrorPrefix = "The saved pool library could not be read. ";

QString toQString(const std::filesystem::path& path) {
#ifdef _WIN32
  return QString::fromStdWString(path.wstring());
#else
  return QFile::decodeName(path.c_str());
#endif
}

std::filesystem::path toPath(const QString& text) {
#ifdef _WIN32
  return std::filesystem::path(text.toStdWString());
#else
  return std::filesystem::path(QFile::encodeName(text).toStdString());
#endif
}

// Anything at all at `path`, including a folder or a dangling link. A path that cannot be
// examined counts as existing, so that a file hidden by a permission fault is never
// replaced by a fresh one.
bool somethingAt(const std::filesystem::path& path) {
  std::error_code ec;
  const auto status = std::filesystem::symlink_status(path, ec);
  if (!ec) return std::filesystem::exists(status);
  return ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory;
}

std::string folderError(const std::filesystem::path& folder, const std::error_code& ec) {
  return "Could not create the folder " + folder.string() + ": " + ec.message();
}

std::filesystem::path lockPathFor(const std::filesystem::path& location) {
  auto lock = location;
  lock += ".lock";
  return lock;
}

// The folder that holds `location`; "." for a bare file name.
std::filesystem::path folderOf(const std::filesystem::path& location) {
  auto folder = location.parent_path();
  return folder.empty() ? std::filesystem::path(".") : folder;
}

}  // namespace

struct Library::Sync {
  // The file this store last read or wrote; another writer's save changes it.
  FileIdentity identity;
  // The writers' save count that went with it; unknown forces a reload at the next change.
  std::optional<std::uint64_t> generation;
  std::unique_ptr<QFileSystemWatcher> watcher;

  static void publishBook(Library& library, PoolBook book) {
    library.book_ = std::move(book);
    emit library.bookChanged();
  }

  static void publishError(Library& library, std::string text) {
    library.error_ = std::move(text);
    emit library.errorChanged();
  }

  // From now on the file is left exactly as it is.
  static void becomeUnreadable(Library& library, const FileError& failure) {
    library.unreadable_ = true;
    // This may run inside the watcher's own signal: let it go once that has returned.
    if (auto* watcher = library.sync_->watcher.release()) {
      watcher->disconnect();
      watcher->deleteLater();
    }
    publishBook(library, PoolBook{});
    publishError(library, kReadErrorPrefix + failure.description);
  }

  // Reads what is at the location now and publishes it when it differs from the book.
  // The save count and the identity are taken before reading: a save that lands in between
  // then shows up as a change at the next check instead of being taken as already read.
  static bool reload(Library& library, std::optional<std::uint64_t> generation) {
    const auto seen = FileIdentity::of(library.location_);
    PoolBook fresh;
    if (somethingAt(library.location_)) {
      auto loaded = PoolBook::load(library.location_);
      if (!loaded) {
        becomeUnreadable(library, loaded.error());
        return false;
      }
      fresh = std::move(*loaded);
    }
    library.sync_->identity = seen;
    library.sync_->generation = generation;
    if (fresh != library.book_) publishBook(library, std::move(fresh));
    return true;
  }

  // Watches the file and its folder, or the nearest existing folder above while the
  // library's folder does not exist yet. A save replaces the file, which drops its watch,
  // so the set is rebuilt after every event.
  static void rewatch(Library& library) {
    auto& watcher = *library.sync_->watcher;
    const QStringList old = watcher.files() + watcher.directories();
    if (!old.isEmpty()) watcher.removePaths(old);

    QStringList paths;
    std::error_code ec;
    if (std::filesystem::is_regular_file(library.location_, ec)) {
      paths << toQString(library.location_);
    }
    auto folder = std::filesystem::absolute(folderOf(library.location_), ec);
    while (!std::filesystem::is_directory(folder, ec) && folder.has_relative_path()) {
      folder = folder.parent_path();
    }
    paths << toQString(folder);
    watcher.addPaths(paths);
  }

  static void onDiskEvent(Library& library) {
    if (library.unreadable_ || !library.sync_->watcher) return;
    rewatch(library);
    const auto generation = FileLock::peekGeneration(lockPathFor(library.location_));
    if (FileIdentity::of(library.location_) != library.sync_->identity) {
      reload(library, generation);
    }
  }

  static void startWatching(Library& library) {
    library.sync_->watcher = std::make_unique<QFileSystemWatcher>();
    auto* watcher = library.sync_->watcher.get();
    auto handler = [&library](const QString&) { onDiskEvent(library); };
    QObject::connect(watcher, &QFileSystemWatcher::fileChanged, watcher, handler);
    QObject::connect(watcher, &QFileSystemWatcher::directoryChanged, watcher, handler);
    rewatch(library);
  }

  // Creates the missing folders above `location`, deepest last, and lists the ones it made.
  static std::expected<std::vector<std::filesystem::path>, std::string> createFolders(
      const std::filesystem::path& location) {
    std::vector<std::filesystem::path> missing;
    std::error_code ec;
    auto folder = std::filesystem::absolute(folderOf(location), ec);
    if (ec) return std::unexpected(folderError(location, ec));
    while (!std::filesystem::exists(folder, ec) && folder.has_relative_path()) {
      missing.push_back(folder);
      folder = folder.parent_path();
    }
    std::reverse(missing.begin(), missing.end());
    std::vector<std::filesystem::path> created;
    for (const auto& each : missing) {
      if (std::filesystem::create_directory(each, ec)) {
        created.push_back(each);
      } else if (ec) {
        removeFolders(created);
        return std::unexpected(folderError(each, ec));
      }
    }
    return created;
  }

  // Removes folders this store made, deepest first, as long as they are empty.
  static void removeFolders(const std::vector<std::filesystem::path>& created) {
    std::error_code ignored;
    for (auto it = created.rbegin(); it != created.rend(); ++it) {
      std::filesystem::remove(*it, ignored);
    }
  }

  // Runs `edit` on the book as it is on disk, under the lock that every writer takes,
  // then saves and publishes.
  static bool changeOnDisk(Library& library, const Edit& edit) {
    const auto& location = library.location_;
    std::vector<std::filesystem::path> created;
    std::expected<FileLock, std::string> lock = std::unexpected(std::string());
    // Another writer may remove a folder it made just before this one locks: then make
    // it again.
    for (int attempt = 0; attempt < 3; ++attempt) {
      auto folders = createFolders(location);
      if (!folders) {
        publishError(library, folders.error());
        return false;
      }
      created = std::move(*folders);
      lock = FileLock::acquire(lockPathFor(location));
      if (lock || std::filesystem::exists(folderOf(location))) break;
    }
    if (!lock) {
      removeFolders(created);
      publishError(library, lock.error());
      return false;
    }
    // A refused change leaves no new folder behind.
    auto undoFolders = [&] {
      if (created.empty() || somethingAt(location)) return;
      lock->removeFile();
      removeFolders(created);
    };

    const auto generation = lock->generation();
    const bool written = !generation || generation != library.sync_->generation ||
                         FileIdentity::of(location) != library.sync_->identity;
    if (written && !reload(library, generation)) return false;

    PoolBook copy = library.book_;
    if (auto edited = edit(copy); !edited) {
      undoFolders();
      publishError(library, std::string(message(edited.error())));
      return false;
    }
    // No other save can be running while the lock is held.
    removeInterruptedSaves(location);
    if (auto saved = copy.save(location); !saved) {
      undoFolders();
      publishError(library, saved.error().description);
      return false;
    }
    library.sync_->identity = FileIdentity::of(location);
    library.sync_->generation = lock->advance();
    publishBook(library, std::move(copy));
    return true;
  }
};

Library::Library(LibraryOptions options, std::shared_ptr<const Clock> clock,
                 std::unique_ptr<MenuTimer> timer, QObject* parent)
    : QObject(parent),
      clock_(clock ? std::move(clock) : std::make_shared<SystemClock>()),
      timer_(timer ? std::move(timer) : makeQtMenuTimer()),
      sync_(std::make_unique<Sync>()) {
  const Instant start = clock_->now();
  auto sample = PoolBook::sample(start);
  if (!sample.pools.empty()) sample_ = std::move(sample.pools.front());
  menuClock_ = start;
  reviewSample_ = options.reviewSample;
  location_ = options.location ? std::move(*options.location) : defaultLocation();

  if (reviewSample_) {
    Sync::publishBook(*this, PoolBook{{sample_}, 1});
  } else {
    const auto generation = FileLock::peekGeneration(lockPathFor(location_));
    if (somethingAt(location_)) Sync::reload(*this, generation);
    sync_->generation = generation;
    if (options.watchFile && !unreadable_) Sync::startWatching(*this);
  }
  if (!book_.pools.empty()) {
    selected_ = book_.pools.front().id;
    emit selectedChanged();
  }

  timer_->start(kMenuPeriod, [library = QPointer<Library>(this)] {
    if (!library) return;
    library->menuClock_ = library->clock_->now();
    emit library->menuClockChanged();
  });
}

Library::~Library() = default;

std::filesystem::path Library::defaultLocation() {
  auto folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  return toPath(folder) / "Quorvel" / "pools-v1.json";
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
    Sync::publishError(*this, kPausedMessage);
    return false;
  }
  if (!reviewSample_) return Sync::changeOnDisk(*this, edit);

  PoolBook copy = book_;
  if (auto edited = edit(copy); !edited) {
    Sync::publishError(*this, std::string(message(edited.error())));
    return false;
  }
  Sync::publishBook(*this, std::move(copy));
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

}  // namespace quorvel
