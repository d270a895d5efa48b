// SPDX-License-Identifier: GPL-3.0-or-later
#include "Session.h"

#include <chrono>
#include <utility>

#include "PoolLookup.h"
#include "TerminalText.h"
#include "quorvel/store/ConflictCopies.h"
#include "quorvel/store/ConflictMerge.h"
#include "quorvel/store/LibraryLocation.h"
#include "quorvel/store/SettingsFile.h"

namespace quorvel::cli {

namespace {

// As long as the app waits: a command typed by hand should not sit silent for longer.
constexpr std::chrono::milliseconds kLockPatience{3000};

}  // namespace

Session::Session(const Invocation& invocation, Instant at, Output& out, Output& err)
    : invocation_(invocation),
      at_(at),
      out_(out),
      err_(err),
      location_(invocation.library ? *invocation.library : defaultLibraryLocation()) {
  if (!invocation_.reviewSample) location_ = resolveLinks(std::move(location_));
}

std::expected<const PoolBook*, Failure> Session::book() {
  return book(EntriesWanted());
}

std::expected<const PoolBook*, Failure> Session::book(const EntriesWanted& wanted) {
  if (book_ && !partial_) return view_ ? &*view_ : &*book_;
  partial_ = false;
  if (invocation_.reviewSample) {
    book_ = PoolBook::sample(at_);
    return &*book_;
  }
  if (!disk_) {
    disk_.emplace(location_, kLockPatience);
    // A status bar runs a reading command every few seconds on a file that rarely changes.
    disk_->setKeepDecoded(invocation_.command->access == Access::reads);
  }
  auto read = disk_->read(wanted);
  if (!read) return std::unexpected(unreadable(read.error()));
  book_ = std::move(*read);
  partial_ = static_cast<bool>(wanted);
  if (invocation_.command->access == Access::reads && !invocation_.command->hidden) {
    sayCopiesWait();
    saySyncWaits();
  }
  view_.reset();
  if (invocation_.command->access == Access::changes && !partial_) {
    // A change joins the sync folder first: what it checks before it runs (a pool named, any
    // pool at all) sees every machine's pools.
    if (syncMembershipFor(disk_->location())) {
      std::optional<SyncReport> report;
      auto joined =
          changeOnDisk([](PoolBook&) -> std::expected<void, PoolError> { return {}; }, report);
      joined_ = report.value_or(SyncReport{});
      if (!reportJoin_) sayNotes(report);
      if (!joined) return std::unexpected(joined.error());
    }
    // And it merges the waiting copies first, for the same reason.
    if (auto merged = withWaitingCopies(disk_->location(), *book_); merged != *book_) {
      view_ = std::move(merged);
    }
  }
  return view_ ? &*view_ : &*book_;
}

// Other machines' changes reach this library at its next change. A status bar asks every few
// seconds, so this looks only at the machine files' identities, never inside them.
void Session::saySyncWaits() {
  const auto membership = syncMembershipFor(disk_->location());
  if (!membership || !syncChangesWaiting(*membership)) return;
  err_.write("quorvelctl: the sync folder " + printable(membership->folder.string()) +
             " holds changes not yet joined; \"quorvelctl sync\" joins them.\n");
}

// A reading command shows this machine's library alone: entries logged on another machine
// may be waiting in a copy, and the user should know.
void Session::sayCopiesWait() {
  if (conflictCopiesBeside(disk_->location()).empty()) return;
  const auto copies = WaitingCopies::beside(disk_->location()).waiting();
  if (copies.empty()) return;
  std::string line = "quorvelctl: ";
  if (copies.size() == 1) {
    line +=
        "a conflict copy of the library waits to be merged: " + printable(copies.front().string()) +
        "; the next change merges it.\n";
  } else {
    line += std::to_string(copies.size()) +
            " conflict copies of the library wait to be merged beside " +
            printable(disk_->location().string()) + "; the next change merges them.\n";
  }
  err_.write(line);
}

std::expected<const PoolBook*, Failure> Session::reread() {
  if (!book_ || partial_ || invocation_.reviewSample) return book();
  auto read = disk_->read();
  if (!read) return std::unexpected(unreadable(read.error()));
  book_ = std::move(*read);
  return &*book_;
}

Failure Session::unreadable(const FileError& cause) const {
  // A changing command is refused as the app refuses it; a reading one says what it read.
  std::string why = invocation_.command->access == Access::changes
                        ? pausedMessage(cause.description)
                        : std::string(kReadFailurePrefix) + cause.description;
  // The file form calls pools that share an id a different version; say which id.
  if (cause.repeatedPoolID)
    why += "\nMore than one pool has the id " + cause.repeatedPoolID->text() + ".";
  return Failure{
      why + "\nLibrary file: " + printable(location_.string()) +
      "\nTo recover, repair the file where the message points, or move it aside: the next "
      "change then starts a new library."};
}

std::expected<Session::Changed, Failure> Session::change(const Edit& edit) {
  auto known = book();
  if (!known) return std::unexpected(known.error());
  if (invocation_.reviewSample) {
    PoolBook copy = *book_;
    const EditResult edited = edit(copy);
    if (edited.isRefused()) return std::unexpected(Failure{edited.text()});
    book_ = std::move(copy);
    if (edited.isUnchanged()) return Changed{edited.text()};
    return Changed{};
  }
  // Copies another machine's sync set aside are merged first, in the same change: the
  // command then acts on every entry either machine logged.
  std::optional<SyncReport> report;
  auto changed = changeOnDisk(edit, report);
  sayNotes(report);
  return changed;
}

void Session::sayNotes(const std::optional<SyncReport>& report) {
  if (!report) return;
  std::string lines;
  for (const auto& note : report->notes) lines += "quorvelctl: " + printable(note) + "\n";
  if (!lines.empty()) err_.write(lines);
}

// Copies another machine's sync set aside are merged first, in the same change: the command
// then acts on every entry either machine logged.
std::expected<Session::Changed, Failure> Session::changeOnDisk(const Edit& edit,
                                                               std::optional<SyncReport>& report) {
  ConflictMerge merged = changeMergingCopies(*disk_, *book_, edit);
  view_.reset();
  auto& outcome = *merged.outcome;
  report = std::move(outcome.sync);
  if (outcome.found) book_ = std::move(*outcome.found);
  if (!outcome.saved) {
    auto& failure = outcome.saved.error();
    if (failure.unreadable) return std::unexpected(unreadable(failure.readError));
    return std::unexpected(Failure{std::move(failure.message)});
  }
  book_ = std::move(*outcome.saved);
  sayMerged(merged);
  return Changed{std::move(outcome.unchanged)};
}

std::expected<SyncReport, Failure> Session::sync() {
  const auto membership = syncMembershipFor(location_);
  if (!membership) {
    return std::unexpected(Failure{"This machine is in no sync folder for the library " +
                                   printable(location_.string()) +
                                   "; \"quorvelctl sync join FOLDER\" makes it a member."});
  }
  // Reading the book for a change joins the folder: that join is the one to report.
  reportJoin_ = true;
  auto known = book();
  reportJoin_ = false;
  if (!known) return std::unexpected(known.error());
  if (joined_) return *joined_;
  std::optional<SyncReport> report;
  auto changed =
      changeOnDisk([](PoolBook&) -> std::expected<void, PoolError> { return {}; }, report);
  if (!changed) return std::unexpected(changed.error());
  return report.value_or(SyncReport{});
}

void Session::sayMerged(const ConflictMerge& copies) {
  std::string lines;
  if (const auto count = copies.kept.size(); count > 0) {
    lines +=
        "quorvelctl: merged " +
        (count == 1 ? std::string("a conflict copy") : std::to_string(count) + " conflict copies") +
        " of the library; kept in " + printable(conflictsFolder(disk_->location()).string()) + "\n";
  }
  for (const auto& note : copies.notes) lines += "quorvelctl: " + printable(note) + "\n";
  if (!lines.empty()) err_.write(lines);
}

Printed Session::changed(std::string out) const {
  Printed printed{.out = std::move(out)};
  if (invocation_.reviewSample)
    printed.note = "Nothing was saved: --review-sample changes the sample pool in memory only.";
  return printed;
}

std::expected<Uuid, Failure> Session::poolArgument(const PoolBook& book,
                                                   std::string_view text) const {
  auto id = findPool(book, text);
  if (!id) return std::unexpected(Failure{id.error()});
  return *id;
}

std::filesystem::path Session::settingsLocation() const {
  return defaultSettingsLocation();
}

const Settings& Session::settings() {
  if (!settings_) rereadSettings();
  return *settings_;
}

const Settings& Session::rereadSettings() {
  SettingsRead read = SettingsFile(settingsLocation(), kLockPatience).read();
  if (read.problem && read.problem != settingsProblem_)
    err_.write("quorvelctl: " + printable(*read.problem) + "\n");
  settingsProblem_ = std::move(read.problem);
  if (!settings_ || !invocation_.reviewSample) settings_ = std::move(read.settings);
  return *settings_;
}

std::expected<Settings, Failure> Session::changeSettings(
    const std::function<void(Settings&)>& edit) {
  if (invocation_.reviewSample) {
    Settings copy = settings();
    edit(copy);
    settings_ = copy;
    return copy;
  }
  auto changed =
      SettingsFile(settingsLocation(), kLockPatience).change(edit, [this](const std::string& told) {
        err_.write("quorvelctl: " + printable(told) + "\n");
      });
  if (!changed) return std::unexpected(Failure{printable(changed.error())});
  settings_ = *changed;
  settingsProblem_.reset();
  return *changed;
}

std::expected<ConflictMerge, Failure> Session::mergeCopy(const std::filesystem::path& copy,
                                                         bool dryRun) {
  auto known = book();
  if (!known) return std::unexpected(known.error());
  if (invocation_.reviewSample) {
    return std::unexpected(
        Failure{"merge works on the library file only: leave out --review-sample", 2});
  }
  ConflictMerge merged = quorvel::mergeCopy(*disk_, *book_, copy, dryRun);
  if (!dryRun) view_.reset();
  if (merged.outcome && merged.outcome->found) book_ = *merged.outcome->found;
  if (merged.outcome && !merged.outcome->saved) {
    auto& failure = merged.outcome->saved.error();
    if (failure.unreadable) return std::unexpected(unreadable(failure.readError));
    return std::unexpected(Failure{std::move(failure.message)});
  }
  if (merged.outcome) book_ = *merged.outcome->saved;
  return merged;
}

}  // namespace quorvel::cli
