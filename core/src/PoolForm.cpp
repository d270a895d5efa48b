#include "quorvel/core/PoolForm.h"

#include "quorvel/core/WholeNumber.h"

namespace quorvel {

std::expected<Pool, PoolError> poolFromForm(const PoolForm& form, const Pool* existing) {
  const std::int64_t capacity = readWholeNumber(form.capacity).value_or(0);
  if (existing == nullptr) {
    return Pool::make(Uuid::random(), form.name, capacity, form.rule, form.zoneID, form.activated,
                      {});
  }
  Pool pool = *existing;
  pool.name = trimmed(form.name);
  pool.capacity = capacity;
  pool.rule = form.rule;
  pool.zoneID = form.zoneID;
  pool.activated = form.activated;
  if (auto valid = pool.validate(); !valid) return std::unexpected(valid.error());
  return pool;
}

}  // namespace quorvel
