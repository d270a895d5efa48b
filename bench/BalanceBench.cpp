// SPDX-License-Identifier: GPL-3.0-or-later
// Balance of large pools, each beside its floor measured in the same run. The counters
// `ratio` (balance median over floor median) are the figures that matter: the rolling
// balance should stay within 2× a sort of as many doubles, the anniversary balance within
// 3× one summing pass over the entries. The pace of a pool should cost about one balance:
// its benchmarks report pace over balance of the same pool.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <random>
#include <vector>

#include "quorvel/core/Pace.h"
#include "quorvel/core/Pool.h"

namespace quorvel {
namespace {

constexpr int kEntries = 100'000;
const Instant kNow = Instant::fromReference(762'000'000.25);

Pool largePool(ResetRule rule, double spanSeconds, double activatedBefore) {
  Pool pool;
  pool.id = Uuid::random();
  pool.name = "Bench";
  pool.capacity = kMaxUnits;
  pool.rule = rule;
  pool.zoneID = "Europe/Berlin";
  pool.activated = kNow - Seconds{activatedBefore};
  pool.uses.reserve(kEntries);
  std::mt19937_64 random(42);
  std::uniform_int_distribution<std::int64_t> units(1, 1000);
  // Distinct instants spread over the span before now, recorded in no particular order.
  for (int i = 0; i < kEntries; ++i) {
    const double back = spanSeconds * (i + 0.5) / kEntries;
    pool.uses.push_back({Uuid::random(), kNow - Seconds{back}, units(random)});
  }
  std::shuffle(pool.uses.begin(), pool.uses.end(), random);
  return pool;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0.0 : values[values.size() / 2];
}

template <typename Work>
double timed(Work&& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void report(benchmark::State& state, const std::vector<double>& balance,
            const std::vector<double>& floor) {
  const double b = median(balance);
  const double f = median(floor);
  state.counters["balance_us"] = b * 1e6;
  state.counters["floor_us"] = f * 1e6;
  state.counters["ratio"] = f > 0 ? b / f : 0.0;
}

// Rolling: 100,000 entries inside the last five hours against std::sort of 100,000 doubles.
void BM_RollingBalanceVsSort(benchmark::State& state) {
  const Pool pool = largePool(ResetRule::rolling, 17'000.0, 86400.0);
  std::vector<double> unsorted;
  unsorted.reserve(kEntries);
  for (const Use& use : pool.uses) unsorted.push_back(use.at.reference());
  std::vector<double> balanceTimes;
  std::vector<double> floorTimes;
  std::vector<double> doubles;
  for (auto _ : state) {
    doubles = unsorted;
    const double sortTime = timed([&] {
      std::sort(doubles.begin(), doubles.end());
      benchmark::DoNotOptimize(doubles.data());
    });
    const double balanceTime = timed([&] { benchmark::DoNotOptimize(pool.balance(kNow)); });
    floorTimes.push_back(sortTime);
    balanceTimes.push_back(balanceTime);
    state.SetIterationTime(balanceTime);
  }
  report(state, balanceTimes, floorTimes);
}
BENCHMARK(BM_RollingBalanceVsSort)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Anniversary: 100,000 entries of the last 600 days, this year's and last year's mixed,
// against one pass summing their units.
void BM_AnniversaryBalanceVsSum(benchmark::State& state) {
  const Pool pool = largePool(ResetRule::anniversary, 600.0 * 86400, 1000.0 * 86400);
  std::vector<double> balanceTimes;
  std::vector<double> floorTimes;
  for (auto _ : state) {
    const double sumTime = timed([&] {
      std::int64_t sum = 0;
      for (const Use& use : pool.uses) sum += use.units;
      benchmark::DoNotOptimize(sum);
    });
    const double balanceTime = timed([&] { benchmark::DoNotOptimize(pool.balance(kNow)); });
    floorTimes.push_back(sumTime);
    balanceTimes.push_back(balanceTime);
    state.SetIterationTime(balanceTime);
  }
  report(state, balanceTimes, floorTimes);
}
BENCHMARK(BM_AnniversaryBalanceVsSum)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Pace against balance of the same pool, for the rolling rule (a balance and a walk over its
// returns) and an anniversary rule (one window and one summing pass, as the balance).
void paceVsBalance(benchmark::State& state, const Pool& pool) {
  std::vector<double> paceTimes;
  std::vector<double> balanceTimes;
  for (auto _ : state) {
    const double balanceTime = timed([&] { benchmark::DoNotOptimize(pool.balance(kNow)); });
    const double paceTime = timed([&] { benchmark::DoNotOptimize(pace(pool, kNow)); });
    balanceTimes.push_back(balanceTime);
    paceTimes.push_back(paceTime);
    state.SetIterationTime(paceTime);
  }
  const double p = median(paceTimes);
  const double b = median(balanceTimes);
  state.counters["pace_us"] = p * 1e6;
  state.counters["balance_us"] = b * 1e6;
  state.counters["ratio"] = b > 0 ? p / b : 0.0;
}

void BM_RollingPaceVsBalance(benchmark::State& state) {
  paceVsBalance(state, largePool(ResetRule::rolling, 17'000.0, 86400.0));
}
BENCHMARK(BM_RollingPaceVsBalance)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_AnniversaryPaceVsBalance(benchmark::State& state) {
  paceVsBalance(state, largePool(ResetRule::anniversary, 600.0 * 86400, 1000.0 * 86400));
}
BENCHMARK(BM_AnniversaryPaceVsBalance)->UseManualTime()->Unit(benchmark::kMicrosecond);

// A pool as most are: a few dozen entries, where the calendar work of the window dominates.
void BM_SmallMonthPaceVsBalance(benchmark::State& state) {
  Pool pool = largePool(ResetRule::subscriptionMonth, 40.0 * 86400, 400.0 * 86400);
  pool.uses.resize(40);
  paceVsBalance(state, pool);
}
BENCHMARK(BM_SmallMonthPaceVsBalance)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quorvel
