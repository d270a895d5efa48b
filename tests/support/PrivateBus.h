// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "support/EventLoop.h"

namespace quorvel::testing {

// A session bus of the test's own, in a dbus-daemon it starts and ends. Each connection made
// through it is a separate peer on the bus, as another process would be. The bus knows no
// services to start on demand but those the test names: a notification server installed on
// the machine must not answer in place of the one the test plays.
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

  // False when dbus-daemon is missing or does not come up: the caller skips. The bus lists
  // `activatable` as names it can start on demand (a start that then fails).
  bool start(const QStringList& activatable = {}) {
    const QString program = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (program.isEmpty()) return false;
    if (!folder_.isValid()) return false;
    const QString config = folder_.filePath(QStringLiteral("bus.conf"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly)) return false;
    QString services;
    if (!activatable.isEmpty()) {
      const QString folder = folder_.filePath(QStringLiteral("services"));
      QDir().mkpath(folder);
      for (const QString& name : activatable) {
        QFile service(folder + QLatin1Char('/') + name + QStringLiteral(".service"));
        if (!service.open(QIODevice::WriteOnly)) return false;
        service.write(
            QStringLiteral("[D-BUS Service]\nName=%1\nExec=/bin/false\n").arg(name).toUtf8());
      }
      services = QStringLiteral("  <servicedir>%1</servicedir>\n").arg(folder);
    }
    file.write(
        "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
        " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
        "<busconfig>\n"
        "  <type>session</type>\n"
        "  <listen>unix:tmpdir=/tmp</listen>\n"
        "  <auth>EXTERNAL</auth>\n"
        "  <policy context=\"default\">\n"
        "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
        "    <allow eavesdrop=\"true\"/>\n"
        "    <allow own=\"*\"/>\n"
        "  </policy>\n" +
        services.toUtf8() + "</busconfig>\n");
    file.close();
    daemon_.start(program, {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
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
  QTemporaryDir folder_;
  QProcess daemon_;
  QString address_;
  QStringList names_;
};

}  // namespace quorvel::testing
