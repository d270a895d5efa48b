// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Reading a file of uses that a service or a wrapper script appends to, from where the last
// read stopped.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "quorvel/core/Source.h"

namespace quorvel {

// The most a single read takes in; the rest waits for the next read.
inline constexpr std::int64_t kSourceFileChunk = 16 * 1024 * 1024;

struct SourceFileRead {
  std::vector<SourceUse> uses{};
  std::vector<std::string> faults{};  // "line 7: no \"units\"", one per unreadable line
  // Where the next read starts.
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t offset = 0;
  bool more = false;  // the chunk ended before the file did
};

// The complete lines written since `state`'s position: from that offset while the same file
// (device and inode) stands at the path and is at least that long; from the start when the
// file was replaced (rotated) or cut shorter (truncated). A last line without its line break
// is still being written and waits. Refuses anything but a regular file, without blocking on
// it: "there is no file at /var/log/uses.jsonl", "… is not a regular file".
std::expected<SourceFileRead, std::string> readSourceFile(const std::filesystem::path& path,
                                                          const SourceState& state);

}  // namespace quorvel
