// SPDX-License-Identifier: GPL-3.0-or-later
#include "Output.h"

#include <unistd.h>

namespace quorvel::cli {

bool DescriptorOutput::write(std::string_view text) {
  // After one failure every later write returns false at once, so error() keeps the first
  // failure's code.
  if (error_ != 0) return false;
  while (!text.empty()) {
    const ssize_t written = ::write(fd_, text.data(), text.size());
    // Interrupted by a signal before writing anything: try the same bytes again.
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      // A write of zero bytes is recorded as EIO, so error() never stays 0 after a failure.
      error_ = written < 0 ? errno : EIO;
      return false;
    }
    // A partial write loops with the rest of the text.
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace quorvel::cli
