// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <map>
#include <memory>

#include "quorvel/core/Source.h"
#include "quorvel/core/Uuid.h"
#include "quorvel/store/SourceRun.h"

namespace quorvel {

class FileWatcher;
class Library;
class UserSettings;

// The app's side of the pools' sources: runs each command at start and every so many minutes
// as its settings say, reads each file of uses at start and whenever the file watch says it
// changed, and applies what they give to the library and their state to the settings. A
// program runs and a file is read off the main thread; a failure is kept in the source's
// state (since when and why), said once, and blocks nothing.
class Sources : public QObject {
  Q_OBJECT

 public:
  Sources(Library& library, UserSettings& settings, QObject* parent = nullptr);
  ~Sources() override;

  // Reads the pool's source now; a run still under way is followed by one more.
  void run(const Uuid& poolID);

 signals:
  // A run ended: what it recorded, or why the source could not be read (only when that is
  // new: a source that keeps failing for the same reason is told once).
  void ran(const Uuid& poolID, const QString& summary, bool failed);

 private:
  class Link;
  struct Follower {
    SourceSetting setting;
    QTimer* timer = nullptr;         // a command's, a child
    FileWatcher* watcher = nullptr;  // a file's, a child
    bool running = false;
    bool again = false;
    std::uint64_t generation = 0;  // tells a run of this follower from one of its predecessor
  };

  void follow();
  void finish(const Uuid& poolID, std::uint64_t generation, const SourceSetting& setting,
              const SourceState& state, const SourceReading& reading);
  static void drop(Follower& follower);

  Library& library_;
  UserSettings& settings_;
  std::shared_ptr<Link> link_;
  std::map<Uuid, Follower> followers_;
  std::uint64_t generations_ = 0;
};

}  // namespace quorvel
