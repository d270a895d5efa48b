// SPDX-License-Identifier: GPL-3.0-or-later
#include "look/Accessibility.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessibleObject>
#include <QAccessibleWidget>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QWidget>
#include <QWindow>

namespace quorvel::look {

namespace {

const char* const kHidden = "quorvelAccessibleHidden";
const char* const kAlert = "quorvelAccessibleAlert";
// Read by `PageTabAccessible` to report the current tab; this file never sets it.
const char* const kSelected = "selected";

// A QPointer turns null when its popup is destroyed, so the list never points at a deleted widget.
QList<QPointer<QWidget>>& listedPopups() {
  static QList<QPointer<QWidget>> popups;
  return popups;
}

// The application, with the shown popups that asked to be listed after its windows.
class ApplicationAccessible : public QAccessibleApplication {
 public:
  // The toolkit's own children come first, then each listed popup that is visible, so the count
  // follows whether a popup is shown.
  int childCount() const override {
    return QAccessibleApplication::childCount() + static_cast<int>(extra().size());
  }
  QAccessibleInterface* child(int index) const override {
    const int base = QAccessibleApplication::childCount();
    if (index < base) return QAccessibleApplication::child(index);
    // Rebuilt on every call, so an index refers to the popups visible at that moment.
    const QWidgetList popups = extra();
    return index - base < popups.size()
               ? QAccessible::queryAccessibleInterface(popups[index - base])
               : nullptr;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    if (const int index = QAccessibleApplication::indexOfChild(child); index >= 0) return index;
    // A child that is not one of the toolkit's is searched for among the visible popups and placed
    // after the toolkit's children.
    const auto popup = child ? extra().indexOf(qobject_cast<QWidget*>(child->object())) : -1;
    return popup < 0 ? -1 : QAccessibleApplication::childCount() + static_cast<int>(popup);
  }

 private:
  static QWidgetList extra() {
    QWidgetList shown;
    for (const auto& popup : listedPopups()) {
      // Popups that are hidden or destroyed are skipped.
      if (popup && popup->isVisible()) shown.append(popup);
    }
    return shown;
  }
};

// A container whose children marked hidden are left out.
class ContainerAccessible : public QAccessibleWidget {
 public:
  explicit ContainerAccessible(QWidget* widget)
      : QAccessibleWidget(widget, QAccessible::Grouping) {}
  // Children are filtered afresh on each call, so a widget marked hidden drops out at once;
  // top-level windows among the children are left out too.
  int childCount() const override { return static_cast<int>(children().size()); }
  QAccessibleInterface* child(int index) const override {
    const QWidgetList list = children();
    return index >= 0 && index < list.size() ? QAccessible::queryAccessibleInterface(list[index])
                                             : nullptr;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    return child ? static_cast<int>(children().indexOf(qobject_cast<QWidget*>(child->object())))
                 : -1;
  }

 private:
  QWidgetList children() const {
    QWidgetList list;
    for (QObject* object : widget()->children()) {
      auto* each = qobject_cast<QWidget*>(object);
      if (each && !each->isWindow() && !each->property(kHidden).toBool()) list.append(each);
    }
    return list;
  }
};

// A tab of a tab bar: a page tab, selected while it is the current one, whose action selects
// it (never a check box that toggles).
class PageTabAccessible : public QAccessibleWidget {
 public:
  explicit PageTabAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::PageTab) {}
  // Tabs are buttons that Qt would report as checkable; the checked state is cleared so the tab
  // reads as a selectable page tab, selected when its "selected" property is true.
  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    state.selectable = true;
    state.selected = widget()->property(kSelected).toBool();
    state.checkable = false;
    state.checked = false;
    return state;
  }
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name) {
      const QString name = widget()->accessibleName();
      if (!name.isEmpty()) return name;
      // Without an accessible name the button's caption names the tab.
      if (auto* button = qobject_cast<QAbstractButton*>(widget())) return button->text();
    }
    return QAccessibleWidget::text(t);
  }
  QStringList actionNames() const override { return {pressAction(), setFocusAction()}; }
  void doAction(const QString& action) override {
    if (action == pressAction()) {
      // Press clicks the button, which selects the tab rather than toggling it.
      if (auto* button = qobject_cast<QAbstractButton*>(widget())) button->click();
      return;
    }
    QAccessibleWidget::doAction(action);
  }
  QString localizedActionDescription(const QString& action) const override {
    return action == pressAction() ? QStringLiteral("Selects the tab")
                                   : QAccessibleWidget::localizedActionDescription(action);
  }
};

// A pop-up choice named by its label; its value is the chosen item.
class ChoiceAccessible : public QAccessibleWidget {
 public:
  explicit ChoiceAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::ComboBox) {}
  // Child 0 is the popup list; the line edit is child 1, present only when the box is editable.
  int childCount() const override { return combo()->isEditable() ? 2 : 1; }
  QAccessibleInterface* child(int index) const override {
    if (index == 0) return QAccessible::queryAccessibleInterface(combo()->view());
    if (index == 1 && combo()->isEditable()) {
      return QAccessible::queryAccessibleInterface(combo()->lineEdit());
    }
    return nullptr;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    if (!child) return -1;
    if (child->object() == combo()->view()) return 0;
    if (combo()->isEditable() && child->object() == combo()->lineEdit()) return 1;
    return -1;
  }
  // `x` and `y` are screen coordinates; only the line edit is hit-tested, so any other point
  // yields no child.
  QAccessibleInterface* childAt(int x, int y) const override {
    if (combo()->isEditable()) {
      QLineEdit* edit = combo()->lineEdit();
      if (QRect(edit->mapToGlobal(QPoint()), edit->size()).contains(x, y)) return child(1);
    }
    return nullptr;
  }
  QString text(QAccessible::Text t) const override {
    switch (t) {
      case QAccessible::Name:
        return widget()->accessibleName();
      case QAccessible::Value:
        // An editable box reports the typed text, otherwise the chosen item.
        return combo()->isEditable() ? combo()->lineEdit()->text() : combo()->currentText();
      default:
        return QAccessibleWidget::text(t);
    }
  }
  QStringList actionNames() const override { return {showMenuAction(), pressAction()}; }
  // Both actions toggle the popup: they open it when closed and close it when open.
  void doAction(const QString& action) override {
    if (action != showMenuAction() && action != pressAction()) {
      QAccessibleWidget::doAction(action);
      return;
    }
    if (combo()->view()->isVisible()) {
      combo()->hidePopup();
    } else {
      combo()->showPopup();
    }
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }

 private:
  // The factory creates this interface only for a widget whose class name is QComboBox.
  QComboBox* combo() const { return static_cast<QComboBox*>(widget()); }
};

// An editor's message: an alert, named by what it says.
class AlertAccessible : public QAccessibleWidget {
 public:
  explicit AlertAccessible(QWidget* widget)
      : QAccessibleWidget(widget, QAccessible::AlertMessage) {}
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name) {
      if (auto* label = qobject_cast<QLabel*>(widget())) return label->text();
    }
    return QAccessibleWidget::text(t);
  }
};

// Qt asks the factory once for each class name up the object's inheritance chain, most derived
// first; returning nullptr lets it go on to its own interfaces.
QAccessibleInterface* factory(const QString& className, QObject* object) {
  if (!object) return nullptr;
  if (object == qApp) {
    // Matching qApp's most derived class name means the application interface is made on the
    // first, most derived query only.
    return className == QLatin1String(qApp->metaObject()->className()) ? new ApplicationAccessible
                                                                       : nullptr;
  }
  if (!object->isWidgetType()) return nullptr;
  auto* widget = static_cast<QWidget*>(object);
  if (className == QLatin1String("quorvel::ManagerWindow") ||
      className == QLatin1String("quorvel::MenuPanel")) {
    return new QAccessibleWidget(widget, QAccessible::Window);
  }
  if (className == QLatin1String("quorvel::board::Overview")) {
    return new ContainerAccessible(widget);
  }
  if (className == QLatin1String("quorvel::board::TabButton")) {
    return new PageTabAccessible(widget);
  }
  if (className == QLatin1String("quorvel::board::TabBar")) {
    return new QAccessibleWidget(widget, QAccessible::PageTabList);
  }
  // A combo box without an accessible name keeps Qt's default interface.
  if (className == QLatin1String("QComboBox") && !widget->accessibleName().isEmpty()) {
    return new ChoiceAccessible(widget);
  }
  // Qt caches an object's interface, so the alert mark has effect only if set before the label's
  // interface is first requested.
  if (className == QLatin1String("QLabel") && widget->property(kAlert).toBool()) {
    return new AlertAccessible(widget);
  }
  return nullptr;
}

}  // namespace

void installAccessibility() {
  // The function-local static runs the lambda once, even when several threads call this.
  static const bool installed = [] {
    QAccessible::installFactory(factory);
    // An application interface made before this one was installed is replaced.
    if (qApp) {
      QAccessibleInterface* application = QAccessible::queryAccessibleInterface(qApp);
      // Deleting the cached interface makes the next query go through the factory and yield an
      // ApplicationAccessible.
      if (application && !dynamic_cast<ApplicationAccessible*>(application)) {
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(application));
      }
    }
    return true;
  }();
  (void)installed;
}

void listInAccessibleTree(QWidget* popup) {
  // The popups are reported only through ApplicationAccessible, which needs the factory in place.
  installAccessibility();
  // Entries of destroyed popups are pruned; a popup listed twice is added only once.
  listedPopups().removeAll(nullptr);
  if (!listedPopups().contains(popup)) listedPopups().append(popup);
}

void hideFromAccessibility(QWidget* widget) {
  // Only ContainerAccessible reads this mark, so it has effect under the overview alone.
  widget->setProperty(kHidden, true);
}

void announceAsAlert(QWidget* label) {
  installAccessibility();
  // Set after the factory is installed, so that the label's first query can produce an
  // AlertAccessible.
  label->setProperty(kAlert, true);
}

}  // namespace quorvel::look
