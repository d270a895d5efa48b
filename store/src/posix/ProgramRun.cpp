// SPDX-License-Identifier: GPL-3.0-or-later
// Running a user's program on POSIX systems: posix_spawn with pipes, its own process group,
// and a poll loop that reads both outputs and keeps the time.
#include "quorvel/store/ProgramRun.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

// Read to copy the names that runProgram may pass on to the programs it starts.
extern char** environ;  // NOLINT: the process's environment, as POSIX declares it

namespace quorvel {

namespace {

using Clock = std::chrono::steady_clock;

// How long the whole process group gets after SIGTERM before SIGKILL follows.
constexpr std::chrono::milliseconds kGrace{500};
// After the program ended, how long output left in the pipes (or held open by a child it
// left behind) is still read.
constexpr std::chrono::milliseconds kDrain{200};

class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() { reset(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  // Closes what is held before taking the new descriptor, so reset() with no argument just closes
  // it.
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

bool makePipe(Descriptor& read, Descriptor& write) {
  int fds[2];
  // Both ends get O_CLOEXEC so no other spawned program inherits them; the spawn's dup2 onto 1 and
  // 2 gives the child copies without that flag.
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  read.reset(fds[0]);
  write.reset(fds[1]);
  // Only the reading end, ours, is made non-blocking; the child's writing end stays blocking.
  return ::fcntl(fds[0], F_SETFL, O_NONBLOCK) == 0;
}

std::vector<std::string> environmentFor(const ProgramRequest& request) {
  std::vector<std::string> entries;
  for (char** each = environ; each != nullptr && *each != nullptr; ++each) {
    const std::string_view entry(*each);
    const std::size_t equals = entry.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view name = entry.substr(0, equals);
    // A name the request sets itself drops the inherited value, so it appears once: with PATH in
    // the request, only the request's PATH is passed.
    const bool replaced = std::ranges::any_of(
        request.environment, [&](const auto& extra) { return extra.first == name; });
    // Inherited names outside the allowed list are dropped; entries without '=' were skipped
    // above.
    if (!replaced && allowedInProgramEnvironment(name)) entries.emplace_back(entry);
  }
  // Request entries go last and are passed whatever their names, allowed or not.
  for (const auto& [name, value] : request.environment) entries.push_back(name + "=" + value);
  return entries;
}

// Reads what waits on `fd` into `into` up to `cap`, dropping the rest; false at its end.
bool readAvailable(int fd, std::string& into, std::size_t cap, bool& capped) {
  std::array<char, 65536> buffer;
  for (;;) {
    // Reads until the pipe is empty, so one poll wake-up drains everything waiting.
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got > 0) {
      // Bytes over the cap are still read and thrown away, so the child never blocks on a full
      // pipe: with cap 10, 8 kept and 5 read, 2 are kept and `capped` is set.
      const std::size_t room = cap > into.size() ? cap - into.size() : 0;
      const auto size = static_cast<std::size_t>(got);
      into.append(buffer.data(), std::min(room, size));
      if (size > room) capped = true;
      continue;
    }
    if (got == 0) return false;
    if (errno == EINTR) continue;
    // true means only that nothing more waits now; any other error is treated as the pipe having
    // ended.
    return errno == EAGAIN || errno == EWOULDBLOCK;
  }
}

std::string secondsText(std::chrono::milliseconds limit) {
  const auto ms = limit.count();
  // Whole seconds print as seconds: 2000 ms gives "2 s", 1500 ms gives "1500 ms".
  if (ms % 1000 == 0) return std::to_string(ms / 1000) + " s";
  return std::to_string(ms) + " ms";
}

std::string firstLine(std::string_view text) {
  while (!text.empty() && (text.front() == '\n' || text.front() == ' ')) text.remove_prefix(1);
  // Cut at the first newline or after 200 bytes, whichever comes first; find gives npos when there
  // is no newline.
  text = text.substr(0, std::min(text.find('\n'), std::size_t{200}));
  std::string line;
  // Control bytes such as tabs and carriage returns become spaces, which the next line then trims
  // from the end.
  for (const char c : text) line += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

}  // namespace

bool allowedInProgramEnvironment(std::string_view name) {
  static constexpr std::array<std::string_view, 16> kNames{"PATH",
                                                           "HOME",
                                                           "USER",
                                                           "LOGNAME",
                                                           "LANG",
                                                           "LANGUAGE",
                                                           "TZ",
                                                           "TMPDIR",
                                                           "XDG_CONFIG_HOME",
                                                           "XDG_DATA_HOME",
                                                           "XDG_CACHE_HOME",
                                                           "XDG_STATE_HOME",
                                                           "XDG_RUNTIME_DIR",
                                                           "DISPLAY",
                                                           "WAYLAND_DISPLAY",
                                                           "DBUS_SESSION_BUS_ADDRESS"};
  // Any variable with the LC_ prefix is allowed, besides the listed names.
  return name.starts_with("LC_") || std::ranges::find(kNames, name) != kNames.end();
}

std::string ProgramResult::failure(std::chrono::milliseconds timeLimit) const {
  switch (end) {
    case End::exited: {
      if (status == 0) return {};
      std::string text = "exited with status " + std::to_string(status);
      // Adds the first non-blank line of the program's standard error, if it wrote one.
      if (const std::string said = firstLine(errors); !said.empty()) text += ": " + said;
      return text;
    }
    case End::signalled:
      // For a signalled end, `status` holds the signal number.
      return "was ended by signal " + std::to_string(status) + " (" + ::strsignal(status) + ")";
    case End::timedOut:
      return "did not finish within " + secondsText(timeLimit) + " and was ended";
    case End::notStarted:
      return "could not be started (" + problem + ")";
  }
  // Reached only for a value of `end` outside its listed cases.
  return {};
}

ProgramResult runProgram(const ProgramRequest& request) {
  ProgramResult result;
  if (request.argv.empty() || request.argv.front().empty()) {
    result.problem = "no program given";
    return result;
  }
  Descriptor outRead, outWrite, errRead, errWrite, inOurs, inTheirs;
  // Standard input is a socket so that writing to a program that closed it gives an error
  // (MSG_NOSIGNAL), not a SIGPIPE for the whole of Quorvel.
  int pair[2];
  if (!makePipe(outRead, outWrite) || !makePipe(errRead, errWrite) ||
      ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
    // errno comes from whichever of the three calls failed; descriptors already made are closed by
    // their holders.
    result.problem = std::generic_category().message(errno);
    return result;
  }
  inOurs.reset(pair[0]);
  inTheirs.reset(pair[1]);
  ::fcntl(inOurs.get(), F_SETFL, O_NONBLOCK);
  if (request.input.empty()) {
    ::shutdown(inOurs.get(), SHUT_WR);
    inOurs.reset();
  }

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  posix_spawn_file_actions_adddup2(&actions, inTheirs.get(), STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, outWrite.get(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, errWrite.get(), STDERR_FILENO);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  // Whatever else Quorvel has open (the library's lock, a watch) stays Quorvel's.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
#endif
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  // The child starts with no blocked signals and every signal at its default, whatever this
  // process had blocked or ignored.
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  // Process group 0 puts the child into a new group whose ID is its own pid, which kill(-pid, ...)
  // below relies on.
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

  std::vector<char*> argv;
  // posix_spawn takes char* arguments; the strings live in `request` for the whole call.
  for (const std::string& each : request.argv) argv.push_back(const_cast<char*>(each.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> environment = environmentFor(request);
  std::vector<char*> envp;
  // envp points into `environment`, which must stay unchanged until the spawn has returned.
  for (std::string& each : environment) envp.push_back(each.data());
  envp.push_back(nullptr);

  pid_t pid = -1;
  // A name without a slash is searched for along PATH by posix_spawnp; one with a slash is used as
  // it is.
  const int spawned =
      request.argv.front().find('/') == std::string::npos
          ? ::posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), envp.data())
          : ::posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // Our copies of the child's ends are closed so that end of output is seen once the child and its
  // children close theirs.
  outWrite.reset();
  errWrite.reset();
  inTheirs.reset();
  if (spawned != 0) {
    // The spawn's own return value, not errno, tells why it failed.
    result.problem = spawned == ENOENT   ? "no such program"
                     : spawned == EACCES ? "not allowed to run it"
                                         : std::generic_category().message(spawned);
    return result;
  }

  const auto deadline = Clock::now() + request.timeLimit;
  std::optional<Clock::time_point> drainUntil;
  std::size_t written = 0;
  int status = 0;
  bool ended = false;
  bool outOpen = true;
  bool errOpen = true;
  bool errCapped = false;
  for (;;) {
    if (!ended) {
      // Checked without blocking on each turn; the end opens a 200 ms window in which what is left
      // in the pipes is still read.
      const pid_t waited = ::waitpid(pid, &status, WNOHANG);
      if (waited == pid) {
        ended = true;
        drainUntil = Clock::now() + kDrain;
      }
    }
    const auto now = Clock::now();
    // Stops once both outputs are closed after the end, or when the drain window is over even if a
    // left-behind child keeps a pipe open.
    if ((!outOpen && !errOpen && ended) || (drainUntil && now >= *drainUntil)) break;
    // The time limit counts only while the program runs; after its end only the drain window
    // applies.
    if (!ended && now >= deadline) break;

    std::array<pollfd, 3> fds{};
    nfds_t count = 0;
    if (outOpen) fds[count++] = {.fd = outRead.get(), .events = POLLIN, .revents = 0};
    if (errOpen) fds[count++] = {.fd = errRead.get(), .events = POLLIN, .revents = 0};
    if (inOurs.get() >= 0) fds[count++] = {.fd = inOurs.get(), .events = POLLOUT, .revents = 0};
    // A short wait so that the program's end is seen even while a child holds the pipes.
    const auto wait =
        std::clamp<std::int64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     (drainUntil ? *drainUntil : deadline) - now)
                                     .count(),
                                 0, 20);
    // Nothing to poll happens only when both outputs closed before the program ended: wait, then
    // check for its end again.
    if (count == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(wait));
      continue;
    }
    if (::poll(fds.data(), count, static_cast<int>(wait)) < 0 && errno != EINTR) break;
    for (nfds_t i = 0; i < count; ++i) {
      if (fds[i].revents == 0) continue;
      // Entries are matched by descriptor, since the array holds only those still open, at varying
      // positions.
      if (fds[i].fd == outRead.get()) {
        outOpen =
            readAvailable(outRead.get(), result.output, request.outputCap, result.outputCapped);
      } else if (fds[i].fd == errRead.get()) {
        errOpen = readAvailable(errRead.get(), result.errors, request.outputCap, errCapped);
      } else {
        // MSG_NOSIGNAL turns a closed reader into an EPIPE error; a partial send moves `written`
        // on and the rest waits for the next POLLOUT.
        const ssize_t sent = ::send(inOurs.get(), request.input.data() + written,
                                    request.input.size() - written, MSG_NOSIGNAL);
        if (sent > 0) written += static_cast<std::size_t>(sent);
        // Closing our end once everything is sent gives the program end of input; a hard error
        // such as EPIPE stops further input.
        if ((sent < 0 && errno != EAGAIN && errno != EINTR) || written == request.input.size())
          inOurs.reset();
      }
    }
  }

  // Not ended here means the time limit was reached.
  if (!ended) {
    // Its time is up: the whole group, so that what it started goes too.
    ::kill(-pid, SIGTERM);
    // Checks every 10 ms for up to 500 ms whether the program has gone after SIGTERM.
    const auto grace = Clock::now() + kGrace;
    while (Clock::now() < grace && ::waitpid(pid, &status, WNOHANG) == 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ::kill(-pid, SIGKILL);
    // Blocks until reaped; if the grace loop already reaped it, waitpid fails with ECHILD and the
    // loop ends.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.end = ProgramResult::End::timedOut;
    return result;
  }
  // Anything that is not a normal exit is read as an end by signal.
  if (WIFEXITED(status)) {
    result.end = ProgramResult::End::exited;
    result.status = WEXITSTATUS(status);
  } else {
    result.end = ProgramResult::End::signalled;
    result.status = WTERMSIG(status);
  }
  return result;
}

}  // namespace quorvel
