// SPDX-License-Identifier: GPL-3.0-or-later
// The sheets from the keyboard alone: each opens in its first field, Tab goes through its
// fields and then to "Cancel" and the button that acts, Return acts from any field and Escape
// cancels from any field.

#include <QAbstractButton>
#include <QApplication>
#include <QSignalSpy>
#include <QTest>

#include <cstdint>
#include <functional>
#include <memory>

#include "BoardFixture.h"
#include "UiTest.h"
#include "quorvel/ui/AlertsEditor.h"
#include "quorvel/ui/UnitsLeftEditor.h"

using namespace quorvel;
using namespace quorvel::test;

namespace {

// A sheet made for the test, with the count of times it acted.
struct Keyed {
  std::unique_ptr<QDialog> sheet;
  int acted = 0;
};

using Make = std::function<void(Keyed&)>;

const Make kUnitsLeft = [](Keyed& keyed) {
  keyed.sheet = std::make_unique<UnitsLeftEditor>(
      QStringLiteral("Renders"), 55,
      [&keyed](std::int64_t) {
        ++keyed.acted;
        return QString();
      },
      nullptr);
};

const Make kAlerts = [](Keyed& keyed) {
  keyed.sheet = std::make_unique<AlertsEditor>(
      QStringLiteral("Renders"), PoolSettings{.alerts = true, .low = LowThreshold::units(9)},
      [&keyed](const PoolSettings&) {
        ++keyed.acted;
        return QString();
      },
      nullptr);
};

// The name of the widget that has the focus, or of the field it is part of.
QString focused(const QDialog& sheet) {
  for (QWidget* widget = QApplication::focusWidget(); widget != nullptr && widget != &sheet;
       widget = widget->parentWidget()) {
    if (!widget->objectName().isEmpty()) return widget->objectName();
  }
  return {};
}

}  // namespace

Q_DECLARE_METATYPE(Make)

class SheetKeyboardTest : public QObject {
  Q_OBJECT

  static void addSheets() {
    QTest::addColumn<Make>("make");
    QTest::addColumn<QStringList>("order");  // the fields, "cancel" and the button that acts
    QTest::newRow("units left") << kUnitsLeft << QStringList{"left", "cancel", "set"};
    QTest::newRow("alerts") << kAlerts
                            << QStringList{"alertsOn", "threshold", "thresholdKind", "cancel",
                                           "save"};
  }

 private slots:
  // As the window presents them, each sheet opens with the focus in its first field.
  void aPresentedSheetOpensInItsFirstField_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("field");
    QTest::newRow("add pool") << "addPool"
                              << "name";
    QTest::newRow("edit") << "edit"
                          << "name";
    QTest::newRow("log usage") << "action"
                               << "units";
    QTest::newRow("units left") << "unitsLeft"
                                << "left";
    QTest::newRow("alerts") << "alerts"
                            << "alertsOn";
  }
  void aPresentedSheetOpensInItsFirstField() {
    QFETCH(QString, button);
    QFETCH(QString, field);
    ManagerScene scene(
        PoolBook{{makePool("Renders", ResetRule::rolling, "UTC", 60, {{600.0, 5}})}});
    scene.offerAlerts();
    QVERIFY(QTest::qWaitForWindowActive(scene.window.get()));
    QTest::mouseClick(scene.find<QAbstractButton>(qPrintable(button)), Qt::LeftButton);
    auto* sheet = scene.sheet<QDialog>();
    QVERIFY(sheet);
    // The sheet becomes the active window once the window system says so.
    QTRY_COMPARE(focused(*sheet), field);
    sheet->reject();
  }

  void tabGoesThroughTheFieldsToTheButtons_data() { addSheets(); }
  void tabGoesThroughTheFieldsToTheButtons() {
    QFETCH(Make, make);
    QFETCH(QStringList, order);
    Keyed keyed;
    make(keyed);
    keyed.sheet->show();
    QVERIFY(QTest::qWaitForWindowActive(keyed.sheet.get()));
    QCOMPARE(focused(*keyed.sheet), order.front());
    QStringList visited{focused(*keyed.sheet)};
    for (int step = 1; step < order.size(); ++step) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      visited << focused(*keyed.sheet);
    }
    QCOMPARE(visited, order);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(focused(*keyed.sheet), order.front());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QCOMPARE(focused(*keyed.sheet), order.back());
  }

  void returnActsAndEscapeCancelsFromEveryField_data() {
    QTest::addColumn<Make>("make");
    QTest::addColumn<QString>("field");
    for (const QString& field : {QStringLiteral("left"), QStringLiteral("cancel")}) {
      QTest::addRow("units left, %s", qPrintable(field)) << kUnitsLeft << field;
    }
    for (const QString& field : {QStringLiteral("alertsOn"), QStringLiteral("threshold"),
                                 QStringLiteral("thresholdKind"), QStringLiteral("cancel")}) {
      QTest::addRow("alerts, %s", qPrintable(field)) << kAlerts << field;
    }
  }
  void returnActsAndEscapeCancelsFromEveryField() {
    QFETCH(Make, make);
    QFETCH(QString, field);
    for (const bool escape : {false, true}) {
      Keyed keyed;
      make(keyed);
      keyed.sheet->show();
      QVERIFY(QTest::qWaitForWindowActive(keyed.sheet.get()));
      auto* widget = keyed.sheet->findChild<QWidget*>(field);
      widget->setFocus();
      QSignalSpy rejected(keyed.sheet.get(), &QDialog::rejected);
      QTest::keyClick(widget, escape ? Qt::Key_Escape : Qt::Key_Return);
      if (escape) {
        QCOMPARE(keyed.acted, 0);
        QCOMPARE(rejected.size(), 1);
        QVERIFY(!keyed.sheet->isVisible());
      } else {
        // The presenter closes the sheet once the change is in.
        QCOMPARE(keyed.acted, 1);
        QVERIFY(keyed.sheet->isVisible());
      }
    }
  }
};

QUORVEL_UI_TEST(SheetKeyboardTest)
#include "SheetKeyboardTest.moc"
