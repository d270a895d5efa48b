/*
 * Records what stands at a path (whether it exists, its size, its modification time and, off
 * Windows, its device and inode), so that a later record of the same path shows whether the file
 * there was replaced.
 */
#include "FileIdentity.h"

#ifdef _WIN32
#include <chrono>
#else
#include <sys/stat.h>
#endif

namespace quorvel {

FileIdentity FileIdentity::of(const std::filesystem::path& path) {
  FileIdentity identity;
#ifdef _WIN32
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  // A status error or nothing at the path returns the default identity, whose exists stays false.
  if (ec || !std::filesystem::exists(status)) return identity;
  identity.exists = true;
  if (std::filesystem::is_regular_file(status)) {
    identity.size = static_cast<std::int64_t>(std::filesystem::file_size(path, ec));
    const auto written = std::filesystem::last_write_time(path, ec).time_since_epoch();
    // On Windows the whole write time goes into modifiedNanoseconds as nanoseconds since the file
    // clock's epoch, and no device or inode is recorded.
    identity.modifiedNanoseconds =
        std::chrono::duration_cast<std::chrono::nanoseconds>(written).count();
  }
#else
  struct stat info {};
  // stat follows symbolic links, so a link is recorded as the file it points to; a failed call
  // leaves exists false.
  if (::stat(path.c_str(), &info) != 0) return identity;
  identity.exists = true;
  identity.device = static_cast<std::uint64_t>(info.st_dev);
  identity.inode = static_cast<std::uint64_t>(info.st_ino);
  identity.size = static_cast<std::int64_t>(info.st_size);
#ifdef __APPLE__
  identity.modifiedSeconds = static_cast<std::int64_t>(info.st_mtimespec.tv_sec);
  identity.modifiedNanoseconds = static_cast<std::int64_t>(info.st_mtimespec.tv_nsec);
#else
  identity.modifiedSeconds = static_cast<std::int64_t>(info.st_mtim.tv_sec);
  identity.modifiedNanoseconds = static_cast<std::int64_t>(info.st_mtim.tv_nsec);
#endif
#endif
  return identity;
}

}  // namespace quorvel
