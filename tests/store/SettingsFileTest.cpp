// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "quorvel/store/SettingsFile.h"
#include "support/Files.h"
#include "support/Hermetic.h"

namespace quorvel::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// kStudio's text is repeated byte for byte in the expected JSON further down, so encoded ids come
// out in this same uppercase form; change them together.
const Uuid kStudio = *Uuid::parse("0D9C2A4E-8B1F-4C3A-9E2D-5F6A7B8C9D0E");
const Uuid kRender = *Uuid::parse("7A000000-0000-4000-8000-000000000001");

// The first field is the alert switch and the second the low threshold: quiet() turns alerts off
// with a default threshold, lowAt() turns them on at the given one.
PoolSettings quiet() {
  return PoolSettings{false, {}};
}
PoolSettings lowAt(LowThreshold low) {
  return PoolSettings{true, low};
}

// symlink_status reports the entry itself rather than what a link leads to, so a mode check made
// on a link never passes on its target's mode.
fs::perms modeOf(const fs::path& path) {
  return fs::symlink_status(path).permissions();
}

// Members are initialised in declaration order, so `folder` must stay above `location` and
// `location` above `file`. Each test starts with a fresh folder in which the Quorvel subfolder
// does not exist yet.
class SettingsFileTest : public ::testing::Test {
 protected:
  Folder folder;
  fs::path location = folder.path() / "Quorvel" / "settings-v1.json";
  SettingsFile file{location, 200ms};
};

TEST(SettingsLocation, FollowsXdgConfigHome) {
  EXPECT_EQ(defaultSettingsLocation(), hermeticHome() / ".config" / "Quorvel" / "settings-v1.json");
  EXPECT_EQ(autostartLocation(), hermeticHome() / ".config" / "autostart" / "quorvel.desktop");
  // The environment is process-wide, so the test puts the variable back at the end. Only EXPECTs
  // come before the restore, so a failure still reaches it; an ASSERT placed above would leave
  // later tests with a changed config folder.
  const std::string saved = std::getenv("XDG_CONFIG_HOME");
  ::setenv("XDG_CONFIG_HOME", "relative/config", 1);  // not absolute: ignored
  EXPECT_EQ(configFolder(), hermeticHome() / ".config");
  ::setenv("XDG_CONFIG_HOME", "/elsewhere", 1);
  EXPECT_EQ(defaultSettingsLocation(), fs::path("/elsewhere/Quorvel/settings-v1.json"));
  ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
}

// With no file, read() gives the defaults and no problem, and a change that alters nothing
// succeeds without creating the folder or the file.
TEST_F(SettingsFileTest, NoFileGivesTheDefaultsAndCreatesNothing) {
  const SettingsRead read = file.read();
  EXPECT_EQ(read.settings, Settings{});
  EXPECT_EQ(read.problem, std::nullopt);
  // Changing nothing writes nothing either.
  ASSERT_TRUE(file.change([](Settings&) {}).has_value());
  EXPECT_FALSE(fs::exists(location));
}

TEST_F(SettingsFileTest, AChangeIsWrittenPrivatelyAndReadBack) {
  const auto saved = file.change([](Settings& s) {
    s.set(kStudio, PoolSettings{false, LowThreshold::percentage(25)});
    s.label = {.follows = LabelFollows::lowestShare};
  });
  ASSERT_TRUE(saved.has_value()) << saved.error();
  // The comparison is byte-exact: compact JSON, members in alphabetical order, and version written
  // last. Any change to the encoder's formatting or member order shows up here.
  EXPECT_EQ(readBytes(location),
            R"({"label":{"follows":"lowestShare"},"pools":{"0D9C2A4E-8B1F-4C3A-9E2D-5F6A7B8C9D0E":)"
            R"({"alerts":false,"low":{"percent":25}}},"version":1})");
  EXPECT_EQ(modeOf(location), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(modeOf(location.parent_path()), fs::perms::owner_all);
  EXPECT_EQ(file.read().settings, *saved);
  EXPECT_EQ(file.read().problem, std::nullopt);
  // Only the file, its lock and nothing left over from the save.
  EXPECT_EQ(entriesOf(location.parent_path()),
            (std::vector<std::string>{"settings-v1.json", "settings-v1.json.lock"}));
}

// Both values survive although each writer changed a different pool. So a change applies its edit
// to what is on disk at that moment, not to a copy read earlier.
TEST_F(SettingsFileTest, AnotherWritersChangeIsKept) {
  SettingsFile other(location, 200ms);
  ASSERT_TRUE(file.change([](Settings& s) { s.set(kStudio, quiet()); }));
  ASSERT_TRUE(other.change([](Settings& s) { s.set(kRender, lowAt(LowThreshold::units(9))); }));
  const Settings settings = file.read().settings;
  EXPECT_FALSE(settings.of(kStudio).alerts);
  EXPECT_EQ(settings.of(kRender).low, LowThreshold::units(9));
}

TEST_F(SettingsFileTest, AChangeThatChangesNothingDoesNotWrite) {
  ASSERT_TRUE(file.change([](Settings& s) { s.set(kStudio, quiet()); }));
  struct stat before {};
  ASSERT_EQ(::stat(location.c_str(), &before), 0);
  ASSERT_TRUE(file.change([](Settings& s) { s.set(kStudio, quiet()); }));
  struct stat after {};
  ASSERT_EQ(::stat(location.c_str(), &after), 0);
  // The inode staying the same shows that the unchanged change did not put a new file in place of
  // the old one.
  EXPECT_EQ(before.st_ino, after.st_ino);
}

// `bytes` is written as the whole file. `reason` appears inside the parentheses of both the read
// problem and the line reported when a change replaces the file.
struct DamagedCase {
  std::string name;
  std::string bytes;
  std::string reason;  // as the message gives it
  friend void PrintTo(const DamagedCase& row, std::ostream* out) { *out << row.name; }
};

class DamagedSettingsTest : public SettingsFileTest,
                            public ::testing::WithParamInterface<DamagedCase> {};

// Read: the defaults and one line; the file keeps its bytes until the user sets something,
// and that change keeps a copy of it aside, says so, and replaces it.
TEST_P(DamagedSettingsTest, FallsBackToTheDefaultsUntilASettingChanges) {
  writeBytes(location, GetParam().bytes);
  const SettingsRead read = file.read();
  EXPECT_EQ(read.settings, Settings{});
  EXPECT_EQ(read.problem, "Could not read the settings in " + location.string() + " (" +
                              GetParam().reason +
                              "); the defaults apply until a setting is changed.");
  // Reading alone never touches a damaged file; only a change replaces it.
  EXPECT_EQ(readBytes(location), GetParam().bytes);

  std::vector<std::string> told;
  // The second callback receives the lines the change reports; exactly one is expected here.
  const auto changed = file.change([](Settings& s) { s.set(kStudio, quiet()); },
                                   [&](const std::string& line) { told.push_back(line); });
  ASSERT_TRUE(changed.has_value()) << changed.error();
  const SettingsRead reread = file.read();
  EXPECT_EQ(reread.problem, std::nullopt);
  EXPECT_FALSE(reread.settings.of(kStudio).alerts);
  // A single pool after the change shows that nothing from the damaged bytes was merged in.
  EXPECT_EQ(reread.settings.pools.size(), 1u);

  std::vector<fs::path> kept;
  for (const auto& entry : fs::directory_iterator(location.parent_path()))
    if (entry.path().filename().string().starts_with("settings-v1.json.damaged-"))
      kept.push_back(entry.path());
  // The damaged bytes go to exactly one copy named `settings-v1.json.damaged-` plus a suffix, with
  // the same owner-only mode as the settings file.
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(readBytes(kept[0]), GetParam().bytes);
  EXPECT_EQ(modeOf(kept[0]), fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0], "The settings file " + location.string() + " could not be read (" +
                         GetParam().reason + "); it was kept as " + kept[0].string() +
                         " and replaced.");
}

// Columns are 1-based. For CutShort the 32 bytes end inside the key "po", so the error points at
// column 33, one past the last byte, where the closing quote was due. For Empty it points at
// column 1. Version 0 counts as damaged and is replaced, unlike a newer version.
INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedSettingsTest,
    ::testing::Values(
        DamagedCase{"Empty", "", "Not valid JSON at line 1, column 1: expected a value"},
        DamagedCase{"CutShort", R"({"label":{"follows":"first"},"po)",
                    "Not valid JSON at line 1, column 33: expected '\"' closing the string"},
        DamagedCase{"NoVersion", "{}", "top level: missing member \"version\""},
        DamagedCase{"OlderVersion", R"({"version":0})", "it is of another version (0)"},
        DamagedCase{"LabelOfAnotherKind", R"({"label":"first","version":1})",
                    "label: expected an object"},
        DamagedCase{"ChosenPoolMissing", R"({"label":{"follows":"pool"},"version":1})",
                    "label: missing member \"pool\""},
        DamagedCase{"PercentOutOfRange",
                    R"({"pools":{"0D9C2A4E-8B1F-4C3A-9E2D-5F6A7B8C9D0E":{"low":{"percent":101}}},)"
                    R"("version":1})",
                    "pools.0D9C2A4E-8B1F-4C3A-9E2D-5F6A7B8C9D0E.low.percent: expected a whole "
                    "number from 0 to 100"},
        DamagedCase{"KeyNotAPoolID", R"({"pools":{"studio":{}},"version":1})",
                    "pools.studio: expected a pool id as the key"}),
    [](const auto& row) { return row.param.name; });

// A newer Quorvel's file is never replaced: the defaults apply, and a change is refused.
TEST_F(SettingsFileTest, ANewerVersionsFileIsLeftByteForByte) {
  // The label here is an array, which would otherwise fail as "label: expected an object". Because
  // the file is reported as newer instead, the version is judged before any other member.
  const std::string newer = R"({"label":[],"version":2,"wings":true})";
  writeBytes(location, newer);
  const std::string said =
      "The settings file " + location.string() + " was written by a newer Quorvel (version 2)";
  const SettingsRead read = file.read();
  EXPECT_EQ(read.settings, Settings{});
  EXPECT_EQ(read.problem, said + "; the defaults apply, and it is left as it is.");

  const auto changed = file.change([](Settings& s) { s.set(kStudio, quiet()); });
  ASSERT_FALSE(changed.has_value());
  EXPECT_EQ(changed.error(), said + "; nothing was changed.");
  EXPECT_EQ(readBytes(location), newer);
  // Two entries are the untouched file and its lock: a refused change keeps no damaged copy.
  EXPECT_EQ(std::distance(fs::directory_iterator(location.parent_path()), {}), 2);  // and lock
}

// A settings file kept elsewhere (a dotfiles folder) through a link, or a chain of them:
// the link stays, and the file it leads to takes the change.
TEST_F(SettingsFileTest, ALinkIsKeptAndItsTargetChanged) {
  struct Case {
    const char* name;
    bool relative;
    bool chained;
    bool targetExists;
  };
  // Case `relative` stores a link path relative to the link's own folder. In `chain` the link
  // leads through middle.json. In `dangling` the target does not exist until the change creates
  // it.
  for (const Case& c : {Case{"absolute", false, false, true}, Case{"relative", true, false, true},
                        Case{"chain", false, true, true}, Case{"dangling", false, false, false}}) {
    SCOPED_TRACE(c.name);
    Folder dotfiles;
    const fs::path target = dotfiles.path() / "quorvel" / "settings.json";
    fs::create_directories(target.parent_path());
    if (c.targetExists) {
      SettingsFile direct(target, 200ms);
      ASSERT_TRUE(
          direct.change([](Settings& s) { s.set(kRender, lowAt(LowThreshold::units(3))); }));
    }
    // Emptying the Quorvel folder removes the previous case's link before a new one is made at the
    // same name.
    fs::remove_all(location.parent_path());
    fs::create_directories(location.parent_path());
    // The target's parent folder is created above in every case, including the dangling one.
    fs::path leadsTo = c.relative ? fs::relative(target, location.parent_path()) : target;
    if (c.chained) {
      const fs::path middle = dotfiles.path() / "middle.json";
      fs::create_symlink(target, middle);
      leadsTo = middle;
    }
    fs::create_symlink(leadsTo, location);

    ASSERT_TRUE(file.change([](Settings& s) { s.set(kStudio, quiet()); }));
    EXPECT_TRUE(fs::is_symlink(location));
    // The link's own text is unchanged, so the save wrote through the link instead of replacing it
    // with a file.
    EXPECT_EQ(fs::read_symlink(location), leadsTo);
    const auto onTarget = decodeSettings(readBytes(target));
    ASSERT_TRUE(onTarget.has_value());
    EXPECT_FALSE(onTarget->of(kStudio).alerts);
    // When the target already held kRender, the change adds kStudio beside it, giving two pools; a
    // dangling link yields only the new one.
    EXPECT_EQ(onTarget->pools.size(), c.targetExists ? 2u : 1u);
    EXPECT_EQ(file.read().settings, *onTarget);
    EXPECT_EQ(modeOf(target), fs::perms::owner_read | fs::perms::owner_write);
  }
}

// A folder at the settings name makes read() fall back to the defaults with a problem, and makes
// change() fail without removing the folder.
TEST_F(SettingsFileTest, AFolderAtTheNameIsReportedAndLeftAlone) {
  fs::create_directories(location);
  const SettingsRead read = file.read();
  EXPECT_EQ(read.settings, Settings{});
  EXPECT_NE(read.problem->find("(it is not a regular file)"), std::string::npos);
  const auto changed = file.change([](Settings& s) { s.set(kStudio, quiet()); });
  ASSERT_FALSE(changed.has_value());
  EXPECT_TRUE(fs::is_directory(location));
}

// Unknown members (`sound`, `snooze`, `theme`) within version 1 are skipped without reporting a
// problem, while the known ones are still read.
TEST_F(SettingsFileTest, MembersOfALaterVersionOneAreIgnored) {
  writeBytes(location,
             R"({"label":{"follows":"pool","pool":"0D9C2A4E-8B1F-4C3A-9E2D-5F6A7B8C9D0E",)"
             R"("sound":"chime"},"pools":{"0D9C2A4E-8B1F-4C3A-9E2D-5F6A7B8C9D0E":)"
             R"({"alerts":true,"low":{"units":9},"snooze":3}},"theme":"dark","version":1})");
  const SettingsRead read = file.read();
  EXPECT_EQ(read.problem, std::nullopt);
  EXPECT_EQ(read.settings.label, (LabelChoice{.follows = LabelFollows::pool, .pool = kStudio}));
  EXPECT_EQ(read.settings.of(kStudio).low, LowThreshold::units(9));
}

TEST_F(SettingsFileTest, ABusyLockIsWaitedForThenReported) {
  ASSERT_TRUE(file.change([](Settings& s) { s.set(kStudio, quiet()); }));
  // The lock sits beside the file, with `.lock` appended to its full name.
  const fs::path lock = fs::path(location) += ".lock";
  const int held = ::open(lock.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(held, 0);
  // flock locks belong to the open file description, so this descriptor conflicts with the one
  // change() opens even within the same process.
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  const std::string before = readBytes(location);
  const auto changed = file.change([](Settings& s) { s.set(kRender, quiet()); });
  ::close(held);
  ASSERT_FALSE(changed.has_value());
  EXPECT_EQ(changed.error(), "Another program is changing the settings: its lock file " +
                                 lock.string() +
                                 " stayed locked for 1 second. Try again in a "
                                 "moment.");
  // A change that gave up on the lock leaves the file's bytes as they were.
  EXPECT_EQ(readBytes(location), before);
}

// ---- Start at login ----

class AutostartTest : public ::testing::Test {
 protected:
  // The autostart subfolder does not exist at the start of each test.
  Folder folder;
  fs::path entry = folder.path() / "autostart" / "quorvel.desktop";
};

TEST_F(AutostartTest, WritesAndRemovesTheEntry) {
  EXPECT_FALSE(startsAtLogin("/usr/bin/quorvel", entry));
  ASSERT_TRUE(setStartAtLogin(true, "/usr/bin/quorvel", entry).has_value());
  EXPECT_TRUE(startsAtLogin("/usr/bin/quorvel", entry));
  // This is the exact entry setStartAtLogin writes; OnlyAnEntryThatStartsThisProgramCounts expects
  // its output for a program to count as starting it.
  EXPECT_EQ(readBytes(entry),
            "[Desktop Entry]\nType=Application\nName=Quorvel\n"
            "Comment=Keep track of quota pools that refill on a schedule\n"
            "Exec=/usr/bin/quorvel\nIcon=quorvel\nTerminal=false\nStartupNotify=false\n");
  EXPECT_EQ(modeOf(entry), fs::perms::owner_read | fs::perms::owner_write);
  // Removing the entry ignores the program argument, so an empty string is accepted.
  ASSERT_TRUE(setStartAtLogin(false, "", entry).has_value());
  EXPECT_FALSE(fs::exists(entry));
  // Removing what is not there is no error.
  EXPECT_TRUE(setStartAtLogin(false, "", entry).has_value());
}

TEST_F(AutostartTest, QuotesTheProgramAsDesktopEntriesRequire) {
  struct Case {
    const char* program;
    const char* exec;
  };
  // Each expected value is the line as stored in the file. The string escape doubles every
  // backslash added by Exec quoting, so `\\"` reads back as `\"`, then as `"`. A path with `%` is
  // written after `env` with `%` doubled, and is quoted only if it also needs quoting.
  const Case cases[] = {
      {"/opt/Quorvel App/quorvel", R"(Exec="/opt/Quorvel App/quorvel")"},
      {R"(/home/ann/"q"/$x`y`/quorvel)", R"(Exec="/home/ann/\\"q\\"/\\$x\\`y\\`/quorvel")"},
      {R"(/tmp/back\slash/quorvel)", R"(Exec="/tmp/back\\\\slash/quorvel")"},
      {"/tmp/100%/quorvel", "Exec=env /tmp/100%%/quorvel"},
      {"/tmp/100% sure/quorvel", R"(Exec=env "/tmp/100%% sure/quorvel")"},
  };
  const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
  for (const Case& c : cases) {
    const std::string text = autostartEntry(c.program);
    EXPECT_NE(text.find(std::string("\n") + c.exec + "\n"), std::string::npos) << c.program << "\n"
                                                                               << text;
    // Read back as a launcher reads it.
    EXPECT_EQ(execProgram(std::string_view(c.exec).substr(5)), c.program);
    // Validation runs only where desktop-file-validate is installed; otherwise only the text
    // checks apply.
    if (validator.isEmpty()) continue;
    writeBytes(entry, text);
    QProcess validate;
    validate.start(validator, {QString::fromStdString(entry.string())});
    ASSERT_TRUE(validate.waitForFinished(10000));
    EXPECT_EQ(validate.exitCode(), 0) << c.program << ": " << validate.readAll().toStdString();
  }
}

// GLib-based sessions start autostart entries through GDesktopAppInfo; `gio launch` does the
// same, so a program whose path needs quoting must really start from the entry written.
TEST_F(AutostartTest, TheEntryStartsTheProgramThroughGLib) {
  const QString gio = QStandardPaths::findExecutable(QStringLiteral("gio"));
  if (gio.isEmpty()) GTEST_SKIP() << "gio is missing";
  // Each folder name needs different handling in the Exec line: none, a percent with a space, or
  // quotes with a dollar.
  for (const char* folderName : {"plain", "100% sure", "a \"b\" $c"}) {
    const fs::path program = folder.path() / folderName / "quorvel";
    const fs::path ran = folder.path() / "ran";
    // The marker is removed first, so a previous folder's run cannot make this one pass.
    fs::remove(ran);
    writeBytes(program, "#!/bin/sh\ntouch '" + ran.string() + "'\n");
    fs::permissions(program, fs::perms::owner_all);
    ASSERT_TRUE(setStartAtLogin(true, program.string(), entry).has_value());
    QProcess launch;
    launch.setProcessChannelMode(QProcess::MergedChannels);
    launch.start(gio, {QStringLiteral("launch"), QString::fromStdString(entry.string())});
    ASSERT_TRUE(launch.waitForFinished(10000));
    EXPECT_EQ(launch.exitCode(), 0) << folderName << ": " << launch.readAll().toStdString();
    // The launched script runs on its own after gio exits, so the marker is polled for up to 100 ×
    // 20 ms, about 2 seconds.
    for (int i = 0; i < 100 && !fs::exists(ran); ++i) std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(fs::exists(ran)) << folderName << "\n" << readBytes(entry);
  }
}

TEST_F(AutostartTest, OnlyAnEntryThatStartsThisProgramCounts) {
  const fs::path program = folder.path() / "bin" / "quorvel";
  writeBytes(program, "#!/bin/sh\n");
  fs::permissions(program, fs::perms::owner_all);
  const fs::path link = folder.path() / "linked";
  fs::create_symlink(program, link);
  const std::string path = program.string();
  struct Case {
    const char* name;
    std::string entry;
    bool starts;
  };
  // An entry counts when its Exec leads to this program: directly, through a link, by name on
  // PATH, or after `env` with assignments. A `Hidden` of true in the Desktop Entry group, spaces
  // around `=` included, switches it off; one in another group does not.
  const Case cases[] = {
      {"written here", autostartEntry(path), true},
      {"another program", "[Desktop Entry]\nExec=/opt/gone/quorvel\n", false},
      {"a link to it", "[Desktop Entry]\nExec=" + link.string() + " %U\n", true},
      {"found on PATH", "[Desktop Entry]\nExec=quorvel\n", true},
      {"behind env", "[Desktop Entry]\nExec=env A=1 " + path + "\n", true},
      {"switched off", "[Desktop Entry]\nExec=" + path + "\nHidden = true\n", false},
      {"switched on", "[Desktop Entry]\nExec=" + path + "\nHidden=false\n", true},
      {"another group's Hidden",
       "[Desktop Entry]\nExec=" + path + "\n[Desktop Action x]\nHidden=true\n", true},
      {"no Exec", "[Desktop Entry]\nType=Application\n", false},
      {"an unclosed quote", "[Desktop Entry]\nExec=\"" + path + "\n", false},
  };
  const char* const before = std::getenv("PATH");
  // PATH may be unset, in which case it comes back as an empty value.
  const std::string savedPath = before != nullptr ? before : "";
  ::setenv("PATH", (folder.path() / "bin").c_str(), 1);
  for (const Case& c : cases) {
    writeBytes(entry, c.entry);
    EXPECT_EQ(startsAtLogin(path, entry), c.starts) << c.name;
  }
  ::setenv("PATH", savedPath.c_str(), 1);
}

// An empty path is refused, as are a newline and a `=` in a path that needs `env`. A refused call
// creates no entry file.
TEST_F(AutostartTest, RefusesAProgramItCannotWrite) {
  EXPECT_FALSE(setStartAtLogin(true, "", entry).has_value());
  EXPECT_FALSE(setStartAtLogin(true, "/tmp/a\nb", entry).has_value());
  // Behind env, a = would set a variable.
  EXPECT_FALSE(setStartAtLogin(true, "/tmp/a=100%/quorvel", entry).has_value());
  EXPECT_FALSE(fs::exists(entry));
}

}  // namespace
}  // namespace quorvel::testing
