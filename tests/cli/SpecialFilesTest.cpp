// SPDX-License-Identifier: GPL-3.0-or-later
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "Ctl.h"
#include "quorvel/core/LibraryFile.h"

namespace quorvel::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

// Runs quorvelctl on `library` under `timeout` (which ends it with status 124 should it
// hang), with `limits` given to prlimit first when not empty.
CtlResult ctlOn(const fs::path& library, std::vector<std::string> args,
                const std::vector<std::string>& limits = {}) {
  std::vector<std::string> command{"20"};
  if (!limits.empty()) {
    command.push_back("prlimit");
    command.insert(command.end(), limits.begin(), limits.end());
    command.push_back("--");
  }
  command.push_back(QUORVELCTL_PATH);
  command.insert(command.end(), {"--library", library.string()});
  command.insert(command.end(), args.begin(), args.end());
  return Started("timeout", command).finish();
}

// What stands at the path: its type and size; never read.
std::pair<fs::file_type, std::uintmax_t> shapeOf(const fs::path& path) {
  const auto status = fs::symlink_status(path);
  return {status.type(), fs::is_regular_file(status) ? fs::file_size(path) : 0};
}

struct PlantedCase {
  std::string name;
  std::function<void(const fs::path&)> plant;
  std::string says;

  friend void PrintTo(const PlantedCase& row, std::ostream* out) { *out << row.name; }
};

class SpecialFileTest : public ::testing::TestWithParam<PlantedCase> {
 protected:
  Folder folder;
  fs::path library = folder.path() / "pools-v1.json";
};

// Whatever stands at the library's path, every command ends at once with one line saying
// what it is, and nothing is written.
TEST_P(SpecialFileTest, EveryCommandEndsAtOnceAndSaysWhatItIs) {
  GetParam().plant(library);
  const auto before = shapeOf(library);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"label"}, {"status", "--json"}, {"log", "1"}}) {
    const auto result = ctlOn(library, args);
    EXPECT_EQ(result.status, 1) << args[0] << ": " << result.err;
    // The path is the file that was read: a link's target.
    EXPECT_THAT(result.err, HasSubstr(": " + GetParam().says + "\n")) << args[0];
    EXPECT_THAT(result.err, HasSubstr("Could not read ")) << args[0];
  }
  EXPECT_EQ(shapeOf(library), before);
  EXPECT_EQ(folder.entries(), std::vector<std::string>{"pools-v1.json"});
}

INSTANTIATE_TEST_SUITE_P(
    Library, SpecialFileTest,
    ::testing::Values(
        PlantedCase{"Fifo",
                    [](const fs::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); },
                    "it is a FIFO (named pipe), not a library file"},
        PlantedCase{"LinkToADevice",
                    [](const fs::path& path) { fs::create_symlink("/dev/zero", path); },
                    "it is a device, not a library file"},
        PlantedCase{"SparseThreeGigabytes",
                    [](const fs::path& path) {
                      writeBytes(path, "");
                      fs::resize_file(path, std::uintmax_t{3} << 30);
                    },
                    "the file is 3.0 GiB, more than a pool library can be (512.0 MiB)"}),
    [](const auto& row) { return row.param.name; });

// Under a memory limit too small for the library, quorvelctl says so in one line and
// exits 1; the file keeps its bytes.
TEST(MemoryLimitTest, TooLittleMemoryIsAMessageAndTheFileIsKept) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer reserves more address space than any limit allows";
#else
  Folder folder;
  const auto small = folder.path() / "small.json";
  writeBytes(small, encode(PoolBook{}));
  const auto runsWithin = [&](std::uint64_t bytes) {
    return ctlOn(small, {"label"}, {"--as=" + std::to_string(bytes)}).status == 0;
  };
  // The least address space quorvelctl needs at all, to 8 MiB.
  std::uint64_t low = 8 << 20;
  std::uint64_t high = std::uint64_t{4} << 30;
  ASSERT_TRUE(runsWithin(high));
  while (high - low > (8 << 20)) {
    const std::uint64_t middle = low + (high - low) / 2;
    (runsWithin(middle) ? high : low) = middle;
  }
  const std::uint64_t floor = high;

  // About 28 MB: 400,000 entries.
  Pool pool{.id = Uuid::random(),
            .name = "Large",
            .capacity = 10'000'000,
            .rule = ResetRule::rolling,
            .zoneID = "UTC",
            .activated = Instant::fromReference(0),
            .uses = {}};
  pool.uses.resize(400'000, Use{Uuid::random(), Instant::fromReference(1000.5), 1});
  const auto library = folder.path() / "pools-v1.json";
  ASSERT_TRUE(PoolBook{.pools = {pool}}.save(library).has_value());
  const std::string bytes = readBytes(library);
  const auto size = bytes.size();

  for (const double share : {0.5, 1.1}) {
    const auto limit = floor + static_cast<std::uint64_t>(share * static_cast<double>(size));
    for (const std::vector<std::string>& args : {std::vector<std::string>{"label"}, {"log", "1"}}) {
      const auto result = ctlOn(library, args, {"--as=" + std::to_string(limit)});
      EXPECT_EQ(result.status, 1) << args[0] << " at " << share << ": " << result.err;
      EXPECT_THAT(result.err, HasSubstr("not enough memory")) << args[0] << " at " << share;
      EXPECT_THAT(result.err, Not(HasSubstr("terminate")));
    }
  }
  EXPECT_EQ(readBytes(library), bytes);
  EXPECT_EQ(ctlOn(library, {"label"}, {"--as=" + std::to_string(floor + 4 * size)}).status, 0);
#endif
}

}  // namespace
}  // namespace quorvel::testing
