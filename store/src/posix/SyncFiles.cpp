// SPDX-License-Identifier: GPL-3.0-or-later
#include "SyncFiles.h"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvel {

namespace {

// Turns an errno value into the standard generic category's message for it.
std::string systemText(int code) {
  return std::generic_category().message(code);
}

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    // A zero-length write is treated as failure so the loop cannot spin.
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Writes a new file at `path` (which must not exist), 0600 and synced.
std::expected<void, std::string> writeNew(const std::filesystem::path& path,
                                          std::string_view bytes) {
  // O_EXCL fails with EEXIST when anything, even a link, stands at `path`, so an existing file is
  // never written through.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(systemText(errno));
  // fsync comes before the caller renames or links, so the bytes are on disk before any name
  // points at them.
  if (!writeAll(fd, bytes) || ::fsync(fd) != 0) {
    // Saved before close and unlink, which may change errno.
    const int code = errno;
    ::close(fd);
    ::unlink(path.c_str());
    return std::unexpected(systemText(code));
  }
  // close can report a late write error; the file is then removed as well.
  if (::close(fd) != 0) {
    const int code = errno;
    ::unlink(path.c_str());
    return std::unexpected(systemText(code));
  }
  return {};
}

}  // namespace

std::expected<std::string, std::string> readOwnFile(const std::filesystem::path& path,
                                                    std::uint64_t limit) {
  // O_NOFOLLOW refuses a link at the last component; O_NONBLOCK keeps a FIFO from stalling the
  // open.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ELOOP) return std::unexpected("it is a symbolic link");
    return std::unexpected(systemText(errno));
  }
  struct stat info {};
  std::string problem;
  // The checks run in order and the first failure wins; the descriptor is then closed and that
  // reason returned.
  if (::fstat(fd, &info) != 0) {
    problem = systemText(errno);
  } else if (!S_ISREG(info.st_mode)) {
    problem = "it is not a regular file";
  } else if (info.st_uid != ::geteuid()) {
    problem = "it belongs to another user";
  } else if (static_cast<std::uint64_t>(info.st_size) > limit) {
    problem = "it is larger than any library";
  }
  if (!problem.empty()) {
    ::close(fd);
    return std::unexpected(problem);
  }
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      const int code = errno;
      ::close(fd);
      return std::unexpected(systemText(code));
    }
    bytes.append(buffer, static_cast<std::size_t>(n));
    // A file that grows while it is read is held to the same limit.
    if (bytes.size() > limit) {
      ::close(fd);
      return std::unexpected("it is larger than any library");
    }
  }
  ::close(fd);
  return bytes;
}

std::expected<void, std::string> replaceFile(const std::filesystem::path& path,
                                             const std::filesystem::path& temporary,
                                             std::string_view bytes) {
  if (auto written = writeNew(temporary, bytes); !written) return written;
  // rename replaces an existing `path` in one step; on failure the temporary file is removed and
  // `path` is left as it was.
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    const int code = errno;
    ::unlink(temporary.c_str());
    return std::unexpected(systemText(code));
  }
  // The rename itself reaches the disk with the folder.
  auto folder = path.parent_path();
  if (folder.empty()) folder = ".";
  // Best effort: a folder that cannot be opened or synced does not make the replace fail.
  if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

bool createOnce(const std::filesystem::path& path, std::string_view bytes) {
  auto temporary = path;
  // The process ID in the name keeps two processes from writing the same temporary file.
  temporary += ".new-" + std::to_string(::getpid());
  ::unlink(temporary.c_str());
  if (!writeNew(temporary, bytes)) return false;
  // A hard link is made only where nothing stands: the first of two makers wins.
  const bool made = ::link(temporary.c_str(), path.c_str()) == 0;
  // Saved before unlink can change errno.
  const int code = errno;
  ::unlink(temporary.c_str());
  // true both when this call made the file and when another maker had made it already.
  return made || code == EEXIST;
}

std::expected<void, std::string> ownFolder(const std::filesystem::path& folder) {
  struct stat info {};
  // stat follows links, so a link to an owned folder passes.
  if (::stat(folder.c_str(), &info) != 0) {
    if (errno == ENOENT) return std::unexpected("there is no such folder");
    return std::unexpected(systemText(errno));
  }
  if (!S_ISDIR(info.st_mode)) return std::unexpected("it is not a folder");
  // Only type and owner are checked; write permission for others is not looked at here.
  if (info.st_uid != ::geteuid()) return std::unexpected("it belongs to another user");
  return {};
}

}  // namespace quorvel
