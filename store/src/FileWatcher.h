#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <filesystem>

namespace quorvel {

// Tells when the file at a path may have changed, written by anyone. A burst of events (a
// save is a temporary file, a rename and a folder sync) becomes one `changed`, at most
// `delay` after the first event of the burst. Watches the file and its folder, or the
// nearest existing folder above while the folder does not exist yet; a save replaces the
// file by rename, which drops the file's watch, so the watch is re-armed after every event.
// A path that is a symbolic link is followed at every event: the link's folder and its
// current target are both watched.
class FileWatcher final : public QObject {
  Q_OBJECT

 public:
  FileWatcher(std::filesystem::path path, std::chrono::milliseconds delay,
              QObject* parent = nullptr);

  // No `changed` after this returns.
  void stop();

 signals:
  void changed();

 private:
  void onEvent();
  void arm();

  std::filesystem::path path_;
  QFileSystemWatcher watcher_;
  QTimer delay_;
  bool stopped_ = false;
};

}  // namespace quorvel
