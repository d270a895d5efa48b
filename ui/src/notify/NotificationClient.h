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

// The desktop's notification server, spoken to over D-Bus without waiting on it (but at
// `closeAll`). Each notification is shown under a key of the caller's and replaces the one
// shown under that key before; the server's answers are reported by key.
//
// With a `record` file, the ids of the notifications shown are kept there, with the bus and
// the server that gave them, so that the next run can close what this one left: it does so
// at creation when the same server still runs on the same bus (ids mean nothing to another).
class NotificationClient : public QObject {
  Q_OBJECT

 public:
  explicit NotificationClient(QDBusConnection bus, QString record = {}, QObject* parent = nullptr);

  // Actions are left out where the server shows none.
  void show(const QString& key, const Notification& notification);
  void close(const QString& key);
  // Closes every notification shown and waits a moment for the server to take that in: the
  // app is about to end.
  void closeAll();

  // A server holds the name, or the bus starts one on demand, and as far as is known it takes
  // notifications. Asked of the bus at creation without waiting: false until the answer
  // comes.
  bool answering() const { return answering_; }
  // The server shows actions; true until it has said.
  bool showsActions() const;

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
  void askCapabilities();
  // Closes what the record says the last run left, if its server is still the one running.
  void closeLeftovers();
  void writeRecord();

  QDBusConnection bus_;
  QString record_;
  bool recordRead_ = false;  // the last run's record is dealt with: it may be replaced
  QString busID_;
  QString server_;  // the unique name of the server that gave the ids
  std::optional<QStringList> capabilities_;
  QDBusServiceWatcher watcher_;
  // Counts the servers that took the name, so that a call refused by none can be told from
  // one refused just before a server came.
  unsigned serversSeen_ = 0;
  bool answering_ = false;
  std::map<QString, Shown> shown_;
};

}  // namespace quorvel
