// SPDX-License-Identifier: GPL-3.0-or-later
#include "FileWatcher.h"

namespace quorvel {

FileWatcher::FileWatcher(std::filesystem::path path, std::chrono::milliseconds delay,
                         QObject* parent)
    : FileWatcher(FileWatch(std::move(path)), delay, parent) {}

FileWatcher::FileWatcher(FileWatch watch, std::chrono::milliseconds delay, QObject* parent)
    : QObject(parent), watch_(std::move(watch)) {
  // Single-shot, so each burst of events ends in exactly one timeout and one changed.
  delay_.setSingleShot(true);
  delay_.setInterval(delay);
  connect(&delay_, &QTimer::timeout, this, &FileWatcher::changed);
  // With no descriptor no notifier is made, so no event arrives and changed never fires.
  if (watch_.descriptor() != -1) {
    notifier_ = std::make_unique<QSocketNotifier>(watch_.descriptor(), QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &FileWatcher::onEvent);
  }
}

void FileWatcher::stop() {
  delay_.stop();
  // With the timer stopped and the notifier gone, neither a pending delay nor a new event can
  // reach changed.
  notifier_.reset();
}

void FileWatcher::onEvent() {
  // Not restarted by later events: a writer that never pauses is still noticed.
  if (watch_.takeEvents() && !delay_.isActive()) delay_.start();
}

}  // namespace quorvel
