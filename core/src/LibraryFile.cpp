// placeholder until implemented
#include "quorvel/core/PoolBook.h"
namespace quorvel {
std::expected<void, FileError> PoolBook::save(const std::filesystem::path&) const { return std::unexpected(FileError{"not implemented", {}}); }
std::expected<PoolBook, FileError> PoolBook::load(const std::filesystem::path&) { return std::unexpected(FileError{"not implemented", {}}); }
std::string encode(const PoolBook&) { return {}; }
std::expected<PoolBook, FileError> decode(std::string_view) { return std::unexpected(FileError{"not implemented", {}}); }
}  // namespace quorvel
