// SPDX-License-Identifier: GPL-3.0-or-later
// Reading the 100 × 10,000 library with each candidate JSON library: parse and extract into
// pools (no validation), beside a memory copy of the same bytes. `decode` is the reader in use:
// strict, and it validates every pool as well.
#include <benchmark/benchmark.h>

#include <simdjson.h>
#include <boost/json.hpp>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "LibraryFixture.h"

namespace quorvel::bench {
namespace {

// Builds the 100-pool, 10,000-use library and encodes it once, on the first call. Every benchmark
// then reads the same bytes, so the encoding cost stays out of all timings.
const std::string& libraryText() {
  static const std::string text = encode(makeLibrary(100, 10'000));
  return text;
}

// Turns a parse failure into an exception, so each reader fails loudly instead of carrying an
// empty optional into a Pool.
Uuid idFrom(std::string_view text) {
  const auto id = Uuid::parse(text);
  if (!id) throw std::runtime_error("bad id");
  return *id;
}

// Same as idFrom, for the reset rule: an unknown rule text throws instead of reaching the pool.
ResetRule ruleFrom(std::string_view text) {
  const auto rule = resetRuleFromRaw(text);
  if (!rule) throw std::runtime_error("bad rule");
  return *rule;
}

// Reads the process's peak resident set from /proc/self/status; VmHWM is given in kilobytes, so
// dividing by 1024 gives megabytes. Returns 0 when the file or the line is absent. It is a peak
// over the whole process, so it includes every benchmark that ran earlier.
double peakMegabytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // substr(6) drops the "VmHWM:" prefix; std::stod skips the leading blanks and stops at the "
    // kB" unit.
    if (line.starts_with("VmHWM:")) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0.0;
}

// The copy floor that every reader is divided by. It is measured once, as the median of seven
// copies, and kept in a static, so all benchmarks share one baseline.
double memcpySeconds() {
  static const double seconds = [] {
    const std::string& text = libraryText();
    std::string copy(text.size(), '\0');
    return medianSeconds(7, [&] {
      std::memcpy(copy.data(), text.data(), text.size());
      // Keeps the compiler from dropping a copy whose destination is never read.
      benchmark::DoNotOptimize(copy.data());
      benchmark::ClobberMemory();
    });
  }();
  return seconds;
}

// Times only the call to `read`, not the check after it, and reports throughput plus the mean time
// as a multiple of the memcpy floor.
template <class Read>
void run(benchmark::State& state, Read&& read) {
  const std::string& text = libraryText();
  // Fetched before the loop, so the floor's first measurement never falls inside a timed
  // iteration.
  const double floor = memcpySeconds();
  double total = 0.0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    std::vector<Pool> pools = read(text);
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // A wrong count of pools, or of uses in the last pool, marks the run as failed rather than
    // reporting the time of an incomplete read.
    if (pools.size() != 100 || pools[99].uses.size() != 10'000) state.SkipWithError("wrong book");
    benchmark::DoNotOptimize(pools.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  // Example: a mean of 300 ms against a 30 ms floor gives x_memcpy = 10.
  state.counters["x_memcpy"] = total / static_cast<double>(state.iterations()) / floor;
  state.counters["peak_MB"] = peakMegabytes();
}

// The copy as its own benchmark, so its throughput appears in the same report beside the parsers.
void Memcpy(benchmark::State& state) {
  const std::string& text = libraryText();
  std::string copy(text.size(), '\0');
  for (auto _ : state) {
    std::memcpy(copy.data(), text.data(), text.size());
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void Nlohmann(benchmark::State& state) {
  run(state, [](const std::string& text) {
    // Builds the whole DOM first, then copies each field out. at() throws on a missing key, and
    // get/get_ref throw on a type mismatch.
    const auto document = nlohmann::json::parse(text);
    std::vector<Pool> pools;
    for (const auto& p : document.at("pools")) {
      // get_ref borrows the stored string for the parsers that take a string_view; name and zoneID
      // are copied because the pool owns them.
      Pool pool{.id = idFrom(p.at("id").get_ref<const std::string&>()),
                .name = p.at("name").get<std::string>(),
                .capacity = p.at("capacity").get<std::int64_t>(),
                .rule = ruleFrom(p.at("rule").get_ref<const std::string&>()),
                .zoneID = p.at("zoneID").get<std::string>(),
                .activated = Instant::fromReference(p.at("activated").get<double>()),
                .uses = {}};
      for (const auto& u : p.at("uses")) {
        pool.uses.push_back({idFrom(u.at("id").get_ref<const std::string&>()),
                             Instant::fromReference(u.at("at").get<double>()),
                             u.at("units").get<std::int64_t>()});
      }
      pools.push_back(std::move(pool));
    }
    return pools;
  });
}

// Extraction shared by both Boost.JSON variants, so they differ only in the memory resource used
// while parsing.
std::vector<Pool> fromBoost(const boost::json::value& document) {
  std::vector<Pool> pools;
  for (const auto& v : document.at("pools").as_array()) {
    const auto& p = v.as_object();
    Pool pool{.id = idFrom(p.at("id").as_string()),
              .name = std::string(p.at("name").as_string()),
              .capacity = p.at("capacity").as_int64(),
              .rule = ruleFrom(p.at("rule").as_string()),
              .zoneID = std::string(p.at("zoneID").as_string()),
              .activated = Instant::fromReference(p.at("activated").to_number<double>()),
              .uses = {}};
    for (const auto& w : p.at("uses").as_array()) {
      const auto& u = w.as_object();
      pool.uses.push_back({idFrom(u.at("id").as_string()),
                           Instant::fromReference(u.at("at").to_number<double>()),
                           u.at("units").as_int64()});
    }
    pools.push_back(std::move(pool));
  }
  return pools;
}

void BoostJson(benchmark::State& state) {
  // Default allocation: the parsed value owns its memory and frees it when the temporary is
  // destroyed after extraction.
  run(state, [](const std::string& text) { return fromBoost(boost::json::parse(text)); });
}

void BoostJsonMonotonic(benchmark::State& state) {
  run(state, [](const std::string& text) {
    // The arena serves every parse allocation and frees them all at once at the end of the lambda.
    // The pools hold their own string copies, so nothing points into the arena after the return.
    boost::json::monotonic_resource arena;
    return fromBoost(boost::json::parse(text, &arena));
  });
}

// simdjson wants padding after the text; a loader would read the file into such a buffer, so
// making it is left out of the timing.
const simdjson::padded_string& paddedText() {
  // Copies the text into simdjson's padded buffer once, on the first call.
  static const simdjson::padded_string text(libraryText());
  return text;
}

void SimdjsonDom(benchmark::State& state) {
  // Builds the padded copy before the timed loop, so the first iteration does not pay for it.
  paddedText();
  // The text argument is ignored; the padded copy is parsed instead.
  run(state, [](const std::string&) {
    // A new parser in each iteration, so its internal buffers are allocated inside the timed
    // region.
    simdjson::dom::parser parser;
    const simdjson::dom::element document = parser.parse(paddedText());
    std::vector<Pool> pools;
    for (simdjson::dom::object p : document["pools"].get_array()) {
      // The conversions from simdjson results throw on a missing key or a wrong type, in the same
      // way as the other readers.
      Pool pool{.id = idFrom(p["id"].get_string()),
                .name = std::string(std::string_view(p["name"].get_string())),
                .capacity = p["capacity"].get_int64(),
                .rule = ruleFrom(p["rule"].get_string()),
                .zoneID = std::string(std::string_view(p["zoneID"].get_string())),
                .activated = Instant::fromReference(p["activated"].get_double()),
                .uses = {}};
      for (simdjson::dom::object u : p["uses"].get_array()) {
        pool.uses.push_back({idFrom(u["id"].get_string()),
                             Instant::fromReference(u["at"].get_double()), u["units"].get_int64()});
      }
      pools.push_back(std::move(pool));
    }
    return pools;
  });
}

void SimdjsonOnDemand(benchmark::State& state) {
  paddedText();
  run(state, [](const std::string&) {
    simdjson::ondemand::parser parser;
    simdjson::ondemand::document document = parser.iterate(paddedText());
    std::vector<Pool> pools;
    for (simdjson::ondemand::object p : document["pools"].get_array()) {
      // Fields are read in alphabetical key order rather than struct order. An On Demand lookup
      // scans forward through the object, so its cost depends on matching the stored key order.
      Pool pool;
      pool.activated = Instant::fromReference(p["activated"].get_double());
      pool.capacity = p["capacity"].get_int64();
      pool.id = idFrom(p["id"].get_string());
      pool.name = std::string(std::string_view(p["name"].get_string()));
      pool.rule = ruleFrom(p["rule"].get_string());
      // On Demand values can be consumed only once, so each field of a use is read exactly once,
      // in one forward pass.
      for (simdjson::ondemand::object u : p["uses"].get_array()) {
        Use use;
        use.at = Instant::fromReference(u["at"].get_double());
        use.id = idFrom(u["id"].get_string());
        use.units = u["units"].get_int64();
        pool.uses.push_back(use);
      }
      // zoneID is read last, after uses, following the same key order.
      pool.zoneID = std::string(std::string_view(p["zoneID"].get_string()));
      pools.push_back(std::move(pool));
    }
    return pools;
  });
}

// The project's own reader, which also validates every pool; a failure throws its description.
void QuorvelDecode(benchmark::State& state) {
  run(state, [](const std::string& text) {
    auto book = decode(text);
    if (!book) throw std::runtime_error(book.error().description);
    // Moves the pools out of the decoded book instead of copying them.
    return std::move(book->pools);
  });
}

// UseRealTime reports wall time, matching the steady_clock totals that run() compares with the
// floor.
BENCHMARK(Memcpy)->Unit(benchmark::kMillisecond)->UseRealTime();
// Fixed iteration counts bound the runtime of these slow, large parses.
BENCHMARK(Nlohmann)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BoostJson)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BoostJsonMonotonic)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(SimdjsonDom)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(SimdjsonOnDemand)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(QuorvelDecode)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
}  // namespace quorvel::bench
