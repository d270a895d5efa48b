// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <concepts>
#include <expected>
#include <string>
#include <utility>

#include "quorvel/core/PoolError.h"

namespace quorvel {

// What an edit of the book gives back: done, nothing to change, or refused. A named edit's
// own result converts to it, so an edit that only runs one of them returns it as it is:
//
//   [&](PoolBook& book) { return book.removeUse(poolID, useID); }       // done, or refused
//   return EditResult::unchanged("Nothing changed: \"Night\" has 9 units left already.");
//   return EditResult::refused("\"Night\" has no usage entry 5B1E….");
//
// "Done" means the edit ran; whether the book differs is for the writer to find out: a book
// the edit left as it was is not saved.
class EditResult {
 public:
  EditResult() = default;
  // Implicit: a named edit's result is an edit's result (its error a `PoolError`, or one that
  // carries one, such as `SettingsError`).
  template <std::convertible_to<PoolError> Error>
  EditResult(const std::expected<void, Error>& result)  // NOLINT(google-explicit-constructor)
      : kind_(result ? Kind::done : Kind::refused),
        message_(result ? std::string() : std::string(message(PoolError(result.error())))) {}
  template <std::convertible_to<PoolError> Error>
  EditResult(const std::unexpected<Error>& error)  // NOLINT(google-explicit-constructor)
      : kind_(Kind::refused), message_(message(PoolError(error.error()))) {}

  // Nothing to change: not a failure, and nothing is saved. `note` is what the user is told.
  static EditResult unchanged(std::string note) { return {Kind::unchanged, std::move(note)}; }
  // Refused, with the one line the user is shown.
  static EditResult refused(std::string text) { return {Kind::refused, std::move(text)}; }

  bool isRefused() const { return kind_ == Kind::refused; }
  bool isUnchanged() const { return kind_ == Kind::unchanged; }
  // The refusal, or the note of an edit with nothing to change; empty when done.
  const std::string& text() const { return message_; }

 private:
  enum class Kind { done, unchanged, refused };
  EditResult(Kind kind, std::string text) : kind_(kind), message_(std::move(text)) {}

  Kind kind_ = Kind::done;
  std::string message_;
};

}  // namespace quorvel
