// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Running a program the user set up (a source, a hook): directly, never through a shell, so
// that an argument with blanks or ";" reaches it as typed; with only an allowed set of
// environment variables; ended at a time limit; its output kept up to a cap. Blocks the
// calling thread until the program ends or its time is up: the app calls it off the main
// thread.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quorvel {

inline constexpr std::chrono::milliseconds kProgramTimeLimit{10'000};
inline constexpr std::size_t kProgramOutputCap = 1024 * 1024;

// The variables a program inherits from Quorvel's environment; everything else is left out.
// PATH, HOME, USER, LOGNAME, LANG, LC_*, TZ, TMPDIR and the XDG folders and session.
bool allowedInProgramEnvironment(std::string_view name);

struct ProgramRequest {
  // The program (looked up on PATH when it has no '/'), then its arguments.
  std::vector<std::string> argv{};
  std::chrono::milliseconds timeLimit = kProgramTimeLimit;
  std::size_t outputCap = kProgramOutputCap;  // for standard output and for standard error each
  std::string input{};                        // written to its standard input, then closed
  // Set on top of the allowed variables: "QUORVEL_POOL", …
  std::vector<std::pair<std::string, std::string>> environment{};
};

struct ProgramResult {
  enum class End {
    exited,      // `status` is its exit status
    signalled,   // ended by signal `status`
    timedOut,    // still running at the limit: it and its process group were ended
    notStarted,  // it could not be started; `problem` says why
  };
  End end = End::notStarted;
  int status = 0;
  std::string output{};       // standard output, up to the cap
  std::string errors{};       // standard error, up to the cap
  bool outputCapped = false;  // it printed more than the cap (the rest was read and dropped)
  std::string problem{};      // for notStarted: "no such program", …

  bool succeeded() const { return end == End::exited && status == 0; }
  // Why it did not succeed, in one line: "exited with status 3: no token", "was ended after
  // 10 s", "could not be started (no such program)". Empty when it succeeded.
  std::string failure(std::chrono::milliseconds timeLimit = kProgramTimeLimit) const;
};

// Runs the program and waits for it. The program gets its own process group, which is ended
// (SIGTERM, then SIGKILL half a second later) when the time is up, so that children it left
// behind holding its output do not keep Quorvel waiting. Never throws.
ProgramResult runProgram(const ProgramRequest& request);

}  // namespace quorvel
