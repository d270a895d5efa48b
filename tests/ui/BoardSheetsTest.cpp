// SPDX-License-Identifier: GPL-3.0-or-later
// The board's side of the two sheets: opening them, what their functions do to the library,
// closing on success and staying open on a refusal.

#include <QAbstractButton>
#include <QApplication>
#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>

#include "BoardFixture.h"
#include "UiTest.h"
#include "quorvel/ui/Board.h"
#include "quorvel/ui/PoolEditor.h"
#include "quorvel/ui/UsageEditor.h"
#include "support/Files.h"

using namespace quorvel;
using namespace quorvel::test;

namespace {

// Fixture for one board in its own window. Members are destroyed in reverse order, so the window
// and its board go before the world whose library they show.
struct Presenter {
  BoardWorld world;
  QWidget window;
  Board* board = nullptr;

  // Opens at once. With no arguments the book is empty, so the board shows the sample pool, and
  // the file is not watched.
  explicit Presenter(const PoolBook& book = {}, bool watchFile = false) { open(book, watchFile); }
  // Writes the given bytes where the library lives before opening, so the open reads them instead
  // of a saved book. The unnamed bool only tells this overload apart from the one above.
  Presenter(std::string unreadableBytes, bool) {
    testing::writeBytes(world.location(), unreadableBytes);
    open({}, false);
  }
  // The second argument to world.open is never true here; BoardTest's Scene passes its
  // review-sample flag in that place.
  void open(const PoolBook& book, bool watchFile) {
    world.open(book, false, watchFile);
    board = world.show(window);
  }
  Library& library() { return *world.library; }
  void press(const char* name) {
    QTest::mouseClick(board->findChild<QAbstractButton*>(name), Qt::LeftButton);
  }
  QString label(const char* name) { return board->findChild<QLabel*>(name)->text(); }
  // The open sheet of type T, or null.
  template <typename T>
  T* sheet() {
    return openSheet<T>(*board);
  }
};

// Searches every top-level widget, not just the board's children, because alerts and sheets can be
// windows of their own. Only a visible match counts, so a dismissed dialog that still exists reads
// as null. That is what the checks after Escape, OK or Cancel rely on.
template <typename T = QWidget>
T* topWindow(const char* name) {
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (top->objectName() == QLatin1String(name) && top->isVisible()) {
      if (auto* found = qobject_cast<T*>(top)) return found;
    }
  }
  return nullptr;
}

QMessageBox* errorAlert() {
  return topWindow<QMessageBox>("errorAlert");
}

// Selects the field's current text first, so the typed text replaces it rather than being added to
// it. For example, "Second" becomes "Renamed", not "SecondRenamed".
void type(QWidget* sheet, const char* field, const QString& text) {
  auto* edit = sheet->findChild<QLineEdit*>(field);
  edit->selectAll();
  QTest::keyClicks(edit, text);
}

void click(QWidget* sheet, const char* button) {
  QTest::mouseClick(sheet->findChild<QAbstractButton*>(button), Qt::LeftButton);
}

}  // namespace

class BoardSheetsTest : public QObject {
  Q_OBJECT

 private slots:
  // The book starts empty, so "action" opens the add sheet rather than the usage sheet. After
  // saving, the new pool is the only one and is selected, the sheet has closed and the header has
  // left the sample.
  void createPoolOpensTheAddSheetAndSelectsTheNewPool() {
    Presenter w;
    w.press("action");  // "Create pool"
    auto* editor = w.sheet<PoolEditor>();
    QVERIFY(editor);
    QVERIFY(editor->isModal());
    type(editor, "name", QStringLiteral("Render minutes"));
    type(editor, "capacity", QStringLiteral("60"));
    click(editor, "save");
    QCOMPARE(w.library().book().pools.size(), 1u);
    QCOMPARE(w.library().selected(), w.library().book().pools[0].id);
    QVERIFY(!w.sheet<PoolEditor>());
    QCOMPARE(w.label("header"), QStringLiteral("POOL OVERVIEW"));
    QCOMPARE(w.label("poolName"), QStringLiteral("Render minutes"));
    // The next press opens a new sheet.
    w.press("addPool");
    // The previous sheet closed on save, so this is a fresh PoolEditor opened by the "addPool"
    // button.
    QVERIFY(w.sheet<PoolEditor>());
  }

  // The library file holds unreadable bytes, so the read-error alert shows as soon as the board
  // opens. Escape dismisses it and clears the library's error, so the alert found after saving
  // must come from the save itself.
  void aRefusedAddKeepsTheSheetAndShowsBothMessages() {
    Presenter w(std::string("{ broken"), true);
    QVERIFY(errorAlert());
    QTest::keyClick(errorAlert(), Qt::Key_Escape);
    QVERIFY(!w.library().error());

    // Changes are paused while the file cannot be read, so this save is refused. The same sheet
    // pointer stays open, keeps the typed name and shows its own inline error as well as the
    // alert.
    w.press("addPool");
    auto* editor = w.sheet<PoolEditor>();
    QVERIFY(editor);
    type(editor, "name", QStringLiteral("Kept as typed"));
    click(editor, "save");
    QCOMPARE(w.sheet<PoolEditor>(), editor);
    QCOMPARE(editor->findChild<QLabel*>("error")->text(),
             QStringLiteral("This change could not be saved."));
    QMessageBox* alert = errorAlert();
    QVERIFY(alert);
    // The store's refusal: changes are paused, and why; then, each on its own line, the
    // file, the cause and the way out.
    const QString cause = QString::fromStdString(w.library().readFailure());
    // (Paths may break only after a separator: the breaks are zero-width spaces.)
    QCOMPARE(alert->informativeText().remove(QChar(0x200B)),
             QStringLiteral("The existing pool library could not be read. Changes are paused "
                            "to preserve it. Reason: ") +
                 cause + QStringLiteral("\n\nFile: ") +
                 QString::fromStdString(w.library().location().string()) +
                 QStringLiteral("\nCause: ") + cause +
                 QStringLiteral("\nTo recover: repair the file where the cause points, or move it "
                                "aside. Quorvel reads it again as soon as it changes."));
    // The alert's first button is OK. Closing the alert clears the error but must leave the sheet
    // open with its text as typed.
    QTest::mouseClick(alert->buttons()[0], Qt::LeftButton);  // "OK"
    QVERIFY(!w.library().error());
    QCOMPARE(w.sheet<PoolEditor>(), editor);
    QCOMPARE(editor->findChild<QLineEdit*>("name")->text(), QStringLiteral("Kept as typed"));
  }

  // The second pool is selected before "edit", so the sheet shows "Second". Return in the capacity
  // field saves, just as the save button does. The pool keeps its single 5-unit use, so the
  // balance is 80 − 5 = 75.
  void editingKeepsTheEntriesAndSelectsThePool() {
    const PoolBook book{{makePool("First", ResetRule::rolling, "UTC", 60),
                         makePool("Second", ResetRule::rolling, "UTC", 60, {{60.0, 5}})}};
    Presenter w(book);
    w.library().select(book.pools[1].id);
    w.press("edit");
    auto* editor = w.sheet<PoolEditor>();
    QVERIFY(editor);
    QCOMPARE(editor->findChild<QLineEdit*>("name")->text(), QStringLiteral("Second"));
    type(editor, "name", QStringLiteral("Renamed"));
    type(editor, "capacity", QStringLiteral("80"));
    QTest::keyClick(editor->findChild<QLineEdit*>("capacity"), Qt::Key_Return);
    QVERIFY(!w.sheet<PoolEditor>());
    const Pool& edited = w.library().book().pools[1];
    QCOMPARE(edited.name, std::string("Renamed"));
    QCOMPARE(edited.capacity, 80);
    QCOMPARE(edited.uses, book.pools[1].uses);
    QCOMPARE(w.library().selected(), edited.id);
    QCOMPARE(w.label("availableUnits"), QStringLiteral("75"));
  }

  // The sheet saves what the user changed: a setting another writer (quorvelctl edit) changed
  // while it was open is kept, not written back as the sheet first showed it.
  void editingKeepsWhatAnotherWriterChangedMeanwhile() {
    // With the file watched, a write by another writer reaches the library. The sheet is opened
    // before the other writer sets the capacity to 99.
    const PoolBook book{{makePool("Shown", ResetRule::rolling, "UTC", 60)}};
    Presenter w(book, /*watchFile=*/true);
    w.press("edit");
    auto* editor = w.sheet<PoolEditor>();
    QVERIFY(editor);
    QVERIFY(w.world.changeElsewhere(
        [id = book.pools[0].id](PoolBook& other) -> std::expected<void, PoolError> {
          // The edit's error wraps a PoolError in its .error member, which is what the lambda has
          // to return.
          if (auto edited = other.edit(id, PoolChanges{.capacity = 99}); !edited)
            return std::unexpected(edited.error().error);
          return {};
        }));
    // QTRY_COMPARE keeps processing events until the watcher has delivered the reload, so the
    // later save starts from capacity 99.
    QTRY_COMPARE(w.library().book().pools[0].capacity, 99);

    type(editor, "name", QStringLiteral("Renamed"));
    QTest::keyClick(editor->findChild<QLineEdit*>("name"), Qt::Key_Return);
    QVERIFY(!w.sheet<PoolEditor>());
    // Reads the file back rather than the in-memory book. Only the name the user changed is
    // written, and 99 survives.
    const PoolBook onDisk = *PoolBook::load(w.world.location());
    QCOMPARE(onDisk.pools[0].name, std::string("Renamed"));
    QCOMPARE(onDisk.pools[0].capacity, 99);
  }

  // Cancel on the edit sheet and Escape on the usage sheet both close without writing. With a pool
  // present, "action" opens the usage sheet.
  void cancelAndEscapeChangeNothing() {
    Presenter w({{makePool("Only", ResetRule::rolling, "UTC", 60)}});
    w.press("edit");
    click(w.sheet<PoolEditor>(), "cancel");
    QVERIFY(!w.sheet<PoolEditor>());
    w.press("action");
    auto* usage = w.sheet<UsageEditor>();
    QVERIFY(usage);
    QTest::keyClick(usage, Qt::Key_Escape);
    QVERIFY(!w.sheet<UsageEditor>());
    QVERIFY(w.library().book().pools[0].uses.empty());
  }

  void loggingUsageRecordsNowAndCloses() {
    Presenter w({{makePool("Renders", ResetRule::rolling, "UTC", 60)}});
    w.press("action");  // "Log usage"
    auto* usage = w.sheet<UsageEditor>();
    QVERIFY(usage);
    // The present instant is read when the entry is recorded, not when the sheet opened.
    w.world.clock->set(kBoardNow + Seconds(42.0));
    type(usage, "units", QStringLiteral("7"));
    QTest::keyClick(usage->findChild<QLineEdit*>("units"), Qt::Key_Return);
    QVERIFY(!w.sheet<UsageEditor>());
    const auto& uses = w.library().book().pools[0].uses;
    QCOMPARE(uses.size(), 1u);
    QCOMPARE(uses[0].units, 7);
    QCOMPARE(uses[0].at, kBoardNow + Seconds(42.0));
    // The new entry is also on disk, not only in the library's book.
    QCOMPARE(PoolBook::load(w.world.location())->pools[0].uses.size(), 1u);
    // The entry counts at once, and still at the next tick.
    QCOMPARE(w.label("usedInWindow"), QStringLiteral("7 used in this window"));
    // Firing the timeline at +45 s is a tick after the entry. The 7 units are still inside the
    // rolling window, so the label does not change.
    QVERIFY(w.world.timeline.fire(kBoardNow + Seconds(45.0)));
    QCOMPARE(w.label("usedInWindow"), QStringLiteral("7 used in this window"));
  }

  // The subscription pool activates one day after kBoardNow, so recording now falls before
  // activation. The refusal keeps the sheet with "12" typed, shows the alert's reason and adds no
  // use.
  void loggingBeforeActivationIsRefusedAndKeepsTheSheet() {
    Presenter w({{makePool("Plan", ResetRule::subscriptionMonth, "UTC", 60, {},
                           kBoardNow + Seconds(86400.0))}});
    w.press("action");
    auto* usage = w.sheet<UsageEditor>();
    type(usage, "units", QStringLiteral("12"));
    click(usage, "record");
    QCOMPARE(w.sheet<UsageEditor>(), usage);
    QVERIFY(errorAlert());
    QCOMPARE(errorAlert()->informativeText(), QStringLiteral("This date precedes activation."));
    QCOMPARE(usage->findChild<QLineEdit*>("units")->text(), QStringLiteral("12"));
    QVERIFY(w.library().book().pools[0].uses.empty());
  }

  void anOpenSheetKeepsWhatWasTypedWhenAnotherWriterSaves() {
    Presenter w({{makePool("Shared", ResetRule::rolling, "UTC", 60)}}, /*watchFile=*/true);
    w.press("action");
    auto* usage = w.sheet<UsageEditor>();
    type(usage, "units", QStringLiteral("9"));
    // Another writer logs 4 units while 9 sit typed in the open sheet. The board reloads to 60 − 4
    // = 56 without touching the sheet.
    QVERIFY(w.world.logElsewhere(4));
    QTRY_COMPARE(w.label("availableUnits"), QStringLiteral("56"));
    QCOMPARE(w.sheet<UsageEditor>(), usage);
    QCOMPARE(usage->findChild<QLineEdit*>("units")->text(), QStringLiteral("9"));
    // Both entries are kept: the one logged elsewhere and this one.
    click(usage, "record");
    QCOMPARE(w.library().book().pools[0].uses.size(), 2u);
    QCOMPARE(w.label("availableUnits"), QStringLiteral("47"));
  }

  // A sheet or alert acts on the pool it was opened for. When another writer deletes that
  // pool meanwhile, the first pool becomes current; confirming must leave it alone.
  void aDialogActsOnlyOnThePoolItWasOpenedFor_data() {
    QTest::addColumn<QString>("dialog");
    QTest::newRow("usage sheet") << QStringLiteral("usage");
    QTest::newRow("delete confirmation") << QStringLiteral("delete");
  }
  // Runs once per data row: a usage sheet with 42 typed, or the delete confirmation. Each is
  // opened for the second pool.
  void aDialogActsOnlyOnThePoolItWasOpenedFor() {
    QFETCH(QString, dialog);
    const PoolBook book{{makePool("Kept", ResetRule::rolling, "UTC", 60, {{60.0, 5}}),
                         makePool("Doomed & co", ResetRule::rolling, "UTC", 60)}};
    Presenter w(book, /*watchFile=*/true);
    w.library().select(book.pools[1].id);
    UsageEditor* usage = nullptr;
    QMessageBox* confirmation = nullptr;
    if (dialog == QLatin1String("usage")) {
      w.press("action");
      usage = w.sheet<UsageEditor>();
      QVERIFY(usage);
      type(usage, "units", QStringLiteral("42"));
    } else {
      w.press("deletePool");
      confirmation = topWindow<QMessageBox>("deleteAlert");
      QVERIFY(confirmation);
      // Named as typed: no markup, no mnemonic.
      QCOMPARE(confirmation->text(), QStringLiteral("Delete \u201CDoomed & co\u201D?"));
    }

    // Another writer (quorvelctl delete) removes the pool; the window follows.
    QVERIFY(w.world.removeElsewhere(book.pools[1].id));
    // Waits for the watcher to apply the removal. The board then falls back to the first pool,
    // "Kept".
    QTRY_COMPARE(w.library().book().pools.size(), 1u);
    QCOMPARE(w.label("poolName"), QStringLiteral("Kept"));

    if (usage) {
      // Return confirms the usage sheet. It still names the deleted pool, so the save is refused
      // and the sheet stays open.
      QTest::keyClick(usage->findChild<QLineEdit*>("units"), Qt::Key_Return);
      QCOMPARE(w.sheet<UsageEditor>(), usage);  // refused: the sheet stays as typed
    } else {
      // The button is found by its text. If none matched, the alert would stay visible and the
      // next check would fail.
      for (auto* button : confirmation->buttons()) {
        if (button->text() == QStringLiteral("Delete pool")) {
          QTest::mouseClick(button, Qt::LeftButton);
        }
      }
      QVERIFY(!topWindow<QMessageBox>("deleteAlert"));
    }
    QVERIFY(errorAlert());
    QCOMPARE(errorAlert()->informativeText(), QStringLiteral("This pool no longer exists."));
    // Both the file and the in-memory book still hold exactly the untouched first pool. Neither a
    // use nor a deletion reached it.
    const PoolBook onDisk = *PoolBook::load(w.world.location());
    QCOMPARE(onDisk.pools.size(), 1u);
    QCOMPARE(onDisk.pools[0], book.pools[0]);
    QCOMPARE(w.library().book().pools[0], book.pools[0]);
  }
};

QUORVEL_UI_TEST(BoardSheetsTest)
#include "BoardSheetsTest.moc"
