// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusArgument>
#include <QDBusVariant>
#include <QHash>
#include <QList>
#include <QMenu>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>

namespace quorvel::sni {

// One entry of a menu as com.canonical.dbusmenu carries it: (ia{sv}av), its children being
// entries in variants.
struct MenuLayout {
  int id = 0;
  QVariantMap properties;
  QList<MenuLayout> children;
};

// An entry's properties, for GetGroupProperties: (ia{sv}).
struct MenuItemProperties {
  int id = 0;
  QVariantMap properties;
};
using MenuItemPropertiesList = QList<MenuItemProperties>;

// One event of EventGroup: (isvu).
struct MenuEvent {
  int id = 0;
  QString eventId;
  QDBusVariant data;
  uint timestamp = 0;
};
using MenuEvents = QList<MenuEvent>;

void registerMenuTypes();

QDBusArgument& operator<<(QDBusArgument& argument, const MenuLayout& layout);
const QDBusArgument& operator>>(const QDBusArgument& argument, MenuLayout& layout);
QDBusArgument& operator<<(QDBusArgument& argument, const MenuItemProperties& item);
const QDBusArgument& operator>>(const QDBusArgument& argument, MenuItemProperties& item);
QDBusArgument& operator<<(QDBusArgument& argument, const MenuEvent& event);
const QDBusArgument& operator>>(const QDBusArgument& argument, MenuEvent& event);

// A QMenu with its submenus published as com.canonical.dbusmenu, the menu that
// StatusNotifierItem hosts show on a right click. An entry's id is given when the host first
// sees its action and kept while the action lives; 0 is the menu itself. Checkable actions are
// check marks, or radio items in an exclusive group. A "clicked" event triggers the action
// once the call has been answered. Any change of the menu's actions (added, removed, text or
// check) is announced as one LayoutUpdated, from the event loop.
class DBusMenu : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "com.canonical.dbusmenu")
  Q_PROPERTY(uint Version READ version)
  Q_PROPERTY(QString TextDirection READ textDirection)
  Q_PROPERTY(QString Status READ status)
  Q_PROPERTY(QStringList IconThemePath READ iconThemePath)

 public:
  // `host` is the object the adaptor is exported with.
  explicit DBusMenu(QObject* host);

  void setMenu(QMenu* menu);

  uint version() const { return 3; }
  QString textDirection() const { return QStringLiteral("ltr"); }
  QString status() const { return QStringLiteral("normal"); }
  QStringList iconThemePath() const { return {}; }

 public slots:
  uint GetLayout(int parentId, int recursionDepth, const QStringList& propertyNames,
                 quorvel::sni::MenuLayout& layout);
  QList<quorvel::sni::MenuItemProperties> GetGroupProperties(const QList<int>& ids,
                                                             const QStringList& propertyNames);
  QDBusVariant GetProperty(int id, const QString& name);
  void Event(int id, const QString& eventId, const QDBusVariant& data, uint timestamp);
  QList<int> EventGroup(const QList<quorvel::sni::MenuEvent>& events);
  bool AboutToShow(int id);
  QList<int> AboutToShowGroup(const QList<int>& ids, QList<int>& idErrors);

 signals:
  void LayoutUpdated(uint revision, int parent);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QVariantMap propertiesOf(int id, const QStringList& names);
  MenuLayout layoutOf(int id, int depth, const QStringList& names);
  QMenu* menuOf(int id) const;
  int idOf(QAction* action);
  QAction* actionOf(int id) const;
  void watch(QMenu* menu);
  void changed();
  void announce();
  bool trigger(int id);

  QPointer<QMenu> menu_;
  uint revision_ = 1;
  bool announcing_ = false;  // a LayoutUpdated is on its way
  QHash<QAction*, int> ids_;
  QHash<int, QPointer<QAction>> actions_;
  int nextId_ = 1;
};

}  // namespace quorvel::sni

Q_DECLARE_METATYPE(quorvel::sni::MenuLayout)
Q_DECLARE_METATYPE(quorvel::sni::MenuItemProperties)
Q_DECLARE_METATYPE(quorvel::sni::MenuEvent)
