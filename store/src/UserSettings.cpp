// SPDX-License-Identifier: GPL-3.0-or-later
#include "quorvel/store/UserSettings.h"

#include <chrono>
#include <utility>

#include "FileWatcher.h"
#include "quorvel/store/Library.h"

namespace quorvel {

namespace {

// A save is a temporary file and a rename: one reread for the burst.
constexpr std::chrono::milliseconds kWatchDelay{100};

}  // namespace

UserSettings::UserSettings(std::filesystem::path location, Library* pruneFor, QObject* parent)
    : QObject(parent), file_(std::move(location)), library_(pruneFor) {
  // Watching starts before the read, so that a save landing in between is noticed.
  watcher_ = new FileWatcher(file_.location(), kWatchDelay, this);
  connect(watcher_, &FileWatcher::changed, this, &UserSettings::reread);
  SettingsRead read = file_.read();
  settings_ = std::move(read.settings);
  problem_ = std::move(read.problem);
  if (library_ != nullptr) {
    // A library that reads again publishes its book while still marked unreadable.
    for (auto signal : {&Library::bookChanged, &Library::unreadableChanged})
      connect(library_, signal, this, &UserSettings::prune);
    prune();
  }
}

UserSettings::~UserSettings() = default;

std::expected<void, std::string> UserSettings::setPool(const Uuid& poolID,
                                                       const PoolSettings& pool) {
  return change([&](Settings& settings) { settings.set(poolID, pool); });
}

std::expected<void, std::string> UserSettings::setLabel(const LabelChoice& label) {
  return change([&](Settings& settings) { settings.label = label; });
}

std::expected<void, std::string> UserSettings::change(const std::function<void(Settings&)>& edit) {
  auto changed = file_.change(
      edit, [this](const std::string& told) { emit message(QString::fromStdString(told)); });
  if (!changed) return std::unexpected(std::move(changed.error()));
  // The user's change replaced a file that could not be read.
  problem_.reset();
  publish(std::move(*changed));
  return {};
}

void UserSettings::reread() {
  SettingsRead read = file_.read();
  if (read.problem && read.problem != problem_) emit message(QString::fromStdString(*read.problem));
  problem_ = std::move(read.problem);
  // Not pruned here: another writer may have set a pool it has just added, which this app's
  // book does not hold until its own read of the library.
  publish(std::move(read.settings));
}

void UserSettings::prune() {
  if (library_->unreadable() || library_->reviewSample() || problem_) return;
  const std::vector<Uuid> ids = poolIDs(library_->book());
  // Most books drop nothing: the file is not even locked then.
  if (Settings kept = settings_; !kept.prune(ids)) return;
  if (auto pruned = change([&](Settings& settings) { settings.prune(ids); }); !pruned)
    emit message(QString::fromStdString(pruned.error()));
}

void UserSettings::publish(Settings settings) {
  if (settings == settings_) return;
  settings_ = std::move(settings);
  emit settingsChanged();
}

}  // namespace quorvel
