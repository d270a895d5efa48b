// SPDX-License-Identifier: GPL-3.0-or-later
#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <cstdint>
#include <memory>
#include <vector>

#include "UiTest.h"
#include "quorvel/ui/UsageEditor.h"

using namespace quorvel;

namespace {

// One presentation of the sheet, shown, with a record function that keeps what it is given.
struct Sheet {
  // Each call of the record function appends its units to `recorded`, so a test can compare the
  // whole sequence of calls. The sheet is shown at once so that each test can wait for it to
  // become the active window.
  Sheet() {
    editor = std::make_unique<UsageEditor>(
        [this](std::int64_t units) { recorded.push_back(units); }, nullptr);
    editor->show();
  }

  // Looks a child up by object name and stops the whole run with qFatal when none has it, so a
  // renamed widget is reported by name instead of failing later on a null pointer.
  template <typename T>
  T* find(const char* name) const {
    auto* widget = editor->findChild<T*>(QString::fromLatin1(name));
    if (widget == nullptr) qFatal("no widget named %s", name);
    return widget;
  }
  QLineEdit* units() const { return find<QLineEdit>("units"); }
  QPushButton* record() const { return find<QPushButton>("record"); }
  QPushButton* cancel() const { return find<QPushButton>("cancel"); }

  // Declared before `editor`, so it is destroyed after it: the lambda that writes here cannot
  // outlive the vector.
  std::vector<std::int64_t> recorded;
  std::unique_ptr<UsageEditor> editor;
};

}  // namespace

class UsageEditorTest : public QObject {
  Q_OBJECT

 private slots:
  // The sheet's starting state: the field holds "1", "Record" is enabled and is the default
  // button, and focus is in the field. Return alone therefore records exactly one entry of 1.
  void opensWithOneUnitReadyToRecord() {
    Sheet sheet;
    QVERIFY(QTest::qWaitForWindowActive(sheet.editor.get()));
    QCOMPARE(sheet.find<QLabel>("title")->text(), QStringLiteral("Log usage"));
    QCOMPARE(sheet.units()->text(), QStringLiteral("1"));
    QCOMPARE(sheet.units()->placeholderText(), QStringLiteral("Units used now"));
    QCOMPARE(sheet.find<QLabel>("note")->text(),
             QStringLiteral("Each entry keeps its own timestamp."));
    QCOMPARE(sheet.editor->windowModality(), Qt::WindowModal);
    QCOMPARE(sheet.editor->width(), 330);
    QVERIFY(sheet.record()->isEnabled());
    QVERIFY(sheet.record()->isDefault());
    QCOMPARE(QApplication::focusWidget(), sheet.units());
    // Every control must have a non-empty accessible name, so that a screen reader can announce
    // it.
    for (QWidget* control : std::vector<QWidget*>{sheet.units(), sheet.cancel(), sheet.record()}) {
      QVERIFY(!QAccessible::queryAccessibleInterface(control)->text(QAccessible::Name).isEmpty());
    }

    QTest::keyClick(sheet.units(), Qt::Key_Return);
    QCOMPARE(sheet.recorded, std::vector<std::int64_t>{1});
  }

  // A row with 0 units expects "Record" to be disabled and nothing to be recorded. The accepted
  // text is 1 to 10,000,000 in ASCII digits, with an optional leading plus sign and any leading
  // zeros. Spaces, decimals, a lone sign, digits of another script and values past 64 bits are all
  // refused.
  void recordFollowsTheTypedNumber_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<qint64>("units");  // 0: "Record" disabled
    QTest::newRow("empty") << "" << qint64(0);
    QTest::newRow("zero") << "0" << qint64(0);
    QTest::newRow("negative") << "-3" << qint64(0);
    QTest::newRow("above the range") << "10000001" << qint64(0);
    QTest::newRow("decimal") << "2.5" << qint64(0);
    QTest::newRow("trailing space") << "12 " << qint64(0);
    QTest::newRow("past 64 bits") << "99999999999999999999" << qint64(0);
    QTest::newRow("lone sign") << "+" << qint64(0);
    QTest::newRow("other digits") << "١٢" << qint64(0);
    QTest::newRow("largest") << "10000000" << qint64(10'000'000);
    QTest::newRow("plus sign") << "+5" << qint64(5);
    QTest::newRow("leading zeros") << "007" << qint64(7);
    QTest::newRow("one") << "1" << qint64(1);
  }
  void recordFollowsTheTypedNumber() {
    QFETCH(QString, typed);
    QFETCH(qint64, units);
    Sheet sheet;
    QVERIFY(QTest::qWaitForWindowActive(sheet.editor.get()));
    // Selecting all makes the typed text replace the default "1". The empty row clears the field
    // with a key press instead.
    sheet.units()->selectAll();
    if (typed.isEmpty()) {
      QTest::keyClick(sheet.units(), Qt::Key_Backspace);
    } else {
      sheet.units()->insert(typed);  // as typed or pasted
    }
    // The field keeps the text exactly as typed. A refused value shows only through the disabled
    // button.
    QCOMPARE(sheet.units()->text(), typed);
    QCOMPARE(sheet.record()->isEnabled(), units != 0);

    // Return records exactly when "Record" is enabled; the sheet stays for the presenter.
    QTest::keyClick(sheet.units(), Qt::Key_Return);
    // When "Record" is enabled, Return and then a click each record once, which gives {units,
    // units}. The sheet does not close itself after either.
    QTest::mouseClick(sheet.record(), Qt::LeftButton);
    if (units == 0) {
      QVERIFY(sheet.recorded.empty());
    } else {
      QCOMPARE(sheet.recorded, (std::vector<std::int64_t>{units, units}));
    }
    QVERIFY(sheet.editor->isVisible());
    QCOMPARE(sheet.units()->text(), typed);
  }

  void returnOnCancelStillRecords() {
    Sheet sheet;
    QVERIFY(QTest::qWaitForWindowActive(sheet.editor.get()));
    // Return still records the default 1 even while focus is on "Cancel", so Return never rejects
    // the sheet.
    sheet.cancel()->setFocus();
    QTest::keyClick(sheet.cancel(), Qt::Key_Return);
    QCOMPARE(sheet.recorded, std::vector<std::int64_t>{1});
  }

  void escapeAndCancelRecordNothing_data() {
    QTest::addColumn<bool>("escape");
    QTest::newRow("Escape") << true;
    QTest::newRow("Cancel") << false;
  }
  void escapeAndCancelRecordNothing() {
    QFETCH(bool, escape);
    Sheet sheet;
    QVERIFY(QTest::qWaitForWindowActive(sheet.editor.get()));
    // The spy checks that the sheet rejects exactly once and hides. The 40 typed beforehand is
    // never passed to the record function.
    QSignalSpy rejected(sheet.editor.get(), &QDialog::rejected);
    sheet.units()->setText(QStringLiteral("40"));
    if (escape) {
      QTest::keyClick(sheet.units(), Qt::Key_Escape);
    } else {
      QTest::mouseClick(sheet.cancel(), Qt::LeftButton);
    }
    QCOMPARE(rejected.size(), 1);
    QVERIFY(!sheet.editor->isVisible());
    QVERIFY(sheet.recorded.empty());
  }

  void tabGoesFromTheFieldToTheButtons() {
    Sheet sheet;
    QVERIFY(QTest::qWaitForWindowActive(sheet.editor.get()));
    // Starting from the field, Tab reaches "Cancel", then "Record", then returns to the field.
    for (QWidget* next : std::vector<QWidget*>{sheet.cancel(), sheet.record(), sheet.units()}) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      QCOMPARE(QApplication::focusWidget(), next);
    }
  }
};

QUORVEL_UI_TEST(UsageEditorTest)
#include "UsageEditorTest.moc"
