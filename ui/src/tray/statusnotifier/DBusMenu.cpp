// SPDX-License-Identifier: GPL-3.0-or-later
#include "DBusMenu.h"

#include <QAction>
#include <QActionEvent>
#include <QActionGroup>
#include <QDBusMetaType>
#include <QMenu>

namespace quorvel::sni {

// Called by every DBusMenu constructor, so the types are known before any marshalling.
void registerMenuTypes() {
  qDBusRegisterMetaType<MenuLayout>();
  qDBusRegisterMetaType<MenuItemProperties>();
  qDBusRegisterMetaType<MenuItemPropertiesList>();
  qDBusRegisterMetaType<MenuEvent>();
  qDBusRegisterMetaType<MenuEvents>();
}

// Children go as an array of variants, each holding a MenuLayout that is marshalled through this
// same operator, recursively.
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
  // Cleared so that reading into a reused layout keeps no old children.
  layout.children.clear();
  argument.beginArray();
  while (!argument.atEnd()) {
    QDBusVariant child;
    argument >> child;
    // The variant holds an unparsed QDBusArgument, which qdbus_cast reads back through this
    // operator.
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
  // LayoutUpdated is emitted by hand, only through setMenu and announce.
  setAutoRelaySignals(false);
}

// Ids are forgotten but nextId_ is not reset, so a new menu never reuses an old id. A null menu
// publishes an empty root.
void DBusMenu::setMenu(QMenu* menu) {
  menu_ = menu;
  ids_.clear();
  actions_.clear();
  if (menu_) watch(menu_);
  emit LayoutUpdated(++revision_, 0);
}

// Recursive: every submenu gets the filter too, so changes at any depth are announced.
void DBusMenu::watch(QMenu* menu) {
  menu->installEventFilter(this);
  for (QAction* action : menu->actions()) {
    if (action->menu()) watch(action->menu());
  }
}

bool DBusMenu::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::ActionAdded:
      // A submenu added later is watched from then on.
      if (QAction* added = static_cast<QActionEvent*>(event)->action(); added->menu())
        watch(added->menu());
      changed();
      break;
    case QEvent::ActionRemoved:
    case QEvent::ActionChanged:
      changed();
      break;
    default:
      break;
  }
  // The event is never consumed: the menu handles it as usual.
  return QDBusAbstractAdaptor::eventFilter(watched, event);
}

void DBusMenu::changed() {
  // A menu filled entry by entry is announced once.
  if (announcing_) return;
  announcing_ = true;
  // Queued, so a burst of changes in one pass of the event loop yields a single announce.
  QMetaObject::invokeMethod(this, &DBusMenu::announce, Qt::QueuedConnection);
}

void DBusMenu::announce() {
  // AboutToShow may already have announced directly and cleared the flag. The queued call then
  // does nothing.
  if (!announcing_) return;
  announcing_ = false;
  // The ids of actions deleted since go with them.
  for (auto it = actions_.begin(); it != actions_.end();) {
    if (it.value().isNull()) {
      ids_.remove(ids_.key(it.key()));
      it = actions_.erase(it);
    } else {
      ++it;
    }
  }
  // Parent 0: the host rereads the whole menu.
  emit LayoutUpdated(++revision_, 0);
}

int DBusMenu::idOf(QAction* action) {
  // An id is reused only if its QPointer still points at this action. If action p had id 5 and was
  // deleted, a new action at the same address finds a null pointer under 5 and gets 6.
  if (const auto found = ids_.constFind(action); found != ids_.cend()) {
    if (actions_.value(*found) == action) return *found;
  }
  const int id = nextId_++;
  ids_.insert(action, id);
  actions_.insert(id, action);
  return id;
}

QAction* DBusMenu::actionOf(int id) const {
  return actions_.value(id).data();
}

QMenu* DBusMenu::menuOf(int id) const {
  // Id 0 is always the root menu.
  if (id == 0) return menu_.data();
  const QAction* action = actionOf(id);
  return action ? action->menu() : nullptr;
}

QVariantMap DBusMenu::propertiesOf(int id, const QStringList& names) {
  QVariantMap properties;
  if (id == 0) {
    properties.insert(QStringLiteral("children-display"), QStringLiteral("submenu"));
  } else if (const QAction* action = actionOf(id)) {
    if (action->isSeparator()) {
      properties.insert(QStringLiteral("type"), QStringLiteral("separator"));
    } else {
      // The protocol marks a mnemonic with "_": a label's own underscores are doubled, and
      // Qt's "&" mnemonics become "_".
      QString label = action->text();
      // For example, "A_B" becomes "A__B", "&Open" becomes "_Open", and "R&&D" becomes "R&D" by
      // way of the placeholder.
      label.replace(QLatin1Char('_'), QStringLiteral("__"));
      label.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
      label.replace(QLatin1Char('&'), QLatin1Char('_'));
      label.replace(QLatin1Char('\x01'), QLatin1Char('&'));
      properties.insert(QStringLiteral("label"), label);
    }
    if (action->menu()) {
      properties.insert(QStringLiteral("children-display"), QStringLiteral("submenu"));
    } else if (action->isCheckable()) {
      // A checkable action in an exclusive group is a radio item; otherwise it is a check mark.
      const bool radio = action->actionGroup() && action->actionGroup()->isExclusive();
      properties.insert(QStringLiteral("toggle-type"),
                        radio ? QStringLiteral("radio") : QStringLiteral("checkmark"));
      properties.insert(QStringLiteral("toggle-state"), action->isChecked() ? 1 : 0);
    }
    properties.insert(QStringLiteral("enabled"), action->isEnabled());
    properties.insert(QStringLiteral("visible"), action->isVisible());
  }
  // An empty list asks for every property.
  if (names.isEmpty()) return properties;
  QVariantMap asked;
  for (const QString& name : names) {
    if (properties.contains(name)) asked.insert(name, properties.value(name));
  }
  return asked;
}

MenuLayout DBusMenu::layoutOf(int id, int depth, const QStringList& names) {
  MenuLayout layout{.id = id, .properties = propertiesOf(id, names), .children = {}};
  // A depth of -1 asks for everything below, 0 for the entry alone.
  if (depth == 0) return layout;
  if (QMenu* menu = menuOf(id)) {
    for (QAction* action : menu->actions())
      layout.children.append(layoutOf(idOf(action), depth < 0 ? depth : depth - 1, names));
  }
  return layout;
}

uint DBusMenu::GetLayout(int parentId, int recursionDepth, const QStringList& propertyNames,
                         MenuLayout& layout) {
  layout = layoutOf(parentId, recursionDepth, propertyNames);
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
  // Any event other than "clicked" is ignored.
  if (eventId == QLatin1String("clicked")) trigger(id);
}

QList<int> DBusMenu::EventGroup(const MenuEvents& events) {
  QList<int> unknown;
  for (const MenuEvent& event : events) {
    if (event.eventId != QLatin1String("clicked")) continue;
    // Ids with no live action are returned to the caller.
    if (!trigger(event.id)) unknown.append(event.id);
  }
  return unknown;
}

bool DBusMenu::AboutToShow(int id) {
  QMenu* menu = menuOf(id);
  if (!menu) return false;
  // What the menu shows may be brought up to date now (a check read afresh); the host then
  // reads the layout again.
  emit menu->aboutToShow();
  // Returns true only when a change was pending. It is announced at once so the host reads the new
  // layout.
  if (!announcing_) return false;
  announce();
  return true;
}

QList<int> DBusMenu::AboutToShowGroup(const QList<int>& ids, QList<int>& idErrors) {
  idErrors.clear();
  QList<int> updated;
  for (const int id : ids) {
    // Ids with no menu go to idErrors, not to updated.
    if (!menuOf(id)) {
      idErrors.append(id);
    } else if (AboutToShow(id)) {
      updated.append(id);
    }
  }
  return updated;
}

bool DBusMenu::trigger(int id) {
  QAction* action = actionOf(id);
  if (!action) return false;
  // Separators, submenus and disabled actions are accepted but trigger nothing.
  if (action->isSeparator() || action->menu() || !action->isEnabled()) return true;
  // After the answer has gone: an action may end the process.
  QMetaObject::invokeMethod(action, &QAction::trigger, Qt::QueuedConnection);
  return true;
}

}  // namespace quorvel::sni
