// placeholder until implemented
#include "quorvel/core/Pool.h"
namespace quorvel {
std::string trimmed(std::string_view text) { return std::string(text); }
std::size_t characterCount(std::string_view text) { return text.size(); }
}  // namespace quorvel
