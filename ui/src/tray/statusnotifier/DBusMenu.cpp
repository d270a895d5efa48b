// SPDX-License-Identifier: GPL-3.0-or-later
#include "DBusMenu.h"

#include <QAction>
#include <QDBusMetaType>
#include <QMenu>

namespace quorvel::sni {

void registerMenuTypes() {
  qDBusRegisterMetaType<MenuLayout>();
  qDBusRegisterMetaType<MenuItemProperties>();
  qDBusRegisterMetaType<MenuItemPropertiesList>();
  qDBusRegisterMetaType<MenuEvent>();
  qDBusRegisterMetaType<MenuEvents>();
}

QDBusArgument& operator<<(QDBusArgument& argument, const MenuLayout& layout) {
  argument.beginStructure();
  argument << layout.id << layout.properties;
  argument.beginArray(QMetaType::fromType<QDBusVariant>());
  for (const MenuLayout& child : layout.children)
    argument << QDBusVariant(QVariant::fromValue(child));
  argument.endArray();
  argument.endStructure();
  return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, MenuLayout& layout) {
  argument.beginStructure();
  argument >> layout.id >> layout.properties;
  layout.children.clear();
  argument.beginArray();
  while (!argument.atEnd()) {
    QDBusVariant child;
    argument >> child;
    layout.children.append(qdbus_cast<MenuLayout>(child.variant()));
  }
  argument.endArray();
  argument.endStructure();
  return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const MenuItemProperties& item) {
  argument.beginStructure();
  argument << item.id << item.properties;
  argument.endStructure();
  return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, MenuItemProperties& item) {
  argument.beginStructure();
  argument >> item.id >> item.properties;
  argument.endStructure();
  return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const MenuEvent& event) {
  argument.beginStructure();
  argument << event.id << event.eventId << event.data << event.timestamp;
  argument.endStructure();
  return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, MenuEvent& event) {
  argument.beginStructure();
  argument >> event.id >> event.eventId >> event.data >> event.timestamp;
  argument.endStructure();
  return argument;
}

DBusMenu::DBusMenu(QObject* host) : QDBusAbstractAdaptor(host) {
  registerMenuTypes();
  setAutoRelaySignals(false);
}

void DBusMenu::setMenu(QMenu* menu) {
  menu_ = menu;
  emit LayoutUpdated(++revision_, 0);
}

QVariantMap DBusMenu::propertiesOf(int id, const QStringList& names) const {
  QVariantMap properties;
  if (id == 0) {
    properties.insert(QStringLiteral("children-display"), QStringLiteral("submenu"));
  } else if (menu_ && id <= menu_->actions().size()) {
    const QAction* action = menu_->actions().at(id - 1);
    if (action->isSeparator()) {
      properties.insert(QStringLiteral("type"), QStringLiteral("separator"));
    } else {
      // The protocol marks a mnemonic with "_": a label's own underscores are doubled, and
      // Qt's "&" mnemonics become "_".
      QString label = action->text();
      label.replace(QLatin1Char('_'), QStringLiteral("__"));
      label.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
      label.replace(QLatin1Char('&'), QLatin1Char('_'));
      label.replace(QLatin1Char('\x01'), QLatin1Char('&'));
      properties.insert(QStringLiteral("label"), label);
    }
    properties.insert(QStringLiteral("enabled"), action->isEnabled());
    properties.insert(QStringLiteral("visible"), action->isVisible());
  }
  if (names.isEmpty()) return properties;
  QVariantMap asked;
  for (const QString& name : names) {
    if (properties.contains(name)) asked.insert(name, properties.value(name));
  }
  return asked;
}

uint DBusMenu::GetLayout(int parentId, int recursionDepth, const QStringList& propertyNames,
                         MenuLayout& layout) {
  layout = {.id = parentId, .properties = propertiesOf(parentId, propertyNames), .children = {}};
  if (parentId == 0 && recursionDepth != 0 && menu_) {
    for (int id = 1; id <= menu_->actions().size(); ++id)
      layout.children.append(
          {.id = id, .properties = propertiesOf(id, propertyNames), .children = {}});
  }
  return revision_;
}

MenuItemPropertiesList DBusMenu::GetGroupProperties(const QList<int>& ids,
                                                    const QStringList& propertyNames) {
  MenuItemPropertiesList items;
  for (const int id : ids) items.append({.id = id, .properties = propertiesOf(id, propertyNames)});
  return items;
}

QDBusVariant DBusMenu::GetProperty(int id, const QString& name) {
  return QDBusVariant(propertiesOf(id, {}).value(name));
}

void DBusMenu::Event(int id, const QString& eventId, const QDBusVariant&, uint) {
  if (eventId == QLatin1String("clicked")) trigger(id);
}

QList<int> DBusMenu::EventGroup(const MenuEvents& events) {
  QList<int> unknown;
  for (const MenuEvent& event : events) {
    if (event.eventId != QLatin1String("clicked")) continue;
    if (!trigger(event.id)) unknown.append(event.id);
  }
  return unknown;
}

bool DBusMenu::AboutToShow(int) {
  return false;
}

QList<int> DBusMenu::AboutToShowGroup(const QList<int>&, QList<int>& idErrors) {
  idErrors.clear();
  return {};
}

bool DBusMenu::trigger(int id) {
  if (!menu_ || id < 1 || id > menu_->actions().size()) return false;
  QAction* action = menu_->actions().at(id - 1);
  if (action->isSeparator() || !action->isEnabled()) return true;
  // After the answer has gone: an action may end the process.
  QMetaObject::invokeMethod(action, &QAction::trigger, Qt::QueuedConnection);
  return true;
}

}  // namespace quorvel::sni
