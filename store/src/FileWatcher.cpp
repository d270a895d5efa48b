#include "FileWatcher.h"

#include <QStringList>

#include <system_error>

#include "DiskBook.h"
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
  const auto addFolderOf = [&](const std::filesystem::path& file) {
    auto folder = std::filesystem::absolute(file, ec).parent_path();
    while (!std::filesystem::is_directory(folder, ec) && folder.has_relative_path()) {
      folder = folder.parent_path();
    }
    if (const QString name = toQString(folder); !paths.contains(name)) paths << name;
  };
  // A link's folder tells when the link is re-pointed; its target's, when the file it
  // leads to is replaced.
  const auto target = resolveLinks(path_);
  if (std::filesystem::is_regular_file(target, ec)) paths << toQString(target);
  addFolderOf(path_);
  if (target != path_) addFolderOf(target);
  watcher_.addPaths(paths);
}

}  // namespace quorvel
