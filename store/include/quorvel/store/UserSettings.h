// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "quorvel/core/Settings.h"
#include "quorvel/store/SettingsFile.h"

namespace quorvel {

class FileWatcher;
class Library;

// The user's own settings for the running app: read from the settings file at creation and
// again whenever any writer changes it (a file watch, no polling), changed through the same
// locked read-edit-save as quorvelctl uses.
//
// A file that cannot be used gives the defaults and one `problem`; it is left as it is until
// the user changes a setting. With a library to follow, the settings of pools that are gone
// are dropped after each read of the library that succeeded; never while the library cannot
// be read (its empty book says nothing about which pools exist), never for the review sample,
// and never over a settings file that could not be read.
class UserSettings : public QObject {
  Q_OBJECT

 public:
  explicit UserSettings(std::filesystem::path location = defaultSettingsLocation(),
                        Library* pruneFor = nullptr, QObject* parent = nullptr);
  ~UserSettings() override;

  const Settings& settings() const { return settings_; }
  // Why the file could not be used, while it cannot; the defaults apply meanwhile.
  const std::optional<std::string>& problem() const { return problem_; }
  const std::filesystem::path& location() const { return file_.location(); }

  // Each writes through to the file and publishes what is then in force; on failure a one-line
  // error, and the settings stay as they were.
  std::expected<void, std::string> setPool(const Uuid& poolID, const PoolSettings& pool);
  std::expected<void, std::string> setLabel(const LabelChoice& label);
  // Any other change, made in the file's locked read-edit-save: a source's state, say.
  std::expected<void, std::string> update(const std::function<void(Settings&)>& edit) {
    return change(edit);
  }

 signals:
  // The settings in force changed, by this app or by another writer.
  void settingsChanged();
  // A new problem with the file, or a failure to drop a deleted pool's settings: one line for
  // the user, said once. A problem found at creation is only in `problem`.
  void message(const QString& line);

 private:
  std::expected<void, std::string> change(const std::function<void(Settings&)>& edit);
  void reread();
  void prune();
  void publish(Settings settings);

  SettingsFile file_;
  Library* library_;
  FileWatcher* watcher_ = nullptr;  // a child
  Settings settings_;
  std::optional<std::string> problem_;
};

}  // namespace quorvel
