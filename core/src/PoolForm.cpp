// SPDX-License-Identifier: GPL-3.0-or-later
#include "quorvel/core/PoolForm.h"

#include "quorvel/core/WholeNumber.h"

namespace quorvel {

std::expected<Pool, SettingsError> poolFromForm(const PoolForm& form, const Pool* existing) {
  // A new pool gets a fresh id and no entries; an edited one keeps both.
  Pool pool;
  if (existing != nullptr)
    pool = *existing;
  else
    pool.id = Uuid::random();
  pool.name = trimmed(form.name);
  pool.capacity = readWholeNumber(form.capacity).value_or(0);
  pool.rule = form.rule;
  pool.zoneID = form.zoneID;
  pool.activated = form.activated;
  if (auto valid = pool.validate(); !valid)
    return std::unexpected(SettingsError{valid.error(), invalidField(pool)});
  return pool;
}

}  // namespace quorvel
