// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds arbitrary text to the machine file reader, as up to three files separated by a line
// "===" (which no JSON text holds), and joins what it accepts. Every accepted file writes and
// reads back unchanged; the join is commutative, associative and idempotent, with the empty
// state as its unit; what it stands for is a library that every command accepts, that the
// library file keeps as it is, and that recording it again changes nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/core/LibraryFile.h"
#include "quorvel/core/SyncState.h"

namespace {

using namespace quorvel;

void check(bool holds) {
  if (!holds) std::abort();
}

std::vector<std::string_view> files(std::string_view input) {
  constexpr std::string_view separator = "\n===\n";
  std::vector<std::string_view> parts;
  while (parts.size() < 2) {
    const std::size_t at = input.find(separator);
    if (at == std::string_view::npos) break;
    parts.push_back(input.substr(0, at));
    input.remove_prefix(at + separator.size());
  }
  parts.push_back(input);
  return parts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<MachineFile> read;
  std::map<Uuid, std::string> names;
  for (const std::string_view document : files(input)) {
    auto file = decodeMachineFile(document);
    if (!file) {
      check(!file.error().empty() && file.error().find('\n') == std::string::npos);
      continue;
    }
    const std::string written = encode(*file);
    const auto again = decodeMachineFile(written);
    check(again && *again == *file && encode(*again) == written);
    names.emplace(file->machine, file->name);
    read.push_back(std::move(*file));
  }
  if (read.empty()) return 0;

  const SyncState& a = read[0].state;
  const SyncState& b = read[read.size() > 1 ? 1 : 0].state;
  const SyncState& c = read.back().state;
  const SyncState ab = join(a, b);
  check(ab == join(b, a));
  check(join(a, a) == a);
  check(join(a, SyncState{}) == a && join(SyncState{}, a) == a);
  check(join(ab, a) == ab && join(ab, b) == ab);
  const SyncState abc = join(ab, c);
  check(abc == join(a, join(b, c)));
  check(abc == join(join(a, c), b));

  // The joined state is one a machine may write, and read back.
  const MachineFile joined{.machine = read[0].machine, .name = "", .written = {}, .state = abc};
  const auto joinedAgain = decodeMachineFile(encode(joined));
  check(joinedAgain && joinedAgain->state == abc);

  // The library it stands for.
  const PoolBook book = project(abc);
  for (const Pool& pool : book.pools) check(pool.validate().has_value());
  const std::string libraryText = encode(book);
  const auto library = decode(libraryText);
  check(library && *library == book);

  // Nothing differs between the state and its library, so nothing is recorded.
  const Instant now = Instant::fromReference(819212345.678);
  check(record(abc, book, read[0].machine, now) == abc);
  check(record(abc, book, read[0].machine, now, Recording::additions) == abc);

  std::vector<SyncState> others;
  for (std::size_t i = 1; i < read.size(); ++i) others.push_back(read[i].state);
  const auto notes = joinNotes(a, others, names);
  for (const std::string& note : notes) check(!note.empty());
  return 0;
}
