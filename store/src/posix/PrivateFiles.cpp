// SPDX-License-Identifier: GPL-3.0-or-later
// The files this program keeps for itself (the kept books, the state of a sync folder's
// joins): never a link followed, never a file another user could have put there.
#include "PrivateFiles.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "quorvel/core/LibraryFile.h"

namespace quorvel {

namespace {

// Turns an errno value into the standard generic category's message for it.
std::string systemText(int code) {
  return std::generic_category().message(code);
}

// A file descriptor, closed when it goes.
class Descriptor {
 public:
  // Takes ownership of `fd`; a negative value means nothing is held and nothing is closed.
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  // Hands the descriptor to the caller and leaves -1 behind, so the destructor no longer closes
  // it.
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

bool othersMayWrite(const struct stat& info) {
  // Only the group and other write bits count; the owner's bits and any read bits are allowed.
  return (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

// The folder that holds `path`, opened without following a last link: -1 when there is none;
// why it is refused otherwise.
std::expected<int, std::string> openOwnFolder(const std::filesystem::path& path) {
  auto folder = path.parent_path();
  // A bare name such as "books.json" has an empty parent, which means the current folder.
  if (folder.empty()) folder = ".";
  // O_NOFOLLOW refuses the folder itself when it is a link; links earlier in the path are still
  // followed.
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    // A missing folder is not an error: -1 tells callers there is simply nothing there.
    if (errno == ENOENT) return -1;
    // Both errors are reported as a link, since O_NOFOLLOW together with O_DIRECTORY may fail with
    // either when the last component is one.
    if (errno == ELOOP || errno == ENOTDIR) {
      return std::unexpected("its folder " + folder.string() + " is a symbolic link");
    }
    return std::unexpected(systemText(errno));
  }
  // Closes the folder on every refusal below; only the final release keeps it open.
  Descriptor held(fd);
  struct stat info {};
  if (::fstat(fd, &info) != 0) return std::unexpected(systemText(errno));
  // Compared with the effective user ID, the one new files are created under.
  if (info.st_uid != ::geteuid()) {
    return std::unexpected("its folder " + folder.string() + " belongs to another user");
  }
  if (othersMayWrite(info)) {
    return std::unexpected("its folder " + folder.string() + " may be written by other users");
  }
  return held.release();
}

// Says once per file and process, on standard error, why a file of ours was not read.
void tellRefused(const std::filesystem::path& path, const std::string& why) {
  static std::mutex mutex;
  static std::set<std::string> told;
  {
    std::lock_guard hold(mutex);
    // insert gives false for a path already told, so each path is printed once per process even
    // across threads; the lock is dropped before printing.
    if (!told.insert(path.string()).second) return;
  }
  // program_invocation_short_name is the GNU C library's name of the running program without its
  // folder.
  std::fprintf(stderr, "%s: ignored %s: %s.\n", program_invocation_short_name, path.c_str(),
               why.c_str());
}

}  // namespace

std::expected<int, std::string> openPrivately(const std::filesystem::path& path) {
  // Each refusal goes through here so that it is both printed once and returned.
  const auto refuse = [&](std::string why) -> std::expected<int, std::string> {
    tellRefused(path, why);
    return std::unexpected(std::move(why));
  };
  auto folder = openOwnFolder(path);
  if (!folder) return refuse(std::move(folder.error()));
  // No folder means no file: -1, with nothing printed.
  if (*folder < 0) return -1;
  const Descriptor held(*folder);
  // Opening by name relative to the checked folder's descriptor ties the file to that folder even
  // if the path is swapped after the check; O_NONBLOCK keeps a FIFO from stalling the open.
  const int fd = ::openat(held.get(), path.filename().c_str(),
                          O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    if (errno == ENOENT) return -1;
    if (errno == ELOOP) return refuse("it is a symbolic link");
    // Other failures are returned without being printed.
    return std::unexpected(systemText(errno));
  }
  Descriptor file(fd);
  struct stat info {};
  if (::fstat(fd, &info) != 0) return std::unexpected(systemText(errno));
  // Rejects FIFOs, devices, sockets and folders that the open let through.
  if (!S_ISREG(info.st_mode)) return refuse("it is not a regular file");
  if (info.st_uid != ::geteuid()) return refuse("it belongs to another user");
  if (othersMayWrite(info)) return refuse("it may be written by other users");
  return file.release();
}

std::string readPrivately(const std::filesystem::path& path, std::uint64_t limit) {
  const auto opened = openPrivately(path);
  // A refused, missing or unreadable file all read as empty, the same as an empty file.
  if (!opened || *opened < 0) return {};
  const Descriptor file(*opened);
  std::string bytes;
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(file.get(), buffer, sizeof buffer);
    if (n == 0) return bytes;
    if (n < 0) {
      if (errno == EINTR) continue;
      return {};
    }
    // A file over `limit` gives nothing rather than a prefix: with a limit of 20000, a 30000-byte
    // file passes its first 16384-byte read and is dropped on the second, at 30000 bytes.
    if (bytes.size() + static_cast<std::size_t>(n) > limit) return {};
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
}

void writePrivately(const std::filesystem::path& path, std::string_view text) {
  // Every failure in this function returns silently, leaving any earlier file in place.
  if (!createPrivateFolders(path.parent_path())) return;
  auto folder = openOwnFolder(path);
  if (!folder || *folder < 0) return;
  const Descriptor held(*folder);
  // A name nobody holds, made here and now: nothing planted at a name known in advance is
  // ever opened.
  std::string temporary;
  int fd = -1;
  // Up to 16 tries; only a clash with an existing name (EEXIST) leads to another try, any other
  // error ends the write.
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    char suffix[24];
    // Two random 32-bit values, each as eight hex digits, between a leading dot plus the file's
    // name and ".new".
    std::snprintf(suffix, sizeof suffix, ".%08" PRIx32 "%08" PRIx32 ".new", arc4random(),
                  arc4random());
    temporary = "." + path.filename().string() + suffix;
    fd = ::openat(held.get(), temporary.c_str(),
                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) return;
  }
  if (fd < 0) return;
  const Descriptor file(fd);
  std::string_view rest = text;
  // fchmod sets exactly 0600 whatever the umask made of the creation mode; its failure counts as a
  // failed write.
  bool written = ::fchmod(fd, 0600) == 0;
  while (written && !rest.empty()) {
    const ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    // A zero-length write is treated as failure so the loop cannot spin.
    if (n <= 0) {
      written = false;
      break;
    }
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  // renameat within one folder descriptor replaces the old file in one step, so readers see either
  // the old or the new text; on any failure the temporary name is removed.
  if (!written ||
      ::renameat(held.get(), temporary.c_str(), held.get(), path.filename().c_str()) != 0) {
    ::unlinkat(held.get(), temporary.c_str(), 0);
  }
}

}  // namespace quorvel
