// SPDX-License-Identifier: GPL-3.0-or-later
#include "quorvel/store/SourceFile.h"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvel {

// Returns the uses found in whole lines from where `state` left off, a fault for each line that
// did not parse, and the offset, device and inode to pass back next time.
std::expected<SourceFileRead, std::string> readSourceFile(const std::filesystem::path& path,
                                                          const SourceState& state) {
  // Non-blocking, so that a FIFO put at the path cannot stop Quorvel.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    const int code = errno;
    if (code == ENOENT) return std::unexpected("there is no file at " + path.string());
    return std::unexpected("could not open " + path.string() + " (" +
                           std::generic_category().message(code) + ")");
  }
  // Closes the descriptor on every return below.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat info {};
  // A failed fstat is reported the same as a non-regular file.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
    return std::unexpected(path.string() + " is not a regular file");

  SourceFileRead read{.device = static_cast<std::uint64_t>(info.st_dev),
                      .inode = static_cast<std::uint64_t>(info.st_ino)};
  const bool sameFile = read.device == state.device && read.inode == state.inode;
  // Resumes at the saved offset only for the same device and inode and a file not shorter than
  // that offset; otherwise reads from 0, e.g. offset 500 with a 300-byte file starts again at 0.
  std::int64_t from = sameFile && info.st_size >= state.offset ? state.offset : 0;
  // At most kSourceFileChunk bytes per call; the rest is left to later calls.
  const std::int64_t wanted = std::min<std::int64_t>(info.st_size - from, kSourceFileChunk);
  std::string text(static_cast<std::size_t>(std::max<std::int64_t>(wanted, 0)), '\0');
  std::size_t got = 0;
  while (got < text.size()) {
    const ssize_t n = ::pread(fd, text.data() + got, text.size() - got,
                              static_cast<off_t>(from) + static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      return std::unexpected("could not read " + path.string() + " (" +
                             std::generic_category().message(errno) + ")");
    }
    // The file got shorter while being read: keep what arrived.
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  text.resize(got);

  // Only whole lines up to the last newline are taken; a trailing partial line is read again next
  // time.
  std::size_t end = text.rfind('\n');
  if (end == std::string::npos) {
    // A chunk without a single line break is one line too long to be a use: skip it whole.
    if (static_cast<std::int64_t>(text.size()) == kSourceFileChunk) {
      read.faults.push_back("a line longer than " + std::to_string(kSourceFileChunk) +
                            " bytes was skipped");
      read.offset = from + kSourceFileChunk;
      read.more = true;
    } else {
      // The offset stays put, so an unfinished last line is read again once it has ended.
      read.offset = from;
    }
    return read;
  }
  // Line numbers count from the file's start only when the read did.
  std::int64_t line = 0;
  std::size_t start = 0;
  while (start <= end) {
    const std::size_t stop = text.find('\n', start);
    ++line;
    std::string_view each(text.data() + start, stop - start);
    // CRLF line ends are accepted.
    if (!each.empty() && each.back() == '\r') each.remove_suffix(1);
    // Blank lines and lines of only spaces and tabs are neither uses nor faults.
    if (each.find_first_not_of(" \t") != std::string_view::npos) {
      auto use = readSourceUse(each);
      if (use) {
        read.uses.push_back(std::move(*use));
      } else {
        read.faults.push_back((from == 0 ? "line " + std::to_string(line)
                                         : "a line at byte " + std::to_string(from + start)) +
                              ": " + use.error());
      }
    }
    start = stop + 1;
  }
  read.offset = from + static_cast<std::int64_t>(end) + 1;
  // More waits only when this chunk was full and the file goes on past the new offset.
  read.more = read.offset < info.st_size && static_cast<std::int64_t>(got) == kSourceFileChunk;
  return read;
}

}  // namespace quorvel
