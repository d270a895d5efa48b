// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QObject>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>

namespace quorvel {

// What one notification says and offers.
struct Notification {
  QString summary;
  QString body;
  QStringList actions;        // key, label, key, label, …
  unsigned char urgency = 1;  // 0 low, 1 normal, 2 critical
  QString category;
};

// The desktop's notification server, spoken to over D-Bus without ever waiting on it. Each
// notification is shown under a key of the caller's and replaces the one shown under that key
// before; the server's answers are reported by key.
class NotificationClient : public QObject {
  Q_OBJECT

 public:
  explicit NotificationClient(QDBusConnection bus, QObject* parent = nullptr);

  void show(const QString& key, const Notification& notification);
  void close(const QString& key);

  // A server holds the name and, as far as is known, takes notifications. Asked of the bus at
  // creation without waiting: false until the answer comes.
  bool answering() const { return answering_; }

 signals:
  void delivered(const QString& key);
  // No server took it: none runs and none could be started.
  void undelivered(const QString& key);
  void actionInvoked(const QString& key, const QString& action);
  // A server took the name, at start or after another went away.
  void serverAppeared();
  void answeringChanged(bool answering);

 private slots:
  // Qt D-Bus delivers bus signals only to slots named by text.
  void onActionInvoked(uint id, const QString& action);
  void onClosed(uint id, uint reason);

 private:
  struct Shown {
    uint id = 0;                       // the server's, once it answered
    bool waiting = false;              // a Notify call has no answer yet
    std::optional<Notification> next;  // to send when it has
    bool closeNext = false;
  };

  void send(const QString& key, const Notification& notification);
  void sendClose(uint id);
  std::optional<QString> keyOf(uint id) const;
  void setAnswering(bool answering);

  QDBusConnection bus_;
  QDBusServiceWatcher watcher_;
  // Counts the servers that took the name, so that a call refused by none can be told from
  // one refused just before a server came.
  unsigned serversSeen_ = 0;
  bool answering_ = false;
  std::map<QString, Shown> shown_;
};

}  // namespace quorvel
