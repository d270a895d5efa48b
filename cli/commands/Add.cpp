// SPDX-License-Identifier: GPL-3.0-or-later
#include "Commands.h"
#include "Common.h"
#include "Session.h"
#include "quorvel/core/PoolForm.h"

namespace quorvel::cli {

namespace {

// The four required options are dereferenced without a check, which holds only while name,
// capacity, rule and zone stay required in addCommand's table.
Outcome add(Session& session) {
  const Invocation& invocation = session.invocation();
  auto book = session.book();
  if (!book) return std::unexpected(book.error());
  // Capacity stays text here; poolFromForm reads and checks it, so a bad capacity comes back as a
  // refusal naming that field.
  const PoolForm form{
      .name = std::string(*invocation.option("name")),
      .capacity = std::string(*invocation.option("capacity")),
      .rule = *resetRuleFromRaw(*invocation.option("rule")),
      .zoneID = std::string(*invocation.option("zone")),
      .activated = invocation.option("activated")
                       ? instantOption(session, *invocation.option("activated"))
                       : session.at(),
  };
  // The pool is built and checked before the library is touched, so a refused form writes nothing.
  auto pool = poolFromForm(form, nullptr);
  // refusedSettings adds a second line with the field's hint when the refusal names one.
  if (!pool) return std::unexpected(refusedSettings(pool.error(), invocation));
  // The pool built above is added inside the change, so its id is fixed before the write and can
  // be printed afterwards.
  if (auto done = session.change([&](PoolBook& onDisk) { return onDisk.add(*pool); }); !done)
    return std::unexpected(done.error());
  // Prints the new pool's id on its own line.
  return session.changed(pool->id.text() + "\n");
}

}  // namespace

// Only --activated is optional; without it the pool starts at session.at().
Command addCommand() {
  return {.name = "add",
          .summary = "adds a pool and prints its id",
          .description =
              "Adds a pool without entries and prints its id. A setting the pool editor would "
              "refuse is named on a second line of the message.",
          .options = {{.name = "name",
                       .kind = ValueKind::text,
                       .placeholder = "NAME",
                       .help = "the pool's name",
                       .required = true},
                      {.name = "capacity",
                       .kind = ValueKind::units,
                       .placeholder = "UNITS",
                       .help = "the units the pool holds",
                       .required = true},
                      {.name = "rule",
                       .kind = ValueKind::rule,
                       .placeholder = "RULE",
                       .help = "how used units come back",
                       .required = true},
                      {.name = "zone",
                       .kind = ValueKind::zone,
                       .placeholder = "ZONE",
                       .help = "the zone of the pool's days, months and anniversaries",
                       .required = true},
                      {.name = "activated",
                       .kind = ValueKind::instant,
                       .placeholder = "INSTANT",
                       .help = "when the pool starts (default: the instant)"}},
          .access = Access::changes,
          .handler = add};
}

}  // namespace quorvel::cli
