// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QSignalSpy>

#include <filesystem>

#include "StoreFixture.h"
#include "quorvel/store/SettingsFile.h"
#include "quorvel/store/UserSettings.h"

namespace quorvel::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class UserSettingsTest : public StoreTest {
 protected:
  fs::path settingsLocation() const { return root() / "config" / "Quorvel" / "settings-v1.json"; }
  // Another writer of the settings: quorvelctl, say.
  void setElsewhere(const std::function<void(Settings&)>& edit) {
    SettingsFile other(settingsLocation());
    ASSERT_TRUE(other.change(edit).has_value());
  }
};

TEST_F(UserSettingsTest, AChangeByAnotherWriterIsPickedUp) {
  UserSettings settings(settingsLocation());
  QSignalSpy changed(&settings, &UserSettings::settingsChanged);
  const Uuid pool = Uuid::random();
  setElsewhere([&](Settings& s) { s.set(pool, {.alerts = false, .low = {}}); });
  ASSERT_TRUE(waitFor([&] { return changed.size() == 1; }));
  EXPECT_FALSE(settings.settings().of(pool).alerts);
  // Its own change is published once, and the watch that follows adds nothing.
  ASSERT_TRUE(settings.setLabel({.follows = LabelFollows::lowestShare, .pool = {}}).has_value());
  EXPECT_EQ(changed.size(), 2);
  EXPECT_EQ(settings.settings().label.follows, LabelFollows::lowestShare);
  EXPECT_FALSE(waitFor([&] { return changed.size() > 2; }, 400));
  EXPECT_EQ(SettingsFile(settingsLocation()).read().settings, settings.settings());
}

TEST_F(UserSettingsTest, ADamagedFileGivesTheDefaultsOnceAndIsKeptUntilAChange) {
  writeBytes(settingsLocation(), "{\"label\":3}");
  UserSettings settings(settingsLocation());
  QSignalSpy said(&settings, &UserSettings::message);
  ASSERT_TRUE(settings.problem().has_value());
  EXPECT_NE(settings.problem()->find("the defaults apply"), std::string::npos);
  EXPECT_EQ(settings.settings(), Settings{});
  // Touched again, still damaged: nothing new to say.
  writeBytes(settingsLocation(), "{\"label\":3} ");
  EXPECT_FALSE(waitFor([&] { return !said.isEmpty(); }, 400));
  EXPECT_EQ(readBytes(settingsLocation()), "{\"label\":3} ");
  // Damaged another way: said once more.
  writeBytes(settingsLocation(), "[");
  ASSERT_TRUE(waitFor([&] { return said.size() == 1; }));
  // The user sets something: the file is kept aside and replaced, the app says where, and
  // the problem is gone.
  ASSERT_TRUE(settings.setLabel({.follows = LabelFollows::lowestShare, .pool = {}}).has_value());
  EXPECT_FALSE(settings.problem().has_value());
  ASSERT_EQ(said.size(), 2);
  EXPECT_NE(said.last().at(0).toString().indexOf(" it was kept as "), -1);
  EXPECT_EQ(SettingsFile(settingsLocation()).read().settings.label.follows,
            LabelFollows::lowestShare);
}

TEST_F(UserSettingsTest, AFailedWriteSaysWhyAndChangesNothing) {
  // The settings folder's place is taken by a file.
  writeBytes(settingsLocation().parent_path(), "not a folder");
  UserSettings settings(settingsLocation());
  QSignalSpy changed(&settings, &UserSettings::settingsChanged);
  const auto set = settings.setPool(Uuid::random(), {.alerts = false, .low = {}});
  ASSERT_FALSE(set.has_value());
  EXPECT_FALSE(set.error().empty());
  EXPECT_EQ(set.error().find('\n'), std::string::npos);
  EXPECT_EQ(settings.settings(), Settings{});
  EXPECT_EQ(changed.size(), 0);
}

// A deleted pool loses its settings once the library has been read without it; an unreadable
// library's empty book, the sample, and a damaged settings file drop nothing.
TEST_F(UserSettingsTest, SettingsOfDeletedPoolsArePrunedAfterAGoodRead) {
  const Pool kept = makePool("Kept");
  const Pool gone = makePool("Gone");
  store(PoolBook{{kept, gone}, 1});
  setElsewhere([&](Settings& s) {
    s.set(kept.id, {.alerts = false, .low = {}});
    s.set(gone.id, {.alerts = false, .low = {}});
    s.label = {.follows = LabelFollows::pool, .pool = gone.id};
  });
  auto library = open(watched());
  UserSettings settings(settingsLocation(), library.get());
  EXPECT_EQ(settings.settings().pools.size(), 2u);

  // The library becomes unreadable: its empty book prunes nothing.
  writeBytes(location(), "{");
  ASSERT_TRUE(waitFor([&] { return library->unreadable(); }));
  EXPECT_EQ(SettingsFile(settingsLocation()).read().settings.pools.size(), 2u);

  // It reads again without one pool: that pool's settings go, on disk too.
  store(PoolBook{{kept}, 1});
  ASSERT_TRUE(waitFor([&] { return settings.settings().pools.size() == 1; }));
  EXPECT_FALSE(settings.settings().of(kept.id).alerts);
  EXPECT_EQ(settings.settings().label.follows, LabelFollows::first);
  EXPECT_EQ(SettingsFile(settingsLocation()).read().settings, settings.settings());
}

TEST_F(UserSettingsTest, NothingIsPrunedForTheSampleOrOverADamagedFile) {
  setElsewhere([&](Settings& s) { s.set(Uuid::random(), {.alerts = false, .low = {}}); });
  const std::string written = readBytes(settingsLocation());
  {
    auto sample = open(review());
    UserSettings settings(settingsLocation(), sample.get());
    EXPECT_EQ(settings.settings().pools.size(), 1u);
  }
  EXPECT_EQ(readBytes(settingsLocation()), written);

  writeBytes(settingsLocation(), "{\"version\":2}");
  store(PoolBook{{makePool("Only")}, 1});
  auto library = open(watched());
  UserSettings settings(settingsLocation(), library.get());
  EXPECT_TRUE(settings.problem().has_value());
  EXPECT_EQ(readBytes(settingsLocation()), "{\"version\":2}");
}

}  // namespace
}  // namespace quorvel::testing
