// SPDX-License-Identifier: GPL-3.0-or-later
// The file watch on Linux: inotify on the folders along the library's path.
#include "quorvel/store/FileWatch.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <sys/inotify.h>
#include <unistd.h>

#include "quorvel/store/ConflictCopies.h"

namespace quorvel {

namespace {

// Everything that can change what a name in the folder stands for, and the folder itself
// going away.
constexpr std::uint32_t kFolderEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                        IN_CLOSE_WRITE | IN_MODIFY | IN_ATTRIB | IN_DELETE_SELF |
                                        IN_MOVE_SELF | IN_ONLYDIR;

struct Watched {
  int wd = -1;
  std::string name;  // the entry in that folder that matters
  // The file itself, where a sync tool sets its conflict copies beside it.
  bool copies = false;
  // The watched folder itself: its entries that the filter picks matter.
  bool entries = false;
};

// The names that lead to `path`: the path itself and, while it is a symbolic link, every
// link on the way and the file at the end.
std::vector<std::filesystem::path> namesAlong(std::filesystem::path path) {
  std::vector<std::filesystem::path> names{path};
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code ec;
    if (!std::filesystem::is_symlink(std::filesystem::symlink_status(path, ec))) break;
    auto target = std::filesystem::read_symlink(path, ec);
    if (ec) break;
    path = target.is_absolute() ? std::move(target) : path.parent_path() / target;
    names.push_back(path);
  }
  return names;
}

}  // namespace

struct FileWatch::State {
  std::filesystem::path path;
  // Set for a folder's watch.
  EntryFilter entries;
  int fd = -1;
  std::vector<Watched> watched;

  ~State() {
    if (fd != -1) ::close(fd);
  }

  // Watches the folder of each name along the path, or the nearest folder above that exists,
  // then drops the watches no longer needed. A folder already watched keeps its watch, so no
  // event falls between the two.
  void arm() {
    std::vector<Watched> next;
    const auto names = namesAlong(path);
    for (const auto& name : names) {
      std::error_code ec;
      auto absolute = std::filesystem::absolute(name, ec);
      if (ec) absolute = name;
      std::filesystem::path folder = absolute.parent_path();
      std::string entry = absolute.filename().string();
      // While the folder does not exist, the creation of its first missing part matters.
      bool inItsFolder = true;
      while (!std::filesystem::is_directory(folder, ec) && folder.has_relative_path()) {
        inItsFolder = false;
        entry = folder.filename().string();
        folder = folder.parent_path();
      }
      const bool file = &name == &names.back() && inItsFolder && !entries;
      const int wd = ::inotify_add_watch(fd, folder.c_str(), kFolderEvents);
      if (wd >= 0) next.push_back({wd, std::move(entry), file, false});
    }
    // A folder's own entries, once it exists; inotify follows a link to it, whose way is
    // watched above.
    if (entries) {
      std::error_code ec;
      if (std::filesystem::is_directory(path, ec)) {
        const int wd = ::inotify_add_watch(fd, path.c_str(), kFolderEvents);
        if (wd >= 0) next.push_back({wd, std::string(), false, true});
      }
    }
    for (const Watched& old : watched) {
      if (std::ranges::find(next, old.wd, &Watched::wd) == next.end())
        ::inotify_rm_watch(fd, old.wd);
    }
    watched = std::move(next);
  }
};

FileWatch::FileWatch(std::filesystem::path path) : state_(std::make_unique<State>()) {
  state_->path = std::move(path);
  state_->fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (state_->fd != -1) state_->arm();
}

FileWatch::FileWatch(std::filesystem::path folder, EntryFilter entries)
    : state_(std::make_unique<State>()) {
  // "sync/" names the folder "sync" in its parent, as "sync" does.
  folder = folder.lexically_normal();
  if (!folder.has_filename() && folder.has_relative_path()) folder = folder.parent_path();
  state_->path = std::move(folder);
  state_->entries = std::move(entries);
  state_->fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (state_->fd != -1) state_->arm();
}

FileWatch::~FileWatch() = default;
FileWatch::FileWatch(FileWatch&&) noexcept = default;
FileWatch& FileWatch::operator=(FileWatch&&) noexcept = default;

bool FileWatch::active() const {
  return state_ && state_->fd != -1 && !state_->watched.empty();
}

int FileWatch::descriptor() const {
  return state_ ? state_->fd : -1;
}

bool FileWatch::takeEvents() {
  if (!state_ || state_->fd == -1) return false;
  bool relevant = false;
  alignas(inotify_event) std::array<char, 8192> buffer;
  for (;;) {
    const ssize_t got = ::read(state_->fd, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    for (ssize_t at = 0; at < got;) {
      inotify_event event;
      std::memcpy(&event, buffer.data() + at, sizeof event);
      const char* name = buffer.data() + at + sizeof event;
      at += static_cast<ssize_t>(sizeof event + event.len);
      // Lost events, or a watched folder gone, moved or changed itself: look again.
      if ((event.mask & (IN_Q_OVERFLOW | IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) != 0 ||
          event.len == 0) {
        relevant = true;
        continue;
      }
      for (const Watched& each : state_->watched) {
        if (each.wd != event.wd) continue;
        if (each.entries ? state_->entries(name)
                         : each.name == name || (each.copies && conflictCopyOf(name, each.name)))
          relevant = true;
      }
    }
  }
  if (relevant) state_->arm();
  return relevant;
}

}  // namespace quorvel
