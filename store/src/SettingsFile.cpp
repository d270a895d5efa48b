// SPDX-License-Identifier: GPL-3.0-or-later
#include "quorvel/store/SettingsFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "FileLock.h"
#include "quorvel/core/LibraryFile.h"
#include "quorvel/store/LibraryLocation.h"

namespace quorvel {

namespace {

// Settings are a few hundred bytes; anything far larger is not a settings file.
constexpr std::size_t kLargestSettings = 1 << 20;

struct Contents {
  std::string bytes;
  bool absent = false;
};

// The whole of a small regular file. Opened without blocking, so that a pipe put at the
// name cannot hang the app.
std::expected<Contents, std::string> readSmallFile(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT) return Contents{.bytes = {}, .absent = true};
    return std::unexpected(std::generic_category().message(errno));
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return std::unexpected("it is not a regular file");
  }
  Contents contents;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      ::close(fd);
      return std::unexpected(std::generic_category().message(error));
    }
    contents.bytes.append(buffer, static_cast<std::size_t>(n));
    if (contents.bytes.size() > kLargestSettings) {
      ::close(fd);
      return std::unexpected("it is too large to be a settings file");
    }
  }
  ::close(fd);
  return contents;
}

std::filesystem::path lockPathFor(const std::filesystem::path& location) {
  auto lock = location;
  lock += ".lock";
  return lock;
}

// Copies a damaged settings file's `bytes` to a new file beside `target`, named for the time,
// such as "settings-v1.json.damaged-20261217-161500" (0600, synced). Gives its path.
std::expected<std::filesystem::path, std::string> keepAside(const std::filesystem::path& target,
                                                            std::string_view bytes) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  char stamp[32] = "unknown";
  if (::localtime_r(&now, &local) != nullptr)
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  const std::string base = target.string() + ".damaged-" + stamp;
  for (int attempt = 1; attempt < 100; ++attempt) {
    const std::string path = attempt == 1 ? base : base + "-" + std::to_string(attempt);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return std::unexpected(std::generic_category().message(errno));
    }
    std::string_view rest = bytes;
    int error = 0;
    while (!rest.empty()) {
      const ssize_t n = ::write(fd, rest.data(), rest.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        error = errno;
        break;
      }
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
    if (error == 0 && ::fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error != 0) {
      ::unlink(path.c_str());
      return std::unexpected(std::generic_category().message(error));
    }
    return std::filesystem::path(path);
  }
  return std::unexpected("too many damaged copies beside it already");
}

std::string newerMessage(const std::filesystem::path& location, std::int64_t version) {
  return "The settings file " + location.string() + " was written by a newer Quorvel (version " +
         std::to_string(version) + ")";
}

// Characters that make an argument of an Exec line need quotes.
constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";

}  // namespace

std::filesystem::path defaultSettingsLocation() {
  return configFolder() / "Quorvel" / "settings-v1.json";
}

SettingsFile::SettingsFile(std::filesystem::path location, std::chrono::milliseconds lockPatience)
    : location_(std::move(location)), lockPatience_(lockPatience) {}

SettingsRead SettingsFile::read() const {
  const auto problem = [&](const std::string& reason) {
    return SettingsRead{.settings = {},
                        .problem = "Could not read the settings in " + location_.string() + " (" +
                                   reason + "); the defaults apply until a setting is changed."};
  };
  const auto contents = readSmallFile(location_);
  if (!contents) return problem(contents.error());
  if (contents->absent) return {};
  if (const auto newer = newerSettingsVersion(contents->bytes)) {
    return {.settings = {},
            .problem =
                newerMessage(location_, *newer) + "; the defaults apply, and it is left as it is."};
  }
  auto settings = decodeSettings(contents->bytes);
  if (!settings) return problem(settings.error());
  return {.settings = std::move(*settings), .problem = std::nullopt};
}

std::expected<Settings, std::string> SettingsFile::change(
    const std::function<void(Settings&)>& edit,
    const std::function<void(const std::string&)>& told) {
  if (auto made = createPrivateFolders(location_.parent_path()); !made)
    return std::unexpected(made.error().description);
  const std::filesystem::path lockPath = lockPathFor(location_);
  auto lock = FileLock::acquire(lockPath, lockPatience_);
  if (!lock) {
    if (lock.error() == lockBusyMessage(lockPath, lockPatience_)) {
      const auto seconds = std::chrono::ceil<std::chrono::seconds>(lockPatience_).count();
      return std::unexpected("Another program is changing the settings: its lock file " +
                             lockPath.string() + " stayed locked for " + std::to_string(seconds) +
                             (seconds == 1 ? " second" : " seconds") + ". Try again in a moment.");
    }
    return std::unexpected(lock.error());
  }
  // A link (a dotfiles folder) stays a link: the file it leads to is the one replaced.
  const std::filesystem::path target = resolveLinks(location_);
  // Under the lock no other save can be running: what a killed writer left can go.
  removeInterruptedSaves(target);

  const auto contents = readSmallFile(location_);
  if (!contents) {
    return std::unexpected("Could not change the settings: " + location_.string() +
                           " cannot be read (" + contents.error() + "); nothing was changed.");
  }
  Settings before;
  std::optional<std::string> damage;
  if (!contents->absent) {
    if (const auto newer = newerSettingsVersion(contents->bytes))
      return std::unexpected(newerMessage(location_, *newer) + "; nothing was changed.");
    if (auto decoded = decodeSettings(contents->bytes))
      before = std::move(*decoded);
    else
      damage = std::move(decoded.error());
  }
  Settings after = before;
  edit(after);
  if (after == before && !damage) return after;

  std::optional<std::filesystem::path> kept;
  if (damage) {
    auto aside = keepAside(target, contents->bytes);
    if (!aside) {
      return std::unexpected("Could not keep a copy of the damaged settings file " +
                             location_.string() + " (" + aside.error() + "); nothing was changed.");
    }
    kept = std::move(*aside);
  }
  if (auto saved = saveFile(target, encode(after)); !saved) {
    // The damaged file is still in place: its copy is not needed.
    if (kept) ::unlink(kept->c_str());
    return std::unexpected(saved.error().description);
  }
  if (kept && told) {
    told("The settings file " + location_.string() + " could not be read (" + *damage +
         "); it was kept as " + kept->string() + " and replaced.");
  }
  return after;
}

std::filesystem::path autostartLocation() {
  return configFolder() / "autostart" / "quorvel.desktop";
}

std::string autostartEntry(std::string_view program) {
  // An argument with reserved characters goes in double quotes, inside which the double
  // quote, backquote, dollar and backslash take a backslash; the value as a whole then
  // doubles every backslash, and a literal % is written %% so it is not a field code.
  const bool quoted = program.find_first_of(kReserved) != std::string_view::npos;
  std::string exec;
  // Workaround: GLib looks for the program named first before it expands %%, so finds no
  // program whose path holds a %; `env` named first runs it all the same.
  if (program.find('%') != std::string_view::npos) exec += "env ";
  if (quoted) exec += '"';
  for (const char c : program) {
    if (quoted && (c == '"' || c == '`' || c == '$' || c == '\\')) exec += '\\';
    exec += c;
  }
  if (quoted) exec += '"';
  std::string escaped;
  for (const char c : exec) {
    if (c == '\\') escaped += '\\';
    if (c == '%') escaped += '%';
    escaped += c;
  }
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Quorvel\n"
         "Comment=Keep track of quota pools that refill on a schedule\n"
         "Exec=" +
         escaped +
         "\n"
         "Icon=quorvel\n"
         "Terminal=false\n"
         "StartupNotify=false\n";
}

std::optional<std::string> execProgram(std::string_view exec) {
  // The value's own escapes first, then the arguments as a shell would split them.
  std::string value;
  for (std::size_t i = 0; i < exec.size(); ++i) {
    if (exec[i] != '\\' || i + 1 == exec.size()) {
      value += exec[i];
      continue;
    }
    switch (const char next = exec[++i]) {
      case 's':
        value += ' ';
        break;
      case 'n':
        value += '\n';
        break;
      case 't':
        value += '\t';
        break;
      case 'r':
        value += '\r';
        break;
      case '\\':
        value += '\\';
        break;
      default:
        value += '\\';
        value += next;
        break;
    }
  }
  std::vector<std::string> arguments;
  std::size_t at = 0;
  while (true) {
    while (at < value.size() && (value[at] == ' ' || value[at] == '\t')) ++at;
    if (at == value.size()) break;
    std::string argument;
    if (value[at] == '"') {
      ++at;
      bool closed = false;
      while (at < value.size()) {
        const char c = value[at++];
        if (c == '"') {
          closed = true;
          break;
        }
        if (c == '\\' && at < value.size() &&
            std::string_view("\"`$\\").find(value[at]) != std::string_view::npos) {
          argument += value[at++];
        } else {
          argument += c;
        }
      }
      if (!closed) return std::nullopt;
    } else {
      while (at < value.size() && value[at] != ' ' && value[at] != '\t') argument += value[at++];
    }
    // Field codes are the launcher's; %% is a percent sign.
    std::string plain;
    for (std::size_t i = 0; i < argument.size(); ++i) {
      if (argument[i] == '%' && i + 1 < argument.size()) {
        if (argument[++i] == '%') plain += '%';
      } else {
        plain += argument[i];
      }
    }
    if (!plain.empty()) arguments.push_back(std::move(plain));
  }
  std::size_t first = 0;
  if (!arguments.empty() && arguments[0] == "env") {
    first = 1;
    while (first < arguments.size() && arguments[first].find('=') != std::string::npos) ++first;
  }
  if (first >= arguments.size()) return std::nullopt;
  return arguments[first];
}

namespace {

// `name` as the session would run it: a path as it is, a bare name looked up on PATH.
std::filesystem::path programFile(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  const char* path = std::getenv("PATH");
  std::string_view folders = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    const std::size_t colon = folders.find(':');
    const std::filesystem::path folder(folders.substr(0, colon));
    const auto candidate = (folder.empty() ? std::filesystem::path(".") : folder) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    if (colon == std::string_view::npos) return {};
    folders.remove_prefix(colon + 1);
  }
}

}  // namespace

bool startsAtLogin(std::string_view program, const std::filesystem::path& entry) {
  const auto contents = readSmallFile(entry);
  if (!contents || contents->absent) return false;
  // A desktop may switch an entry off rather than delete it, and an entry left by an older
  // copy elsewhere starts that copy, not this program.
  bool inMainGroup = false;
  std::optional<std::string> exec;
  std::string_view rest = contents->bytes;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.starts_with('[')) {
      inMainGroup = line == "[Desktop Entry]";
      continue;
    }
    if (!inMainGroup) continue;
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    std::string_view key = line.substr(0, equals);
    std::string_view value = line.substr(equals + 1);
    while (key.ends_with(' ')) key.remove_suffix(1);
    while (value.starts_with(' ')) value.remove_prefix(1);
    while (value.ends_with(' ')) value.remove_suffix(1);
    if (key == "Hidden" && value == "true") return false;
    if (key == "Exec") exec = execProgram(value);
  }
  if (!exec) return false;
  const std::filesystem::path runs = programFile(*exec);
  if (runs.empty()) return false;
  std::error_code ec;
  return runs == std::filesystem::path(program) ||
         std::filesystem::equivalent(runs, std::filesystem::path(program), ec);
}

std::expected<void, std::string> setStartAtLogin(bool start, std::string_view program,
                                                 const std::filesystem::path& entry) {
  if (!start) {
    struct stat info {};
    if (::lstat(entry.c_str(), &info) != 0) {
      if (errno == ENOENT || errno == ENOTDIR) return {};
      return std::unexpected("Could not remove " + entry.string() + ": " +
                             std::generic_category().message(errno));
    }
    if (S_ISDIR(info.st_mode))
      return std::unexpected("Could not remove " + entry.string() + ": it is a folder");
    if (::unlink(entry.c_str()) != 0 && errno != ENOENT) {
      return std::unexpected("Could not remove " + entry.string() + ": " +
                             std::generic_category().message(errno));
    }
    return {};
  }
  const bool control = std::any_of(program.begin(), program.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
  });
  // Behind `env` (for a %), a path with = would be taken for a variable to set.
  const bool envAssignment =
      program.find('%') != std::string_view::npos && program.find('=') != std::string_view::npos;
  if (program.empty() || control || envAssignment)
    return std::unexpected("Could not start at login: the program's path cannot be written");
  if (auto saved = saveFile(entry, autostartEntry(program)); !saved)
    return std::unexpected(saved.error().description);
  return {};
}

}  // namespace quorvel
