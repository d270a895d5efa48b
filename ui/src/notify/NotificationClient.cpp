// SPDX-License-Identifier: GPL-3.0-or-later
#include "notify/NotificationClient.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace quorvel {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

}  // namespace

NotificationClient::NotificationClient(QDBusConnection bus, QObject* parent)
    : QObject(parent), bus_(std::move(bus)) {
  // Naming the service makes Qt take these signals only from the name's present owner, so
  // another program on the bus cannot play the server.
  bus_.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
               SLOT(onActionInvoked(uint, QString)));
  bus_.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
               SLOT(onClosed(uint, uint)));

  watcher_.setConnection(bus_);
  watcher_.addWatchedService(kService);
  watcher_.setWatchMode(QDBusServiceWatcher::WatchForRegistration |
                        QDBusServiceWatcher::WatchForUnregistration);
  connect(&watcher_, &QDBusServiceWatcher::serviceRegistered, this, [this] {
    ++serversSeen_;
    setAnswering(true);
    emit serverAppeared();
  });
  // A server that goes away takes its notifications and their ids with it.
  connect(&watcher_, &QDBusServiceWatcher::serviceUnregistered, this, [this] {
    for (auto& [key, shown] : shown_) shown.id = 0;
    setAnswering(false);
  });

  if (!bus_.isConnected()) return;
  QDBusMessage ask = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
      QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
  ask << kService;
  auto* pending = new QDBusPendingCallWatcher(bus_.asyncCall(ask), this);
  const unsigned serversBefore = serversSeen_;
  connect(pending, &QDBusPendingCallWatcher::finished, this, [=, this] {
    pending->deleteLater();
    const QDBusPendingReply<bool> reply = *pending;
    // A server that came meanwhile has already said so.
    if (serversSeen_ == serversBefore && !reply.isError()) setAnswering(reply.value());
  });
}

void NotificationClient::setAnswering(bool answering) {
  if (answering == answering_) return;
  answering_ = answering;
  emit answeringChanged(answering_);
}

void NotificationClient::show(const QString& key, const Notification& notification) {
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
  const auto found = shown_.find(key);
  if (found == shown_.end()) return;
  if (found->second.waiting) {
    found->second.next.reset();
    found->second.closeNext = true;
    return;
  }
  if (found->second.id != 0) sendClose(found->second.id);
  shown_.erase(found);
}

void NotificationClient::send(const QString& key, const Notification& notification) {
  Shown& shown = shown_[key];
  QDBusMessage call =
      QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
  const QVariantMap hints{
      {QStringLiteral("urgency"), QVariant::fromValue(notification.urgency)},
      {QStringLiteral("category"), notification.category},
      {QStringLiteral("desktop-entry"), QStringLiteral("quorvel")},
  };
  call << QStringLiteral("Quorvel") << shown.id << QStringLiteral("quorvel") << notification.summary
       << notification.body << notification.actions << hints << qint32(-1);
  shown.waiting = true;
  auto* pending = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
  const unsigned serversBefore = serversSeen_;
  connect(pending, &QDBusPendingCallWatcher::finished, this, [=, this] {
    pending->deleteLater();
    const QDBusPendingReply<uint> reply = *pending;
    const auto found = shown_.find(key);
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
    if (ok) answered.id = reply.value();
    if (answered.closeNext) {
      if (answered.id != 0) sendClose(answered.id);
      shown_.erase(found);
    } else if (answered.next) {
      const Notification next = std::move(*answered.next);
      answered.next.reset();
      send(key, next);
    }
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
  if (id == 0) return std::nullopt;
  for (const auto& [key, shown] : shown_) {
    if (shown.id == id) return key;
  }
  return std::nullopt;
}

void NotificationClient::onActionInvoked(uint id, const QString& action) {
  if (const auto key = keyOf(id)) emit actionInvoked(*key, action);
}

void NotificationClient::onClosed(uint id, uint) {
  const auto key = keyOf(id);
  if (!key) return;
  // The next notification for the key is a new one.
  shown_[*key].id = 0;
}

}  // namespace quorvel
