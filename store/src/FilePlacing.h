// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Putting a new file in place of another without losing a file someone else put there
// meanwhile. The system calls behind it live in the platform folder.

#include <filesystem>

#include "quorvel/store/FileIdentity.h"

namespace quorvel {

// How `placeFile` ended.
enum class Placing {
  placed,    // the new file stands at the path; what it replaced was the file expected
  replaced,  // something else stood at the path: it is still there, the new file is gone
  failed,    // the system refused; `error` says why and the new file is gone
};

struct Placed {
  Placing how = Placing::failed;
  int error = 0;  // the system's error when `failed`
};

// Puts `fresh` (a file beside `target`) at `target`, provided what stands there is the file
// `expected` names: absent, or the very file this writer read. A file put there by another
// program after that read (a sync tool bringing another machine's version) is never
// replaced. The swap is atomic where the file system can exchange two names; elsewhere the
// check is made right before a plain rename.
Placed placeFile(const std::filesystem::path& fresh, const std::filesystem::path& target,
                 const FileIdentity& expected);

}  // namespace quorvel
