// SPDX-License-Identifier: GPL-3.0-or-later
// What a screen reader is told: the names, roles, states and actions of the panel, the
// window, the tabs, the editors and the alerts; and the keyboard paths around them.

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>

#include "BoardFixture.h"
#include "UiTest.h"
#include "quorvel/ui/ManagerWindow.h"
#include "quorvel/ui/MenuPanel.h"
#include "quorvel/ui/PoolEditor.h"
#include "quorvel/ui/UsageEditor.h"

using namespace quorvel;
using namespace quorvel::test;

namespace {

QAccessibleInterface* accessible(QObject* object) {
  return QAccessible::queryAccessibleInterface(object);
}

// Every descendant of `root` in the accessible tree, depth first.
QList<QAccessibleInterface*> tree(QAccessibleInterface* root) {
  // A null root, or one without children, gives an empty list.
  QList<QAccessibleInterface*> all;
  for (int i = 0; root && i < root->childCount(); ++i) {
    QAccessibleInterface* child = root->child(i);
    // Null children are skipped rather than stopping the walk.
    if (!child) continue;
    all << child << tree(child);
  }
  return all;
}

using Manager = ManagerScene;

// The tests below expect "43 of 60 left" for this pool, which is 60 less the 12 and 5 of its two
// entries; the "&" in the name checks that it is read literally.
PoolBook oneEntry() {
  return PoolBook{
      {makePool("R&D credits", ResetRule::rolling, "UTC", 60, {{600.0, 12}, {60.0, 5}})}};
}

}  // namespace

class AccessibilityTest : public QObject {
  Q_OBJECT

 private slots:
  // QtTest calls cleanup after each test function; closing leftover message boxes keeps the next
  // test's search of top-level widgets to its own alert.
  void cleanup() {
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (qobject_cast<QMessageBox*>(top)) top->close();
    }
  }

  void thePanelIsAWindowOfTheApplication() {
    BoardWorld world;
    world.open(oneEntry());
    testing::FakeTimeline timeline;
    // A fake timeline keeps the panel from starting a real timer while it is shown.
    MenuPanel panel(*world.library, timeline.make());
    panel.popUp({});
    QAccessibleInterface* application = accessible(qApp);
    QAccessibleInterface* window = accessible(&panel);
    QCOMPARE(window->role(), QAccessible::Window);
    QCOMPARE(window->text(QAccessible::Name), QStringLiteral("Quorvel"));
    // Reachable from the application, and its parent is the application.
    const int index = application->indexOfChild(window);
    QVERIFY(index >= 0);
    QCOMPARE(application->child(index), window);
    QCOMPARE(window->parent(), application);
    // The balance is read with its "&".
    QStringList names;
    for (QAccessibleInterface* each : tree(window)) names << each->text(QAccessible::Name);
    // On failure, QVERIFY2 prints every name in the tree to show what was read instead.
    QVERIFY2(names.contains(QStringLiteral("R&D credits, 43 of 60 left")),
             qPrintable(names.join(QStringLiteral(" | "))));
    panel.hide();
    // A hidden panel is no longer listed among the application's children.
    QVERIFY(application->indexOfChild(window) < 0);
  }

  void theWindowTabsAndGaugeAreToldRight() {
    Manager manager(oneEntry());
    QAccessibleInterface* window = accessible(manager.window.get());
    QCOMPARE(window->role(), QAccessible::Window);
    QCOMPARE(window->text(QAccessible::Name), QStringLiteral("Quorvel"));
    QCOMPARE(accessible(manager.find<QLabel>("poolName"))->text(QAccessible::Name),
             QStringLiteral("R&D credits"));

    auto* schedule = manager.find<QAbstractButton>("scheduleTab");
    auto* history = manager.find<QAbstractButton>("historyTab");
    QAccessibleInterface* tab = accessible(history);
    QCOMPARE(tab->role(), QAccessible::PageTab);
    QCOMPARE(accessible(schedule->parentWidget())->role(), QAccessible::PageTabList);
    QCOMPARE(tab->text(QAccessible::Name), QStringLiteral("Usage history"));
    QVERIFY(accessible(schedule)->state().selected);
    // The tab must report selection, not a checkable state, as a page tab does.
    QVERIFY(!tab->state().selected && !tab->state().checkable);
    // Its action selects it; done twice, it stays selected.
    QAccessibleActionInterface* actions = tab->actionInterface();
    QVERIFY(actions);
    QCOMPARE(actions->actionNames().first(), QAccessibleActionInterface::pressAction());
    // Pressed twice: the second press on an already selected tab must keep it selected and the
    // history page shown.
    for (int i = 0; i < 2; ++i) {
      actions->doAction(QAccessibleActionInterface::pressAction());
      QVERIFY(tab->state().selected);
      QVERIFY(!accessible(schedule)->state().selected);
      QVERIFY(manager.find<QWidget>("usageHistory")->isVisible());
    }

    // The gauge is not in the tree; the figures are.
    const QList<QAccessibleInterface*> all = tree(window);
    // The gauge must not appear in the tree, while the figure "43" must be readable by its name.
    QVERIFY(std::none_of(all.begin(), all.end(), [](QAccessibleInterface* each) {
      return each->object() && each->object()->objectName() == QLatin1String("gauge");
    }));
    QVERIFY(std::any_of(all.begin(), all.end(), [](QAccessibleInterface* each) {
      return each->text(QAccessible::Name) == QLatin1String("43");
    }));
  }

  void choicesAreNamedByTheirLabelAndMessagesAreAlerts() {
    Manager manager(oneEntry());
    QTest::mouseClick(manager.find<QAbstractButton>("edit"), Qt::LeftButton);
    auto* editor = manager.sheet<PoolEditor>();
    QVERIFY(editor);
    QCOMPARE(accessible(editor)->role(), QAccessible::Dialog);
    QCOMPARE(accessible(editor)->text(QAccessible::Name), QStringLiteral("Edit pool"));
    // Reads the accessible name of the editor's child with that object name; the expected names
    // match the labels shown beside the choices.
    const auto name = [&](const char* object) {
      return accessible(editor->findChild<QWidget*>(QString::fromLatin1(object)))
          ->text(QAccessible::Name);
    };
    QCOMPARE(name("rule"), QStringLiteral("Reset rule"));
    QCOMPARE(name("zone"), QStringLiteral("Time zone"));
    QCOMPARE(name("capacity"), QStringLiteral("Capacity"));
    auto* rule = editor->findChild<QComboBox*>(QStringLiteral("rule"));
    QCOMPARE(accessible(rule)->role(), QAccessible::ComboBox);
    QCOMPARE(accessible(rule)->text(QAccessible::Value), QStringLiteral("Rolling 5 hours"));

    auto* error = editor->findChild<QLabel*>(QStringLiteral("error"));
    QCOMPARE(accessible(error)->role(), QAccessible::AlertMessage);
    // The error label stays in the tree but is reported invisible until there is something to say.
    QVERIFY(accessible(error)->state().invisible);
    // An empty name makes the save fail, which shows the error as an alert.
    editor->findChild<QLineEdit*>(QStringLiteral("name"))->clear();
    QTest::mouseClick(editor->findChild<QAbstractButton*>(QStringLiteral("save")), Qt::LeftButton);
    QVERIFY(!accessible(error)->state().invisible);
    QVERIFY(accessible(error)->text(QAccessible::Name).startsWith(QStringLiteral("Enter a pool")));
  }

  void theAlertsSayWhatTheyAsk() {
    Manager manager(oneEntry());
    QTest::mouseClick(manager.find<QAbstractButton>("deletePool"), Qt::LeftButton);
    QMessageBox* alert = nullptr;
    // The delete alert is a top-level widget, found by its object name.
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (top->objectName() == QLatin1String("deleteAlert"))
        alert = qobject_cast<QMessageBox*>(top);
    }
    QVERIFY(alert);
    QAccessibleInterface* box = accessible(alert);
    QCOMPARE(box->role(), QAccessible::AlertMessage);
    // Joins the box's name with the names of all its descendants, so the question is found
    // wherever the box puts its text.
    QString said = box->text(QAccessible::Name);
    for (QAccessibleInterface* each : tree(box))
      said += QLatin1Char(' ') + each->text(QAccessible::Name);
    QVERIFY2(said.contains(QStringLiteral("Its local usage history will also be deleted.")),
             qPrintable(said));
    QStringList buttons;
    for (QAccessibleInterface* each : tree(box)) {
      if (each->role() == QAccessible::Button) buttons << each->text(QAccessible::Name);
    }
    QVERIFY(buttons.contains(QStringLiteral("Cancel")));
    QVERIFY(buttons.contains(QStringLiteral("Delete pool")));
  }

  // Sheets belong to their window: no minimise or maximise, modal to that window alone.
  void sheetsAreDialogsOfTheirWindow() {
    Manager manager(oneEntry());
    QTest::mouseClick(manager.find<QAbstractButton>("action"), Qt::LeftButton);
    auto* usage = manager.sheet<UsageEditor>();
    QVERIFY(usage);
    QCOMPARE(usage->windowType(), Qt::Dialog);
    QVERIFY(
        !(usage->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
    QCOMPARE(usage->windowModality(), Qt::WindowModal);
    QCOMPARE(usage->parentWidget()->window(), manager.window.get());
    // The "1" is selected: typing 5 logs 5.
    auto* units = usage->findChild<QLineEdit*>(QStringLiteral("units"));
    // The units field starts with its "1" selected, so the first key typed replaces it.
    QCOMPARE(units->selectedText(), QStringLiteral("1"));
    QTest::keyClick(units, Qt::Key_5);
    QCOMPARE(units->text(), QStringLiteral("5"));
  }

  // Tab visits controls only: never the scrolling areas around them.
  void tabStopsOnlyOnControls() {
    Manager manager(oneEntry());
    manager.find<QAbstractButton>("edit")->setFocus();
    QSet<QWidget*> visited;
    // Thirty Tab presses from the edit button; each one checks that some widget has focus and that
    // it is not the detail scroll area.
    for (int i = 0; i < 30; ++i) {
      QWidget* focused = QApplication::focusWidget();
      QVERIFY(focused);
      QVERIFY2(focused->objectName() != QLatin1String("detail"),
               "Tab stopped on the detail column's scroll area");
      visited.insert(focused);
      QTest::keyClick(focused, Qt::Key_Tab);
    }
    // The walk must at least reach the action button, so Tab is not stuck in a small loop short of
    // it.
    QVERIFY(visited.contains(manager.find<QWidget>("action")));
  }
};

QUORVEL_UI_TEST(AccessibilityTest)
#include "AccessibilityTest.moc"
