#include "FileWatcher.h"

#include <QStringList>

#include <system_error>

#include "Paths.h"

namespace quorvel {

FileWatcher::FileWatcher(std::filesystem::path path, std::chrono::milliseconds delay,
                         QObject* parent)
    : QObject(parent), path_(std::move(path)) {
  delay_.setSingleShot(true);
  delay_.setInterval(delay);
  connect(&delay_, &QTimer::timeout, this, &FileWatcher::changed);
  connect(&watcher_, &QFileSystemWatcher::fileChanged, this, &FileWatcher::onEvent);
  connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, &FileWatcher::onEvent);
  arm();
}

void FileWatcher::stop() {
  stopped_ = true;
  delay_.stop();
  const QStringList paths = watcher_.files() + watcher_.directories();
  if (!paths.isEmpty()) watcher_.removePaths(paths);
}

void FileWatcher::onEvent() {
  if (stopped_) return;
  arm();
  // Not restarted by later events: a writer that never pauses is still noticed.
  if (!delay_.isActive()) delay_.start();
}

void FileWatcher::arm() {
  const QStringList old = watcher_.files() + watcher_.directories();
  if (!old.isEmpty()) watcher_.removePaths(old);

  QStringList paths;
  std::error_code ec;
  if (std::filesystem::is_regular_file(path_, ec)) paths << toQString(path_);
  auto folder = std::filesystem::absolute(path_, ec).parent_path();
  while (!std::filesystem::is_directory(folder, ec) && folder.has_relative_path()) {
    folder = folder.parent_path();
  }
  paths << toQString(folder);
  watcher_.addPaths(paths);
}

}  // namespace quorvel
