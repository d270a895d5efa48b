#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include "support/EventLoop.h"

namespace quorvel::testing {

// A session bus of the test's own, in a dbus-daemon it starts and ends. Each connection made
// through it is a separate peer on the bus, as another process would be.
class PrivateBus {
 public:
  PrivateBus() = default;
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;
  ~PrivateBus() {
    disconnectAll();
    if (daemon_.state() != QProcess::NotRunning) {
      daemon_.terminate();
      daemon_.waitForFinished(5000);
    }
  }

  // False when dbus-daemon is missing or does not come up: the caller skips.
  bool start() {
    const QString program = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (program.isEmpty()) return false;
    daemon_.start(program, {QStringLiteral("--session"), QStringLiteral("--nofork"),
                            QStringLiteral("--print-address=1")});
    if (!daemon_.waitForStarted(5000)) return false;
    if (!waitFor([&] { return daemon_.canReadLine(); })) return false;
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    return !address_.isEmpty();
  }

  const QString& address() const { return address_; }

  // A new peer on the bus; `role` only names it.
  QDBusConnection connect(const QString& role) {
    names_.append(role + QString::number(names_.size() + 1));
    return QDBusConnection::connectToBus(address_, names_.back());
  }

  // Closing a connection releases the names it held, as a process that ends does.
  void disconnect(const QDBusConnection& connection) {
    const QString name = connection.name();
    names_.removeAll(name);
    QDBusConnection::disconnectFromBus(name);
  }

  void disconnectAll() {
    for (const QString& name : std::as_const(names_)) QDBusConnection::disconnectFromBus(name);
    names_.clear();
  }

 private:
  QProcess daemon_;
  QString address_;
  QStringList names_;
};

}  // namespace quorvel::testing
