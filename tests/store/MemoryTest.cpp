// SPDX-License-Identifier: GPL-3.0-or-later
// Running out of memory while the library is read. This executable replaces the global
// allocation functions, so that a test can make every large allocation fail as an exhausted
// machine would; it runs alone because of that. Unarmed, they behave as the standard ones.
#include <QSignalSpy>

#include <atomic>
#include <cstdlib>
#include <new>

#include "StoreFixture.h"
#include "quorvel/core/LibraryFile.h"

namespace {

// Allocations of at least this many bytes fail while set; 0 lets everything through.
std::atomic<std::size_t> failFrom{0};

void* allocate(std::size_t size) noexcept {
  const std::size_t limit = failFrom.load(std::memory_order_relaxed);
  if (limit != 0 && size >= limit) return nullptr;
  return std::malloc(size == 0 ? 1 : size);
}

// Arms the failure for the scope.
class LargeAllocationsFail {
 public:
  explicit LargeAllocationsFail(std::size_t from) { failFrom = from; }
  ~LargeAllocationsFail() { failFrom = 0; }
};

}  // namespace

void* operator new(std::size_t size) {
  if (void* p = allocate(size)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return allocate(size);
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}

namespace quorvel::testing {
namespace {

PoolBook largeBook() {
  Pool pool = makePool("Large", 10'000'000);
  pool.uses.resize(150'000, Use{Uuid::random(), kNewYear2025, 1});
  return PoolBook{{pool}, 1};
}

// The library is refused as any unreadable one is, with the file's size, and never written.
TEST_F(StoreTest, RunningOutOfMemoryWhileReadingIsAReadFailure) {
  store(largeBook());
  const auto size = std::filesystem::file_size(location());
  const auto written = std::filesystem::last_write_time(location());
  ASSERT_GT(size, 8u << 20);

  std::unique_ptr<Library> library;
  {
    // The decoded entries need a few megabytes at once; nothing else here does.
    LargeAllocationsFail fail(4 << 20);
    library = open();
  }
  EXPECT_TRUE(library->unreadable());
  EXPECT_EQ(library->book(), PoolBook{});
  EXPECT_EQ(library->readFailure(), "Could not read " + location().string() +
                                        ": not enough memory to read the library (10.2 MiB)")
      << size;
  EXPECT_FALSE(library->change(recordOn(largeBook().pools[0].id, 1, kNewYear2025)));
  EXPECT_EQ(std::filesystem::file_size(location()), size);
  EXPECT_EQ(std::filesystem::last_write_time(location()), written);
}

// A watching store that runs short while rereading calls the file unreadable only after
// trying again, and recovers once memory is back.
TEST_F(StoreTest, AReloadThatRunsOutOfMemoryRecoversWhenMemoryIsBack) {
  store(PoolBook{{makePool("Studio")}, 1});
  auto options = watched();
  options.rereadPatience = std::chrono::milliseconds(300);
  auto watching = open(options);
  const PoolBook large = largeBook();
  {
    LargeAllocationsFail fail(4 << 20);
    ASSERT_TRUE(large.save(location()).has_value());
    ASSERT_TRUE(waitFor([&] { return watching->unreadable(); }));
    EXPECT_NE(watching->readFailure().find("not enough memory"), std::string::npos);
  }
  // Any event makes it look again.
  std::filesystem::last_write_time(location(), std::filesystem::file_time_type::clock::now());
  ASSERT_TRUE(waitFor([&] { return !watching->unreadable(); }));
  EXPECT_EQ(watching->book(), large);
}

}  // namespace
}  // namespace quorvel::testing
