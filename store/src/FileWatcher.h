// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <chrono>
#include <filesystem>
#include <memory>

#include "quorvel/store/FileWatch.h"

namespace quorvel {

// The file watch as a Qt signal. A burst of events (a save is a temporary file, a rename and
// a folder sync) becomes one `changed`, at most `delay` after the first event of the burst.
class FileWatcher final : public QObject {
  Q_OBJECT

 public:
  FileWatcher(std::filesystem::path path, std::chrono::milliseconds delay,
              QObject* parent = nullptr);
  FileWatcher(FileWatch watch, std::chrono::milliseconds delay, QObject* parent = nullptr);

  // False when the platform refused the watch: no `changed` will come.
  bool active() const { return watch_.active(); }

  // No `changed` after this returns.
  void stop();

 signals:
  void changed();

 private:
  void onEvent();

  FileWatch watch_;
  std::unique_ptr<QSocketNotifier> notifier_;
  QTimer delay_;
};

}  // namespace quorvel
