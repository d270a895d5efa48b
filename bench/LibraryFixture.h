// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "quorvel/core/LibraryFile.h"

namespace quorvel::bench {

// A realistic library: names with accents, several zones, instants with fractions,
// units of every size. Always the same for the same arguments.
inline PoolBook makeLibrary(std::size_t pools, std::size_t entriesPerPool) {
  static constexpr const char* zones[] = {"Europe/Zurich", "America/New_York", "Asia/Tokyo", "UTC",
                                          "America/Argentina/Buenos_Aires"};
  static constexpr ResetRule rules[] = {ResetRule::rolling, ResetRule::day, ResetRule::month,
                                        ResetRule::subscriptionMonth, ResetRule::anniversary};
  // A fixed seed, so the ids, steps and units are the same on every call with the same arguments.
  std::mt19937_64 random(20250305);
  // Draws 16 random bytes, then sets the version and variant bits of a random UUID.
  const auto id = [&] {
    std::array<std::uint8_t, 16> bytes{};
    const std::uint64_t a = random(), b = random();
    std::memcpy(bytes.data(), &a, 8);
    std::memcpy(bytes.data() + 8, &b, 8);
    // The high nibble of byte 6 becomes 4, the version.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
    // The top two bits of byte 8 become binary 10, the variant.
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    return Uuid(bytes);
  };
  std::uniform_real_distribution<double> step(1.0, 3'600.0);
  std::uniform_int_distribution<std::int64_t> units(1, 5'000);
  PoolBook book;
  for (std::size_t i = 0; i < pools; ++i) {
    // Rule and zone cycle with the pool index; for example, pool 7 gets rules[2] and zones[2].
    // Activation times are 0.125 s apart.
    Pool pool{
        .id = id(),
        .name = "Caf\u00e9 r\u00e9sum\u00e9 credits " + std::to_string(i),
        .capacity = 1'000'000,
        .rule = rules[i % std::size(rules)],
        .zoneID = zones[i % std::size(zones)],
        .activated = Instant::fromReference(700'000'000.0 + static_cast<double>(i) * 0.125),
        .uses = {},
    };
    pool.uses.reserve(entriesPerPool);
    // Each pool's uses start from the same instant and advance by 1 to 3600 s each time, so they
    // strictly increase within a pool.
    double at = 720'000'000.0;
    for (std::size_t j = 0; j < entriesPerPool; ++j) {
      at += step(random);
      pool.uses.push_back({id(), Instant::fromReference(at), units(random)});
    }
    book.pools.push_back(std::move(pool));
  }
  return book;
}

// Median of `runs` timings of `work`, in seconds.
template <class Work>
double medianSeconds(int runs, Work&& work) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    work();
    times.push_back(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  // After sorting, index size/2 is the middle value for an odd count and the upper of the two
  // middle values for an even count. `runs` must be at least 1.
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace quorvel::bench
