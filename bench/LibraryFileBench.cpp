// SPDX-License-Identifier: GPL-3.0-or-later
// Loading and saving the 100 × 10,000 library (about 80 MB), each reported beside floors
// measured in the same run on the same bytes: a memory copy, a read from the page cache and a
// plain write. Files go to /dev/shm when there is one, where syncing costs nothing, so `save`
// is measured up to the sync.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "LibraryFixture.h"

namespace quorvel::bench {
namespace {

namespace fs = std::filesystem;

// Everything the benchmarks share, built once by setting(): the scratch folder, the library both
// as a PoolBook and as encoded text, and the four floor times in seconds that each result is
// divided by.
struct Setting {
  fs::path folder;
  PoolBook book;
  std::string text;
  double memcpySeconds = 0;
  double freshCopySeconds = 0;
  double readSeconds = 0;
  double writeSeconds = 0;
};

// Fills a buffer the caller has already sized, so the read floor includes no allocation. It loops
// because read may return fewer bytes than asked, and stops at end of file or on an error.
void readWhole(const fs::path& path, std::string& into) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  std::size_t length = 0;
  for (ssize_t n; (n = ::read(fd, into.data() + length, into.size() - length)) > 0;) {
    length += static_cast<std::size_t>(n);
  }
  ::close(fd);
  // A file shorter than the buffer, or a failed read, leaves length below the size and throws.
  if (length != into.size()) throw std::runtime_error("short read");
}

// Loops because write may accept only part of the buffer; a zero or negative return throws instead
// of spinning. There is no sync, so this is the plain-write floor.
void writeWhole(const fs::path& path, const std::string& text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) throw std::runtime_error("short write");
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

// Built on the first call and kept for the process. It uses /dev/shm when present, else the temp
// directory, and names the folder after the process id. It saves the library so Load has a file,
// then measures the floors.
const Setting& setting() {
  static const Setting s = [] {
    Setting t;
    const fs::path base =
        fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    t.folder = base / ("quorvel-bench-" + std::to_string(::getpid()));
    fs::create_directories(t.folder);
    t.book = makeLibrary(100, 10'000);
    t.text = encode(t.book);
    // The save comes before the read floor, which needs the file on disk.
    if (!t.book.save(t.folder / "pools-v1.json")) throw std::runtime_error("save failed");

    std::string copy(t.text.size(), '\0');
    t.memcpySeconds = medianSeconds(9, [&] {
      std::memcpy(copy.data(), t.text.data(), t.text.size());
      benchmark::DoNotOptimize(copy.data());
      benchmark::ClobberMemory();
    });
    // A load has to build its result in memory it has not touched yet; on some virtual
    // machines each new page costs more than copying it, so this floor shows that price.
    t.freshCopySeconds = medianSeconds(5, [&] {
      // A new allocation in each run, so the copy lands on pages not yet touched; unique_ptr frees
      // it after each run.
      std::unique_ptr<char[]> fresh(new char[t.text.size()]);
      std::memcpy(fresh.get(), t.text.data(), t.text.size());
      benchmark::DoNotOptimize(fresh.get());
      benchmark::ClobberMemory();
    });
    // Reads into `copy`, already sized to the text, so readWhole's size check passes.
    t.readSeconds = medianSeconds(9, [&] { readWhole(t.folder / "pools-v1.json", copy); });
    // Writes to a separate file, so the library that Load reads is left alone.
    t.writeSeconds = medianSeconds(9, [&] { writeWhole(t.folder / "plain.json", t.text); });
    return t;
  }();
  return s;
}

// A static whose destructor runs at exit and removes the scratch folder under both possible bases.
// Errors, such as the folder being absent under one base, are ignored.
struct Cleanup {
  ~Cleanup() {
    std::error_code ignored;
    fs::remove_all(fs::path("/dev/shm") / ("quorvel-bench-" + std::to_string(::getpid())), ignored);
    fs::remove_all(fs::temp_directory_path() / ("quorvel-bench-" + std::to_string(::getpid())),
                   ignored);
  }
} cleanup;

template <class Work>
void measure(benchmark::State& state, std::size_t bytes, Work&& work) {
  // Fetched before the loop, so building the fixture is never inside a timed iteration.
  const Setting& s = setting();
  double total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    work();
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  const double mean = total / static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.counters["x_memcpy"] = mean / s.memcpySeconds;
  state.counters["x_fresh_copy"] = mean / s.freshCopySeconds;
  state.counters["x_read"] = mean / s.readSeconds;
  state.counters["x_write"] = mean / s.writeSeconds;
}

// Not a timing in itself: one iteration that reports the size and each floor as throughput. For
// example, 80 MB over a 0.02 s memcpy gives 4000 MB/s.
void Floors(benchmark::State& state) {
  const Setting& s = setting();
  for (auto _ : state) benchmark::DoNotOptimize(s.text.data());
  const double megabytes = static_cast<double>(s.text.size()) / 1e6;
  state.counters["MB"] = megabytes;
  state.counters["memcpy_MBps"] = megabytes / s.memcpySeconds;
  state.counters["fresh_copy_MBps"] = megabytes / s.freshCopySeconds;
  state.counters["read_MBps"] = megabytes / s.readSeconds;
  state.counters["write_MBps"] = megabytes / s.writeSeconds;
}

void Load(benchmark::State& state) {
  const Setting& s = setting();
  measure(state, s.text.size(), [&] {
    // Reads the file that Save rewrites; both sides use the same book, so its content stays the
    // same.
    auto book = PoolBook::load(s.folder / "pools-v1.json");
    if (!book) throw std::runtime_error(book.error().description);
    benchmark::DoNotOptimize(book->pools.data());
  });
}

void Save(benchmark::State& state) {
  const Setting& s = setting();
  measure(state, s.text.size(), [&] {
    if (!s.book.save(s.folder / "pools-v1.json")) throw std::runtime_error("save failed");
  });
}

void SaveTenThousandEntries(benchmark::State& state) {
  const Setting& s = setting();
  // A one-pool library built once; its encoded size is computed outside measure, so encoding is
  // not timed.
  static const PoolBook small = makeLibrary(1, 10'000);
  const std::size_t bytes = encode(small).size();
  measure(state, bytes, [&] {
    if (!small.save(s.folder / "small.json")) throw std::runtime_error("save failed");
  });
}

BENCHMARK(Floors)->Iterations(1);
// MinTime of 2 s lets Google Benchmark choose how many iterations these long steps run.
BENCHMARK(Load)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(Save)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(SaveTenThousandEntries)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace quorvel::bench
