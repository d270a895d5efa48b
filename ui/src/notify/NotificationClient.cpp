// SPDX-License-Identifier: GPL-3.0-or-later
#include "notify/NotificationClient.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFile>
#include <QVariantMap>

#include <filesystem>

#include "quorvel/store/StateFile.h"

namespace quorvel {

namespace {

// Well-known name, object path and interface of the freedesktop notification service.
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

// Builds a call to the message bus daemon itself, which is used here to ask about name ownership,
// activatable names and the bus's ID.
QDBusMessage busCall(const QString& method) {
  return QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                        QStringLiteral("/org/freedesktop/DBus"),
                                        QStringLiteral("org.freedesktop.DBus"), method);
}

// The record: "bus ID", "server NAME", then one id a line.
struct Record {
  // Bus ID of the earlier run; its ids only mean something on that bus.
  QString bus;
  // Unique name that owned the service when the ids were given.
  QString server;
  QList<uint> ids;
};

// An empty path or an unreadable file gives an empty record. At most 64 KiB is read. A line that
// is neither tagged nor a nonzero number is skipped, which also covers the empty line after the
// last newline.
Record readRecord(const QString& path) {
  Record record;
  QFile file(path);
  if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) return record;
  const QList<QByteArray> lines = file.read(64 * 1024).split('\n');
  for (const QByteArray& line : lines) {
    if (line.startsWith("bus ")) {
      record.bus = QString::fromUtf8(line.mid(4));
    } else if (line.startsWith("server ")) {
      record.server = QString::fromUtf8(line.mid(7));
    } else {
      bool ok = false;
      const uint id = line.toUInt(&ok);
      if (ok && id != 0) record.ids << id;
    }
  }
  return record;
}

}  // namespace

NotificationClient::NotificationClient(QDBusConnection bus, QString record, QObject* parent)
    : QObject(parent), bus_(std::move(bus)), record_(std::move(record)) {
  // Naming the service makes Qt take these signals only from the name's present owner, so
  // another program on the bus cannot play the server.
  bus_.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
               SLOT(onActionInvoked(uint, QString)));
  // Closing is heard so that a notification the server closed by itself is replaced by a new one
  // next time.
  bus_.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
               SLOT(onClosed(uint, uint)));

  // Watches the service name so that a server arriving or leaving while running is heard.
  watcher_.setConnection(bus_);
  watcher_.addWatchedService(kService);
  watcher_.setWatchMode(QDBusServiceWatcher::WatchForRegistration |
                        QDBusServiceWatcher::WatchForUnregistration);
  connect(&watcher_, &QDBusServiceWatcher::serviceRegistered, this, [this] {
    // Each new server bumps serversSeen_. Pending replies compare it to tell whether they were
    // answered by an earlier server. Capabilities are then asked afresh.
    ++serversSeen_;
    capabilities_.reset();
    askCapabilities();
    setAnswering(true);
    emit serverAppeared();
  });
  // A server that goes away takes its notifications and their ids with it.
  connect(&watcher_, &QDBusServiceWatcher::serviceUnregistered, this, [this] {
    // Ids are zeroed rather than entries removed, so the next show for a key creates a new
    // notification instead of replacing one. The rewrite removes the file when no id remains.
    for (auto& [key, shown] : shown_) shown.id = 0;
    capabilities_.reset();
    setAnswering(false);
    writeRecord();
  });

  // Without a bus connection no question is asked, and answering stays false.
  if (!bus_.isConnected()) return;
  QDBusMessage ask = busCall(QStringLiteral("NameHasOwner"));
  ask << kService;
  // Asks asynchronously whether the service has an owner now. serversBefore snapshots the counter,
  // so a registration that arrives before the reply takes precedence.
  auto* pending = new QDBusPendingCallWatcher(bus_.asyncCall(ask), this);
  const unsigned serversBefore = serversSeen_;
  connect(pending, &QDBusPendingCallWatcher::finished, this, [=, this] {
    pending->deleteLater();
    const QDBusPendingReply<bool> reply = *pending;
    // A server that came meanwhile has already said so.
    if (serversSeen_ != serversBefore || reply.isError()) return;
    if (reply.value()) {
      askCapabilities();
      setAnswering(true);
      return;
    }
    // None runs, but the bus may start one at the first notification.
    auto* listed = new QDBusPendingCallWatcher(
        bus_.asyncCall(busCall(QStringLiteral("ListActivatableNames"))), this);
    // Answering then means the bus can start the service on demand; with neither an owner nor an
    // activatable name it stays false.
    connect(listed, &QDBusPendingCallWatcher::finished, this, [=, this] {
      listed->deleteLater();
      const QDBusPendingReply<QStringList> names = *listed;
      if (serversSeen_ == serversBefore && !names.isError())
        setAnswering(names.value().contains(kService));
    });
  });
  // Runs at once, without waiting for the answers above.
  closeLeftovers();
}

void NotificationClient::setAnswering(bool answering) {
  // Emits only on a real change.
  if (answering == answering_) return;
  answering_ = answering;
  emit answeringChanged(answering_);
}

bool NotificationClient::showsActions() const {
  // Until the capabilities are known, actions are assumed to be shown.
  return !capabilities_ || capabilities_->contains(QStringLiteral("actions"));
}

void NotificationClient::askCapabilities() {
  const QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface,
                                                           QStringLiteral("GetCapabilities"));
  auto* pending = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
  connect(pending, &QDBusPendingCallWatcher::finished, this, [=, this] {
    pending->deleteLater();
    const QDBusPendingReply<QStringList> reply = *pending;
    if (!reply.isError()) capabilities_ = reply.value();
  });
}

void NotificationClient::closeLeftovers() {
  // Closes notifications left by an earlier run, but only when the record's bus ID is this bus and
  // its server is still the service's owner. Either way, recordRead_ is then set and the record
  // rewritten with this run's ids. Until then writeRecord leaves the file as it is.
  if (record_.isEmpty()) return;
  const Record left = readRecord(record_);
  auto* asked = new QDBusPendingCallWatcher(bus_.asyncCall(busCall(QStringLiteral("GetId"))), this);
  connect(asked, &QDBusPendingCallWatcher::finished, this, [=, this] {
    asked->deleteLater();
    const QDBusPendingReply<QString> busID = *asked;
    if (!busID.isError()) busID_ = busID.value();
    if (left.ids.isEmpty() || busID_.isEmpty() || busID_ != left.bus) {
      recordRead_ = true;
      writeRecord();
      return;
    }
    QDBusMessage owner = busCall(QStringLiteral("GetNameOwner"));
    owner << kService;
    auto* owned = new QDBusPendingCallWatcher(bus_.asyncCall(owner), this);
    connect(owned, &QDBusPendingCallWatcher::finished, this, [=, this] {
      owned->deleteLater();
      const QDBusPendingReply<QString> server = *owned;
      // Unique names are never given twice on one bus: the same name is the same server.
      if (!server.isError() && server.value() == left.server) {
        for (const uint id : left.ids) sendClose(id);
      }
      recordRead_ = true;
      writeRecord();
    });
  });
}

void NotificationClient::writeRecord() {
  // Writes the bus ID and the server name, then one nonzero id per line. For ids 7 and 12 the file
  // ends "7\n12\n". With no id to keep, the file is removed.
  if (record_.isEmpty() || !recordRead_) return;
  QByteArray text;
  for (const auto& [key, shown] : shown_) {
    if (shown.id != 0) text += QByteArray::number(shown.id) + '\n';
  }
  if (text.isEmpty()) {
    QFile::remove(record_);
    return;
  }
  text.prepend("bus " + busID_.toUtf8() + "\nserver " + server_.toUtf8() + '\n');
  writeStateFile(std::filesystem::path(QFile::encodeName(record_).toStdString()),
                 text.toStdString());
}

void NotificationClient::show(const QString& key, const Notification& notification) {
  // While a Notify for the key awaits its reply, only the latest notification is kept and any
  // pending close is cancelled. It goes out once the reply brings the id to replace.
  Shown& shown = shown_[key];
  if (shown.waiting) {
    // Sent once the server has given the id to replace.
    shown.next = notification;
    shown.closeNext = false;
    return;
  }
  send(key, notification);
}

void NotificationClient::close(const QString& key) {
  // Unknown keys are ignored. A waiting key is marked to close when its id arrives. Otherwise the
  // entry is dropped, and if the server had given an id, the close is sent and the record
  // rewritten.
  const auto found = shown_.find(key);
  if (found == shown_.end()) return;
  if (found->second.waiting) {
    found->second.next.reset();
    found->second.closeNext = true;
    return;
  }
  const uint id = found->second.id;
  shown_.erase(found);
  if (id != 0) {
    sendClose(id);
    writeRecord();
  }
}

void NotificationClient::closeAll() {
  // Sends a close for each notification that has an id, then forgets every key, including keys
  // still waiting.
  bool any = false;
  for (auto& [key, shown] : shown_) {
    if (shown.id != 0) {
      sendClose(shown.id);
      any = true;
    }
  }
  shown_.clear();
  if (!any) return;
  writeRecord();
  // The server takes a connection's calls in order: once it answers this one, it has had the
  // closes. Bounded, since the app is quitting.
  bus_.call(QDBusMessage::createMethodCall(kService, kPath, kInterface,
                                           QStringLiteral("GetCapabilities")),
            QDBus::Block, 1000);
}

void NotificationClient::send(const QString& key, const Notification& notification) {
  // An id of 0 asks the server for a new notification; any other id replaces that one. The timeout
  // of -1 leaves expiry to the server.
  Shown& shown = shown_[key];
  QDBusMessage call =
      QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
  const QVariantMap hints{
      {QStringLiteral("urgency"), QVariant::fromValue(notification.urgency)},
      {QStringLiteral("category"), notification.category},
      {QStringLiteral("desktop-entry"), QStringLiteral("quorvel")},
  };
  // Pool names are the user's text: a server that reads the body as markup gets it escaped.
  const bool markup = capabilities_ && capabilities_->contains(QStringLiteral("body-markup"));
  call << QStringLiteral("Quorvel") << shown.id << QStringLiteral("quorvel") << notification.summary
       << (markup ? notification.body.toHtmlEscaped() : notification.body)
       << (showsActions() ? notification.actions : QStringList()) << hints << qint32(-1);
  // Marks the key as busy, so show and close defer until the reply.
  shown.waiting = true;
  auto* pending = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
  const unsigned serversBefore = serversSeen_;
  connect(pending, &QDBusPendingCallWatcher::finished, this, [=, this] {
    pending->deleteLater();
    const QDBusPendingReply<uint> reply = *pending;
    const auto found = shown_.find(key);
    // The entry may have been cleared by closeAll meanwhile, and then the reply is dropped.
    if (found == shown_.end()) return;
    Shown& answered = found->second;
    answered.waiting = false;
    const bool ok = !reply.isError();
    // Refused while no server ran, but one has come since: it takes the notification now.
    if (!ok && serversSeen_ != serversBefore && !answered.closeNext) {
      send(key, answered.next ? *answered.next : notification);
      answered.next.reset();
      return;
    }
    if (ok) {
      answered.id = reply.value();
      // The reply's sender is the server's unique name, kept for the record.
      server_ = reply.reply().service();
    }
    if (answered.closeNext) {
      // A close asked for while waiting is carried out now, with the new id if one came.
      if (answered.id != 0) sendClose(answered.id);
      shown_.erase(found);
    } else if (answered.next) {
      // A newer notification queued while waiting goes out next and replaces the one just shown.
      const Notification next = std::move(*answered.next);
      answered.next.reset();
      send(key, next);
    }
    writeRecord();
    // A server started on demand answers without having held the name before.
    setAnswering(ok);
    if (ok) {
      emit delivered(key);
    } else {
      emit undelivered(key);
    }
  });
}

void NotificationClient::sendClose(uint id) {
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface,
                                                     QStringLiteral("CloseNotification"));
  call << id;
  bus_.asyncCall(call);
}

std::optional<QString> NotificationClient::keyOf(uint id) const {
  // Id 0 means no notification, so it never matches a key.
  if (id == 0) return std::nullopt;
  for (const auto& [key, shown] : shown_) {
    if (shown.id == id) return key;
  }
  return std::nullopt;
}

void NotificationClient::onActionInvoked(uint id, const QString& action) {
  // Ids this client does not hold, including ones already closed, are ignored.
  if (const auto key = keyOf(id)) emit actionInvoked(*key, action);
}

void NotificationClient::onClosed(uint id, uint) {
  const auto key = keyOf(id);
  if (!key) return;
  // The next notification for the key is a new one.
  shown_[*key].id = 0;
  writeRecord();
}

}  // namespace quorvel
