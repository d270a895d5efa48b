// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Header only, so that a benchmark's probe can use it without the tests' libraries; a target
// that includes it lists it among its sources for moc.

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include "support/EventLoop.h"

namespace quorvel::testing {

inline const QString kTrayWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
inline const QString kTrayItemInterface = QStringLiteral("org.kde.StatusNotifierItem");
inline const QString kTrayItemPath = QStringLiteral("/StatusNotifierItem");

// The panel's side of the tray protocol, played by a test: remembers who registered.
class FakeTrayWatcher : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
  Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
  Q_PROPERTY(int ProtocolVersion READ protocolVersion)

 public:
  bool hostRegistered() const { return true; }
  int protocolVersion() const { return 0; }

  // The services (or object paths) of the items, in the order they registered.
  QStringList items;

  // Takes the watcher's name and object on `bus`, as a panel does when it starts.
  bool serve(QDBusConnection& bus) {
    return bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), this,
                              QDBusConnection::ExportAllContents) &&
           bus.registerService(kTrayWatcherService);
  }

  // Gives them up, as a panel that quits does.
  void withdraw(QDBusConnection& bus) {
    bus.unregisterService(kTrayWatcherService);
    bus.unregisterObject(QStringLiteral("/StatusNotifierWatcher"));
  }

 public slots:
  void RegisterStatusNotifierItem(const QString& service) { items.append(service); }
  void RegisterStatusNotifierHost(const QString&) {}
};

// The answer to `message`; the answering side may run on this thread, so the call waits in
// the event loop rather than blocking it. Invalid when no answer came within 5 s.
inline QDBusMessage callAndWait(QDBusConnection& bus, const QDBusMessage& message) {
  QDBusPendingCall pending = bus.asyncCall(message);
  waitFor([&] { return pending.isFinished(); });
  return pending.reply();
}

// The property `name` of the tray item at `service`; invalid when it cannot be read.
inline QVariant trayItemProperty(QDBusConnection& bus, const QString& service,
                                 const QString& name) {
  QDBusMessage get = QDBusMessage::createMethodCall(
      service, kTrayItemPath, QStringLiteral("org.freedesktop.DBus.Properties"),
      QStringLiteral("Get"));
  get << kTrayItemInterface << name;
  const QDBusMessage reply = callAndWait(bus, get);
  if (reply.type() != QDBusMessage::ReplyMessage) return {};
  return reply.arguments().value(0).value<QDBusVariant>().variant();
}

// One entry of a tray menu's layout with its children, read as a panel reads it, without the
// app's own types: (ia{sv}av).
struct TrayMenuEntry {
  int id = -1;
  QVariantMap properties;
  QList<TrayMenuEntry> children;

  // The id of the entry labelled `label`, this one or one below it; -1 when there is none.
  int find(const QString& label) const {
    if (properties.value(QStringLiteral("label")).toString() == label) return id;
    for (const TrayMenuEntry& child : children) {
      if (const int found = child.find(label); found != -1) return found;
    }
    return -1;
  }
};

inline TrayMenuEntry readTrayMenuEntry(const QDBusArgument& argument) {
  TrayMenuEntry entry;
  argument.beginStructure();
  argument >> entry.id >> entry.properties;
  argument.beginArray();
  while (!argument.atEnd()) {
    QDBusVariant child;
    argument >> child;
    entry.children.append(readTrayMenuEntry(child.variant().value<QDBusArgument>()));
  }
  argument.endArray();
  argument.endStructure();
  return entry;
}

}  // namespace quorvel::testing
