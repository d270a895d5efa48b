// SPDX-License-Identifier: GPL-3.0-or-later
// The store's platform seam on POSIX systems: the lock, file identity and putting a saved
// file in place.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include <cstdio>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "FileLock.h"
#include "FilePlacing.h"
#include "quorvel/store/FileIdentity.h"

namespace quorvel {

namespace {

std::string systemText(int code) {
  return std::generic_category().message(code);
}

bool trusted(const struct stat& info) {
  // A second name for the file (a hard link) could be another file of the user's; a count
  // of 0 is a lock file its holder just removed, which the caller notices and retries.
  return S_ISREG(info.st_mode) && info.st_uid == ::geteuid() && info.st_nlink <= 1;
}

// Opens the lock file without following a link and without blocking on a special file,
// and makes sure it is a regular file of this user's own before anything writes to it.
std::expected<int, std::string> openLockFile(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
  if (fd < 0) {
    const int code = errno;
    // A link (ELOOP), a folder (EISDIR) or a socket (ENXIO) stands at the name.
    if (code == ELOOP || code == EISDIR || code == ENXIO) {
      return std::unexpected(lockRefusedMessage(path));
    }
    return std::unexpected(lockFailedMessage(path, systemText(code)));
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !trusted(info)) {
    ::close(fd);
    return std::unexpected(lockRefusedMessage(path));
  }
  return fd;
}

struct Waited {
  bool timedOut = false;  // `fd` now belongs to the waiter, which closes it
  int code = 0;           // the error when not held; 0 when held
};

// Takes the lock on `fd`, waiting until `deadline` at most.
//
// No file lock call takes a time limit, and a signal to break a blocking wait would reach
// into the rest of the process. So the wait happens in the kernel, where a release wakes the
// waiters in turn, on a helper thread that touches nothing but `fd`. A helper given up on
// keeps waiting; when it gets the lock it closes the file, which lets the lock go at once.
Waited lockBefore(int fd, std::chrono::steady_clock::time_point deadline) {
  int locked;
  do {
    locked = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  if (locked == 0) return {};
  if (errno != EWOULDBLOCK) return {.code = errno};

  struct Waiter {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    bool abandoned = false;
    int code = 0;
  };
  auto waiter = std::make_shared<Waiter>();
  try {
    std::thread([waiter, fd] {
      int result;
      do {
        result = ::flock(fd, LOCK_EX);
      } while (result != 0 && errno == EINTR);
      const int code = result == 0 ? 0 : errno;
      std::lock_guard hold(waiter->mutex);
      if (waiter->abandoned) {
        ::close(fd);
        return;
      }
      waiter->finished = true;
      waiter->code = code;
      waiter->done.notify_one();
    }).detach();
  } catch (const std::system_error& failure) {
    return {.code = failure.code().value() != 0 ? failure.code().value() : EAGAIN};
  }
  std::unique_lock hold(waiter->mutex);
  if (!waiter->done.wait_until(hold, deadline, [&] { return waiter->finished; })) {
    waiter->abandoned = true;
    return {.timedOut = true};
  }
  return {.code = waiter->code};
}

std::optional<std::uint64_t> readCount(int fd) {
  unsigned char bytes[8]{};
  ssize_t read;
  do {
    read = ::pread(fd, bytes, sizeof bytes, 0);
  } while (read < 0 && errno == EINTR);
  if (read == 0) return 0;
  if (read != static_cast<ssize_t>(sizeof bytes)) return std::nullopt;
  return decodeCount(bytes);
}

}  // namespace

std::expected<FileLock, std::string> FileLock::acquire(const std::filesystem::path& path,
                                                       std::chrono::milliseconds patience) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  for (;;) {
    auto opened = openLockFile(path);
    if (!opened) return std::unexpected(opened.error());
    const int fd = *opened;
    if (const auto waited = lockBefore(fd, deadline); waited.timedOut) {
      return std::unexpected(lockBusyMessage(path, patience));
    } else if (waited.code != 0) {
      ::close(fd);
      return std::unexpected(lockFailedMessage(path, systemText(waited.code)));
    }
    // A holder may have deleted the file while this process waited on it: then the lock is
    // on a file nobody else will lock, so start again on the one now at the path.
    FileLock held(path, fd);
    if (held.stillNamed()) return held;
  }
}

FileLock::~FileLock() {
  if (handle_ != -1) ::close(static_cast<int>(handle_));  // closing releases the lock
}

bool FileLock::stillNamed() const {
  struct stat held {};
  struct stat named {};
  return ::fstat(static_cast<int>(handle_), &held) == 0 && ::lstat(path_.c_str(), &named) == 0 &&
         held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

std::optional<std::uint64_t> FileLock::generation() const {
  return readCount(static_cast<int>(handle_));
}

std::optional<std::uint64_t> FileLock::advance() {
  const auto current = generation();
  if (!current) return std::nullopt;
  unsigned char bytes[8];
  encodeCount(*current + 1, bytes);
  ssize_t written;
  do {
    written = ::pwrite(static_cast<int>(handle_), bytes, sizeof bytes, 0);
  } while (written < 0 && errno == EINTR);
  if (written != static_cast<ssize_t>(sizeof bytes)) return std::nullopt;
  return *current + 1;
}

std::optional<std::uint64_t> FileLock::peekGeneration(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return errno == ENOENT ? std::optional<std::uint64_t>(0) : std::nullopt;
  struct stat info {};
  std::optional<std::uint64_t> count;
  if (::fstat(fd, &info) == 0 && trusted(info)) count = readCount(fd);
  ::close(fd);
  return count;
}

FileIdentity FileIdentity::of(const std::filesystem::path& path) {
  FileIdentity identity;
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return identity;
  identity.exists = true;
  identity.device = static_cast<std::uint64_t>(info.st_dev);
  identity.inode = static_cast<std::uint64_t>(info.st_ino);
  identity.size = static_cast<std::int64_t>(info.st_size);
  identity.modifiedSeconds = static_cast<std::int64_t>(info.st_mtim.tv_sec);
  identity.modifiedNanoseconds = static_cast<std::int64_t>(info.st_mtim.tv_nsec);
  identity.changedSeconds = static_cast<std::int64_t>(info.st_ctim.tv_sec);
  identity.changedNanoseconds = static_cast<std::int64_t>(info.st_ctim.tv_nsec);
  return identity;
}

namespace {

// The same file, whatever a rename did to its change time: renaming a file sets it.
bool sameFile(const FileIdentity& a, const FileIdentity& b) {
  return a.exists && b.exists && a.device == b.device && a.inode == b.inode && a.size == b.size &&
         a.modifiedSeconds == b.modifiedSeconds && a.modifiedNanoseconds == b.modifiedNanoseconds;
}

// Where the file system cannot exchange names or refuse to replace one.
bool unsupported(int code) {
  return code == EINVAL || code == ENOSYS || code == ENOTSUP || code == EOPNOTSUPP;
}

int renamed(const std::filesystem::path& from, const std::filesystem::path& to,
            unsigned int flags) {
  const int result = flags == 0 ? ::rename(from.c_str(), to.c_str())
                                : ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), flags);
  return result == 0 ? 0 : errno;
}

// Makes the renames in `folder` survive a crash; a failure cannot be undone, so it is not
// reported.
void syncFolder(const std::filesystem::path& folder) {
  if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

}  // namespace

Placed placeFile(const std::filesystem::path& fresh, const std::filesystem::path& target,
                 const FileIdentity& expected) {
  const auto dropped = [&](Placed placed) {
    ::unlink(fresh.c_str());
    return placed;
  };
  const auto done = [&] {
    syncFolder(target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path());
    return Placed{Placing::placed};
  };
  // Checked in full first: the change time tells a write in place that kept the modification
  // time, and the exchange below changes it.
  if (FileIdentity::of(target) != expected) return dropped({Placing::replaced});
  int code = 0;
  if (expected.exists) {
    code = renamed(fresh, target, RENAME_EXCHANGE);
    if (code == 0) {
      // `fresh` now names what stood at the path.
      if (sameFile(FileIdentity::of(fresh), expected)) return dropped(done());
      // Another program put its file there between the check and the exchange: put it back.
      if (renamed(fresh, target, RENAME_EXCHANGE) == 0 || renamed(fresh, target, 0) == 0) {
        return dropped({Placing::replaced});
      }
      return {Placing::failed, errno};
    }
    // Gone since the check: a sync tool between taking the old file away and bringing the
    // new one.
    if (code == ENOENT) return dropped({Placing::replaced});
  } else {
    code = renamed(fresh, target, RENAME_NOREPLACE);
    if (code == 0) return done();
    if (code == EEXIST) return dropped({Placing::replaced});
  }
  if (!unsupported(code)) return dropped({Placing::failed, code});
  // The file system cannot do it in one step: check again right before a plain rename.
  if (FileIdentity::of(target) != expected) return dropped({Placing::replaced});
  if (const int failed = renamed(fresh, target, 0); failed != 0) {
    return dropped({Placing::failed, failed});
  }
  return done();
}

}  // namespace quorvel
