// SPDX-License-Identifier: GPL-3.0-or-later
#include "quorvel/store/Sources.h"

#include <QMetaObject>
#include <QThreadPool>
#include <QTimer>

#include <mutex>

#include "FileWatcher.h"
#include "quorvel/store/Library.h"
#include "quorvel/store/SourceRun.h"
#include "quorvel/store/UserSettings.h"

namespace quorvel {

namespace {

// A file being appended to line by line settles before it is read.
constexpr std::chrono::milliseconds kFileSettle{250};

}  // namespace

// The link between the sources and the runs under way on other threads: a run that ends
// after they are gone posts nothing.
class Sources::Link {
 public:
  explicit Link(Sources* sources) : sources_(sources) {}
  void forget() {
    std::lock_guard hold(mutex_);
    sources_ = nullptr;
  }
  void deliver(std::function<void(Sources&)> then) {
    std::lock_guard hold(mutex_);
    if (sources_ == nullptr) return;
    QMetaObject::invokeMethod(
        sources_, [sources = sources_, then = std::move(then)] { then(*sources); },
        Qt::QueuedConnection);
  }

 private:
  std::mutex mutex_;
  Sources* sources_;
};

Sources::Sources(Library& library, UserSettings& settings, QObject* parent)
    : QObject(parent), library_(library), settings_(settings), link_(std::make_shared<Link>(this)) {
  connect(&settings_, &UserSettings::settingsChanged, this, &Sources::follow);
  follow();
}

Sources::~Sources() {
  link_->forget();
}

void Sources::drop(Follower& follower) {
  delete follower.timer;
  if (follower.watcher != nullptr) {
    follower.watcher->stop();
    follower.watcher->deleteLater();
  }
  follower.timer = nullptr;
  follower.watcher = nullptr;
}

void Sources::follow() {
  const auto& sources = settings_.settings().sources;
  for (auto it = followers_.begin(); it != followers_.end();) {
    const auto found = sources.find(it->first);
    if (found == sources.end() || found->second.setting != it->second.setting) {
      drop(it->second);
      // A run under way finishes; its state is kept only if the setting is still the same.
      it = followers_.erase(it);
    } else {
      ++it;
    }
  }
  for (const auto& [poolID, source] : sources) {
    if (followers_.contains(poolID)) continue;
    Follower& follower = followers_[poolID];
    follower.setting = source.setting;
    follower.generation = ++generations_;
    const Uuid id = poolID;
    if (source.setting.kind == SourceSetting::Kind::command) {
      follower.timer = new QTimer(this);
      follower.timer->setInterval(std::chrono::minutes(source.setting.everyMinutes));
      connect(follower.timer, &QTimer::timeout, this, [this, id] { run(id); });
      follower.timer->start();
    } else {
      follower.watcher =
          new FileWatcher(std::filesystem::path(source.setting.file), kFileSettle, this);
      connect(follower.watcher, &FileWatcher::changed, this, [this, id] { run(id); });
    }
    run(poolID);
  }
}

void Sources::run(const Uuid& poolID) {
  const auto followed = followers_.find(poolID);
  if (followed == followers_.end()) return;
  Follower& follower = followed->second;
  if (follower.running) {
    follower.again = true;
    return;
  }
  const auto& sources = settings_.settings().sources;
  const auto found = sources.find(poolID);
  if (found == sources.end()) return;
  follower.running = true;
  QThreadPool::globalInstance()->start(
      [link = link_, poolID, generation = follower.generation, source = found->second] {
        SourceReading reading = readSource(source.setting, source.state);
        link->deliver([poolID, generation, source, reading = std::move(reading)](Sources& self) {
          self.finish(poolID, generation, source.setting, source.state, reading);
        });
      });
}

void Sources::finish(const Uuid& poolID, std::uint64_t generation, const SourceSetting& setting,
                     const SourceState& state, const SourceReading& reading) {
  std::optional<SourceApplied> applied;
  std::string applyFailure;
  // While the library cannot be read every change is refused: the source waits for it.
  bool saved = !library_.unreadable();
  if (saved && reading.failure.empty()) {
    const Instant at = library_.now();
    // Nothing to add and a refusal both leave the book as it is: the library saves nothing
    // and shows no error; the source's own state says what happened.
    saved = library_.change([&](PoolBook& book) -> std::expected<void, PoolError> {
      applied.reset();
      applyFailure.clear();
      auto result = applySource(book, poolID, reading, state, at);
      if (!result) {
        applyFailure = result.error();
      } else {
        applied = std::move(*result);
      }
      return {};
    });
  }
  const bool wasFailing = [&] {
    const auto& sources = settings_.settings().sources;
    const auto found = sources.find(poolID);
    return found != sources.end() && found->second.state.failingSince.has_value();
  }();
  std::string before;
  if (const auto found = settings_.settings().sources.find(poolID);
      found != settings_.settings().sources.end())
    before = found->second.state.failure;
  // Uses not saved leave the state as it was, so that the next run tries again; the
  // library's own error says why.
  if (saved) {
    const Instant at = library_.now();
    (void)settings_.update([&](Settings& settings) {
      recordSourceRun(settings, poolID, setting, reading, applied ? &*applied : nullptr,
                      applyFailure, at);
    });
  }
  const std::string failure = !reading.failure.empty() ? reading.failure : applyFailure;
  if (!failure.empty()) {
    if (!wasFailing || before != failure) emit ran(poolID, QString::fromStdString(failure), true);
  } else if (applied) {
    emit ran(poolID, QString::fromStdString(applied->summary), false);
  }

  const auto followed = followers_.find(poolID);
  if (followed == followers_.end() || followed->second.generation != generation) return;
  followed->second.running = false;
  if (followed->second.again) {
    followed->second.again = false;
    run(poolID);
  }
}

}  // namespace quorvel
