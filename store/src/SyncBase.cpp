// SPDX-License-Identifier: GPL-3.0-or-later
#include "quorvel/store/SyncBase.h"

#include <bit>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

#include "PrivateFiles.h"
#include "quorvel/store/ConflictCopies.h"

namespace quorvel {
namespace {

// A 64-bit running hash: each byte fed in is XORed into the state, which is then multiplied by the
// constant, so the same values fed in another order give another value.
class Fnv {
 public:
  void bytes(const void* data, std::size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) hash_ = (hash_ ^ p[i]) * 0x100000001b3ull;
  }
  // The length goes in before the bytes, so that "ab" then "c" and "a" then "bc" hash differently.
  void text(const std::string& s) {
    number(s.size());
    bytes(s.data(), s.size());
  }
  // Hashes the value's bytes as they lie in memory, so a fingerprint depends on the host's byte
  // order.
  void number(std::uint64_t n) { bytes(&n, sizeof n); }
  std::uint64_t value() const { return hash_; }

 private:
  std::uint64_t hash_ = 0xcbf29ce484222325ull;
};

// A missing or unreadable file gives an empty string, which never equals the texts noteRead
// compares it with, since both end in a line break.
std::string readWhole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Two texts are equal only when every attribute kept here is equal, existence included.
std::string identityText(const FileIdentity& file) {
  std::ostringstream line;
  line << file.exists << ' ' << file.device << ' ' << file.inode << ' ' << file.size << ' '
       << file.modifiedSeconds << ' ' << file.modifiedNanoseconds << '\n';
  return line.str();
}

// 16 hex digits, a line break and the terminator: 18 characters in a buffer of 24.
std::string fingerprintText(std::uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "%016llx\n", static_cast<unsigned long long>(value));
  return text;
}

}  // namespace

// Covers the version and every field of every pool and entry, in order. Each pool's entry count
// goes in before its entries, so entries cannot shift unnoticed from one pool to the next.
// Instants go in by the exact bits of their reference value.
std::uint64_t fingerprint(const PoolBook& book) {
  Fnv hash;
  hash.number(static_cast<std::uint64_t>(book.version));
  for (const Pool& pool : book.pools) {
    hash.bytes(pool.id.bytes().data(), pool.id.bytes().size());
    hash.text(pool.name);
    hash.number(static_cast<std::uint64_t>(pool.capacity));
    hash.number(static_cast<std::uint64_t>(pool.rule));
    hash.text(pool.zoneID);
    hash.number(std::bit_cast<std::uint64_t>(pool.activated.reference()));
    hash.number(pool.uses.size());
    for (const Use& use : pool.uses) {
      hash.bytes(use.id.bytes().data(), use.id.bytes().size());
      hash.number(std::bit_cast<std::uint64_t>(use.at.reference()));
      hash.number(static_cast<std::uint64_t>(use.units));
    }
  }
  return hash.value();
}

// Three files, each written by one kind of step, so that two processes never undo each
// other's note.
SyncBase::SyncBase(const std::filesystem::path& location) : location_(location) {
  // All three notes share one key derived from the library's location, so libraries at different
  // locations never share notes.
  const auto folder = stateFolder() / "bases";
  const std::string key = locationKey(location);
  basePath_ = folder / (key + ".json");
  basedPath_ = folder / (key + ".based");
  writtenPath_ = folder / (key + ".written");
}

std::filesystem::path SyncBase::stateFolder() {
  return userFolder("XDG_STATE_HOME", std::filesystem::path(".local") / "state");
}

// A missing base and one that fails to load both give no base.
std::optional<PoolBook> SyncBase::base() const {
  std::error_code ec;
  if (!std::filesystem::exists(basePath_, ec)) return std::nullopt;
  auto loaded = PoolBook::load(basePath_);
  if (!loaded) return std::nullopt;
  return std::move(*loaded);
}

// A failure to keep the base costs only precision: without one, a merge takes the union and
// nothing is lost.
void SyncBase::noteRead(const PoolBook& book, const FileIdentity& file) {
  // Skips the save when the base is already taken from this exact file, when the book is the one
  // noteSaving fingerprinted, or when conflict copies lie beside the library.
  const std::string identity = identityText(file);
  if (readWhole(basedPath_) == identity) return;
  if (readWhole(writtenPath_) == fingerprintText(fingerprint(book))) return;
  if (!conflictCopiesBeside(location_).empty()) return;
  // Folders the save makes are private to the user.
  if (!book.save(basePath_)) return;
  // Written only after the base was saved, so this note never names a file whose base was not
  // kept.
  writePrivately(basedPath_, identity);
}

// Leaves the fingerprint that noteRead compares a book it reads against.
void SyncBase::noteSaving(const PoolBook& book) {
  writePrivately(writtenPath_, fingerprintText(fingerprint(book)));
}

}  // namespace quorvel
