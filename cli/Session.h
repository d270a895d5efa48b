// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "CommandLine.h"
#include "Output.h"
#include "quorvel/core/PoolBook.h"
#include "quorvel/core/Settings.h"
#include "quorvel/store/ConflictMerge.h"
#include "quorvel/store/DiskBook.h"
#include "quorvel/store/SyncFolder.h"

namespace quorvel::cli {

// One run of a command: its invocation, its instant and, for commands that need it, the
// library, read through the store's file side (the lock, the file's identity), never through
// the app's Library.
class Session {
 public:
  Session(const Invocation& invocation, Instant at, Output& out, Output& err);

  const Invocation& invocation() const { return invocation_; }
  // Where a command that streams writes as it goes.
  Output& out() { return out_; }
  Output& err() { return err_; }
  Instant at() const { return at_; }
  // The library file: the given path or the default one, symbolic links resolved.
  const std::filesystem::path& location() const { return location_; }

  // The book as the file holds it now (the sample book with --review-sample). An unreadable
  // library fails: a reading command says why it could not be read, a changing command that
  // changes are paused. A reading command says on standard error when conflict copies wait
  // to be merged; a changing command sees the book with what they would add.
  std::expected<const PoolBook*, Failure> book();
  // The same, where only the pools `wanted` picks need their entries: the others may have
  // none. For a command that reads once and looks at those pools alone; a later `book()`
  // reads the whole book.
  std::expected<const PoolBook*, Failure> book(const EntriesWanted& wanted);
  // Reads the file again. A failure leaves the book read before as it was.
  std::expected<const PoolBook*, Failure> reread();

  // Which file could not be read, why, and how to recover. `cause` is the read error.
  Failure unreadable(const FileError& cause) const;

  // Runs `edit` on the book as it is on disk, under the writers' lock, and saves it; in
  // review-sample mode on the sample book in memory. Conflict copies waiting beside the
  // library are merged into the book first, in the same change, and then kept in the
  // conflicts folder; standard error says so. A book the edit left as the file holds it is not
  // saved; an edit that had nothing to change gives its note.
  struct Changed {
    std::optional<std::string> unchanged;
  };
  std::expected<Changed, Failure> change(const Edit& edit);

  // What a successful change prints; in review-sample mode also that nothing was saved.
  Printed changed(std::string out = {}) const;

  // The pool a command's argument names, by id or exact name.
  std::expected<Uuid, Failure> poolArgument(const PoolBook& book, std::string_view text) const;

  // The user's settings file (alerts, the label's pool), beside the app's.
  std::filesystem::path settingsLocation() const;
  // The settings as the file holds them, read once: the defaults when there is none. A file
  // that cannot be used counts as the defaults, and standard error says so once.
  const Settings& settings();
  // Reads the settings file again, after it changed.
  const Settings& rereadSettings();
  // Changes the settings under their lock and gives them as now in force; in review-sample
  // mode in memory only.
  std::expected<Settings, Failure> changeSettings(const std::function<void(Settings&)>& edit);

  // Joins the sync folder this machine is a member of for the library now, in one locked
  // change that edits nothing, and gives what it changed with its notes (not printed).
  // Fails when no membership applies to the library.
  std::expected<SyncReport, Failure> sync();

  // Adds to the library, in one locked change, what a copy of it holds and the library lacks;
  // with `dryRun`, only says what that would be.
  std::expected<ConflictMerge, Failure> mergeCopy(const std::filesystem::path& copy, bool dryRun);

 private:
  void sayCopiesWait();
  void saySyncWaits();
  // Runs `edit` in one change; what a join of the sync folder changed goes to `report`.
  std::expected<Changed, Failure> changeOnDisk(const Edit& edit, std::optional<SyncReport>& report);
  void sayMerged(const ConflictMerge& copies);
  void sayNotes(const std::optional<SyncReport>& report);

  const Invocation& invocation_;
  Instant at_;
  Output& out_;
  Output& err_;
  std::filesystem::path location_;
  std::optional<DiskBook> disk_;
  std::optional<PoolBook> book_;
  // For a changing command, `book_` with what the waiting conflict copies would add.
  std::optional<PoolBook> view_;
  // What the join a changing command makes before it runs changed; `sync` reports it.
  std::optional<SyncReport> joined_;
  bool reportJoin_ = false;
  bool partial_ = false;  // `book_` may lack some pools' entries
  std::optional<Settings> settings_;
  std::optional<std::string> settingsProblem_;  // the last one told, told once
};

}  // namespace quorvel::cli
