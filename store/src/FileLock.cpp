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

// The count is stored as 8 bytes, least significant first.
std::uint64_t decodeCount(const unsigned char (&bytes)[8]) {
  std::uint64_t count = 0;
  for (int i = 7; i >= 0; --i) count = (count << 8) | bytes[i];
  return count;
}

void encodeCount(std::uint64_t count, unsigned char (&bytes)[8]) {
  for (auto& byte : bytes) {
    byte = static_cast<unsigned char>(count & 0xFF);
    count >>= 8;
  }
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

namespace {

std::optional<std::uint64_t> readCount(HANDLE file) {
  unsigned char bytes[8]{};
  OVERLAPPED start{};
  DWORD read = 0;
  if (!::ReadFile(file, bytes, sizeof bytes, &read, &start)) {
    return ::GetLastError() == ERROR_HANDLE_EOF ? std::optional<std::uint64_t>(0) : std::nullopt;
  }
  if (read == 0) return 0;
  if (read != sizeof bytes) return std::nullopt;
  return decodeCount(bytes);
}

}  // namespace

std::optional<std::uint64_t> FileLock::generation() const {
  return readCount(reinterpret_cast<HANDLE>(handle_));
}

std::optional<std::uint64_t> FileLock::advance() {
  const auto current = generation();
  if (!current) return std::nullopt;
  unsigned char bytes[8];
  encodeCount(*current + 1, bytes);
  OVERLAPPED start{};
  DWORD written = 0;
  if (!::WriteFile(reinterpret_cast<HANDLE>(handle_), bytes, sizeof bytes, &written, &start) ||
      written != sizeof bytes) {
    return std::nullopt;
  }
  return *current + 1;
}

// Another process's lock blocks reading the locked range: the count is then unknown.
std::optional<std::uint64_t> FileLock::peekGeneration(const std::filesystem::path& path) {
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const auto code = ::GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return 0;
    return std::nullopt;
  }
  auto count = readCount(file);
  ::CloseHandle(file);
  return count;
}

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

namespace {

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
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? std::optional<std::uint64_t>(0) : std::nullopt;
  auto count = readCount(fd);
  ::close(fd);
  return count;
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
