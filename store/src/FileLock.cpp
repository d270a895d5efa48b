#include "FileLock.h"

#include <cerrno>
#include <system_error>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace quorvel {

namespace {

std::string describe(const std::filesystem::path& path, int code) {
#ifdef _WIN32
  return "Could not lock " + path.string() + ": " + std::system_category().message(code);
#else
  return "Could not lock " + path.string() + ": " + std::generic_category().message(code);
#endif
}

}  // namespace

#ifdef _WIN32

std::expected<FileLock, std::string> FileLock::acquire(const std::filesystem::path& path) {
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return std::unexpected(describe(path, static_cast<int>(::GetLastError())));
  OVERLAPPED whole{};
  if (!::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole)) {
    const auto code = static_cast<int>(::GetLastError());
    ::CloseHandle(file);
    return std::unexpected(describe(path, code));
  }
  return FileLock(path, reinterpret_cast<std::intptr_t>(file));
}

FileLock::~FileLock() {
  if (handle_ == -1) return;
  HANDLE file = reinterpret_cast<HANDLE>(handle_);
  OVERLAPPED whole{};
  ::UnlockFileEx(file, 0, MAXDWORD, MAXDWORD, &whole);
  ::CloseHandle(file);
}

// Windows keeps a file that others hold open; leaving it behind is harmless.
void FileLock::removeFile() {}

#else

std::expected<FileLock, std::string> FileLock::acquire(const std::filesystem::path& path) {
  for (;;) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return std::unexpected(describe(path, errno));
    int locked;
    do {
      locked = ::flock(fd, LOCK_EX);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
      const int code = errno;
      ::close(fd);
      return std::unexpected(describe(path, code));
    }
    // A holder may have deleted the file while this process waited on it: then the lock is
    // on a file nobody else will lock, so start again on the one now at the path.
    struct stat held {};
    struct stat named {};
    if (::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 &&
        held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
      return FileLock(path, fd);
    }
    ::close(fd);
  }
}

FileLock::~FileLock() {
  if (handle_ != -1) ::close(static_cast<int>(handle_));  // closing releases the lock
}

void FileLock::removeFile() {
  ::unlink(path_.c_str());
}

#endif

FileLock::FileLock(FileLock&& other) noexcept
    : path_(std::move(other.path_)), handle_(std::exchange(other.handle_, -1)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    FileLock released(std::move(*this));
    path_ = std::move(other.path_);
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

}  // namespace quorvel
