// SPDX-License-Identifier: GPL-3.0-or-later
// The sidebar's list of pools: it follows the book row by row, lays names out on one or two
// lines, and is a list to the keyboard and to assistive technologies.

#include <QAbstractItemModelTester>
#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextLayout>

#include <algorithm>
#include <optional>
#include <random>
#include <utility>

#include "BoardFixture.h"
#include "UiTest.h"
#include "quorvel/ui/Board.h"
#include "quorvel/ui/PoolEditor.h"

// A change another writer makes to the pools.
using BookEdit = std::function<void(std::vector<quorvel::Pool>&)>;
// Registers the std::function alias with Qt's meta-type system, so that QTest::addColumn<BookEdit>
// and QFETCH can carry each row's edit through a QVariant.
Q_DECLARE_METATYPE(BookEdit)

using namespace quorvel;
using namespace quorvel::test;

namespace {

// Members are built in declaration order, so the world and the window both exist before the
// constructor opens the book and shows the board. They are destroyed in reverse, so the window
// goes before the world it was shown from.
struct Scene {
  BoardWorld world;
  QWidget window;
  // The board returned by world.show. Scene never deletes it.
  Board* board = nullptr;

  explicit Scene(const PoolBook& book) {
    world.open(book);
    board = world.show(window);
  }
  // Dereferences world.library without a check, so it relies on open having set it.
  Library& library() { return *world.library; }
  // Looks the view up by its object name on every call. model, names, chosenRow and rowInView all
  // dereference the result, so a board without "poolList" would crash them.
  QAbstractItemView* list() const { return board->findChild<QAbstractItemView*>("poolList"); }
  QAbstractItemModel* model() const { return list()->model(); }
  // Reads the display text of column 0 row by row, in model order, so the result can be compared
  // directly with namesOf on the book.
  QStringList names() const {
    QStringList shown;
    for (int row = 0; row < model()->rowCount(); ++row) {
      shown << model()->index(row, 0).data().toString();
    }
    return shown;
  }
  // Gives -1 unless exactly one index is selected. With none or with two selected, a comparison
  // against a real row fails instead of quietly picking one of them.
  int chosenRow() const {
    const auto selected = list()->selectionModel()->selectedIndexes();
    return selected.size() == 1 ? selected[0].row() : -1;
  }
  // Another writer's change, as the store publishes it.
  void change(const BookEdit& edit) {
    // The edit sees only book.pools and always reports success, so QVERIFY fails only when the
    // library itself rejects the change. A failing QVERIFY here returns from change alone, and the
    // calling test goes on after the failure is recorded.
    QVERIFY(library().change([&](PoolBook& book) -> std::expected<void, PoolError> {
      edit(book.pools);
      return {};
    }));
  }
  // The whole row rectangle must lie inside the viewport, so a row that is only partly scrolled in
  // counts as out of view.
  bool rowInView(int row) const {
    return list()->viewport()->rect().contains(list()->visualRect(model()->index(row, 0)));
  }
};

// Converts the std::string names in the book's own order, which is the order names() must match.
QStringList namesOf(const std::vector<Pool>& pools) {
  QStringList names;
  for (const Pool& pool : pools) names << QString::fromStdString(pool.name);
  return names;
}

// Names are 1-based: row 0 is "Pool 1", and row 39 is "Pool 40", which is what the arrow-key test
// expects to see in the editor.
PoolBook numbered(int count) {
  PoolBook book;
  for (int i = 0; i < count; ++i) {
    book.pools.push_back(makePool("Pool " + std::to_string(i + 1), ResetRule::rolling, "UTC", 60));
  }
  return book;
}

// What the list's rows tell a view: every signal, in order.
struct Signals {
  // Each spy records only what is emitted after Signals is constructed, so signals from building
  // and showing the scene are not counted.
  QSignalSpy inserted, removed, moved, changed, layout, reset;
  explicit Signals(QAbstractItemModel* model)
      : inserted(model, &QAbstractItemModel::rowsInserted),
        removed(model, &QAbstractItemModel::rowsRemoved),
        moved(model, &QAbstractItemModel::rowsMoved),
        changed(model, &QAbstractItemModel::dataChanged),
        layout(model, &QAbstractItemModel::layoutChanged),
        reset(model, &QAbstractItemModel::modelReset) {}
  // Builds one part per signal kind in a fixed order (inserted, removed, moved, changed, layout,
  // reset), whatever order the signals were emitted in. Within a kind, calls keep emission order.
  // Layout and reset are reported by presence only, not by count. An empty string means no signal
  // at all.
  QString summary() const {
    QStringList parts;
    const auto rows = [](const QSignalSpy& spy, int first, int last) {
      QStringList each;
      for (const auto& call : spy) {
        // For rowsInserted and rowsRemoved, arguments 1 and 2 are the first and last rows. For
        // rowsMoved, the caller passes 1 and 4, which are the source start and the destination
        // row, so "moved 2-9" means row 2 was moved to before old row 9.
        each << QStringLiteral("%1-%2").arg(call[first].toInt()).arg(call[last].toInt());
      }
      return each.join(QLatin1Char(','));
    };
    if (!inserted.isEmpty()) parts << "inserted " + rows(inserted, 1, 2);
    if (!removed.isEmpty()) parts << "removed " + rows(removed, 1, 2);
    if (!moved.isEmpty()) parts << "moved " + rows(moved, 1, 4);
    if (!changed.isEmpty()) {
      QStringList each;
      // dataChanged carries the top-left and bottom-right indexes rather than row numbers, so the
      // rows are read from them.
      for (const auto& call : changed) {
        each << QStringLiteral("%1-%2")
                    .arg(call[0].toModelIndex().row())
                    .arg(call[1].toModelIndex().row());
      }
      parts << "changed " + each.join(QLatin1Char(','));
    }
    if (!layout.isEmpty()) parts << QStringLiteral("layout");
    if (!reset.isEmpty()) parts << QStringLiteral("reset");
    return parts.join(QStringLiteral("; "));
  }
};

// The lines a name takes in the row, laid out as text is: the oracle for the list's measures.
int laidOutLines(const QString& name, const QFont& font, int width) {
  // Lays out at most two lines, so a name that would need three still reports 2. The max with 1
  // makes a name that yields no valid line count as one line.
  QTextLayout layout(name, font);
  QTextOption option;
  // A word that is too long for the width is broken anywhere, so unbroken stems such as "AVAV…"
  // still wrap onto a second line.
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  int lines = 0;
  while (lines < 2) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(width);
    ++lines;
  }
  layout.endLayout();
  return std::max(lines, 1);
}

}  // namespace

class SidebarTest : public QObject {
  Q_OBJECT

 private slots:
  void aChangeTouchesOnlyItsRows_data() {
    QTest::addColumn<BookEdit>("edit");
    QTest::addColumn<QString>("expected");
    // Book rows 0 to 11. Renaming row 5 must report only that row, not a reset or a layout change.
    QTest::newRow("rename") << BookEdit([](auto& pools) { pools[5].name = "Renamed"; })
                            << QStringLiteral("changed 5-5");
    // push_back on twelve pools creates index 12, so the insertion is "12-12".
    QTest::newRow("add") << BookEdit([](auto& pools) {
      pools.push_back(makePool("New", ResetRule::day, "UTC", 5));
    }) << QStringLiteral("inserted 12-12");
    QTest::newRow("add two inside") << BookEdit([](auto& pools) {
      pools.insert(pools.begin() + 3, {makePool("A", ResetRule::day, "UTC", 5),
                                       makePool("B", ResetRule::day, "UTC", 5)});
    }) << QStringLiteral("inserted 3-4");
    QTest::newRow("delete") << BookEdit([](auto& pools) { pools.erase(pools.begin() + 7); })
                            << QStringLiteral("removed 7-7");
    // rotate over [2, 9) takes the pool at index 2 to index 8. In Qt's move notation the
    // destination row is the old row it lands before, which is 9.
    QTest::newRow("move down") << BookEdit([](auto& pools) {
      std::rotate(pools.begin() + 2, pools.begin() + 3, pools.begin() + 9);
    }) << QStringLiteral("moved 2-9");
    // The first pool goes to the end, so the destination is 12, one past the last old row.
    QTest::newRow("move first to last")
        << BookEdit([](auto& pools) { std::rotate(pools.begin(), pools.begin() + 1, pools.end()); })
        << QStringLiteral("moved 0-12");
    // The erase shifts old row 9 to index 8, which is renamed. The insert at 4 then pushes it back
    // to 9. The summary therefore reports final rows, and it lists insertion before removal
    // because of its fixed order.
    QTest::newRow("delete, add and rename") << BookEdit([](auto& pools) {
      pools.erase(pools.begin() + 1);
      pools[8].name = "Renamed";
      pools.insert(pools.begin() + 4, makePool("New", ResetRule::day, "UTC", 5));
    }) << QStringLiteral("inserted 4-4; removed 1-1; changed 9-9");
    // Expected as one layout change with no row moves at all.
    QTest::newRow("reversed") << BookEdit([](auto& pools) {
      std::reverse(pools.begin(), pools.end());
    }) << QStringLiteral("layout");
  }
  void aChangeTouchesOnlyItsRows() {
    QFETCH(BookEdit, edit);
    QFETCH(QString, expected);
    PoolBook book = numbered(12);
    // Reversing takes more moves than single moves say well.
    if (QTest::currentDataTag() == QByteArray("reversed")) book = numbered(80);
    Scene scene(book);
    // Checks the model's consistency on each signal it emits and reports any breach as a QtTest
    // failure. It must exist before the change is made.
    QAbstractItemModelTester tester(scene.model(),
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);
    // Created only after the scene is shown, so only the change's own signals are summarized.
    Signals seen(scene.model());
    scene.change(edit);
    QCOMPARE(seen.summary(), expected);
    // Besides the signals, the final rows must match the book's order exactly.
    QCOMPARE(scene.names(), namesOf(scene.library().book().pools));
  }

  void aRenamedRowTakesTheLinesOfItsNewName() {
    Scene scene(numbered(3));
    // The row's height is read afresh from the view on every call, so it follows relayouts.
    const auto height = [&] {
      return scene.list()->visualRect(scene.model()->index(1, 0)).height();
    };
    const int one = height();
    scene.change([](auto& pools) { pools[1].name = "A name long enough to wrap in the list"; });
    // Relayout after the change may be deferred, so the check polls until the row grows.
    QTRY_VERIFY(height() > one);
    // A QRect's bottom is top + height - 1, so +1 means the next row starts immediately below,
    // with no gap and no overlap.
    QCOMPARE(scene.list()->visualRect(scene.model()->index(2, 0)).top(),
             scene.list()->visualRect(scene.model()->index(1, 0)).bottom() + 1);
    scene.change([](auto& pools) { pools[1].name = "Short"; });
    // Shrinking back must restore exactly the original one-line height.
    QTRY_COMPARE(height(), one);
  }

  void randomChangesKeepTheListInStep() {
    Scene scene(numbered(30));
    QAbstractItemModelTester tester(scene.model(),
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);
    // Must stay at 0 over the whole run: every random edit has to be reported as row signals,
    // never as a full reset.
    QSignalSpy resets(scene.model(), &QAbstractItemModel::modelReset);
    // A fixed seed makes the 300 steps reproducible, so a failure repeats on the next run.
    std::mt19937 random(11);
    int added = 0;
    std::optional<Uuid> chosen;
    // Uniform in [0, size - 1]. Case 1 never erases the last pool, so the cases that pass
    // pools.size() never call this with 0.
    const auto pick = [&](std::size_t size) {
      return std::uniform_int_distribution<std::size_t>(0, size - 1)(random);
    };
    for (int step = 0; step < 300; ++step) {
      scene.change([&](std::vector<Pool>& pools) {
        // One to three edits per published change, so several edits of different kinds reach the
        // list together.
        for (int edits = 1 + static_cast<int>(random() % 3); edits > 0; --edits) {
          switch (random() % 6) {
            case 0:
              // size + 1 positions allow insertion after the last pool as well.
              pools.insert(pools.begin() + static_cast<std::ptrdiff_t>(pick(pools.size() + 1)),
                           makePool("Added " + std::to_string(++added), ResetRule::day, "UTC", 9));
              break;
            case 1:
              if (pools.size() > 1) pools.erase(pools.begin() + pick(pools.size()));
              break;
            case 2:
              pools[pick(pools.size())].name = "Renamed " + std::to_string(step);
              break;
            case 3: {
              // Both indexes are drawn from the size before the erase. After the erase, to can
              // equal the new size, which inserts at the end. For example, size 5 with from 1 and
              // to 4 erases down to four pools and then appends.
              const std::size_t from = pick(pools.size());
              const std::size_t to = pick(pools.size());
              Pool moved = pools[from];
              pools.erase(pools.begin() + static_cast<std::ptrdiff_t>(from));
              pools.insert(pools.begin() + static_cast<std::ptrdiff_t>(to), moved);
              break;
            }
            case 4:
              // Uses the same engine, so the shuffle is seeded too.
              std::shuffle(pools.begin(), pools.end(), random);
              break;
            default:
              // Only records an id. The selection is applied after the change has been published.
              chosen = pools[pick(pools.size())].id;
              break;
          }
        }
      });
      // exchange clears chosen, so each recorded pick is selected exactly once and never carries
      // over to later steps.
      if (chosen) scene.library().select(*std::exchange(chosen, std::nullopt));
      QCOMPARE(scene.names(), namesOf(scene.library().book().pools));
      const auto& pools = scene.library().book().pools;
      // The library's current pool, located by id in the book order, is the row the list must show
      // as the single selection.
      const auto current = std::find_if(pools.begin(), pools.end(), [&](const Pool& pool) {
        return pool.id == scene.library().current().id;
      });
      QCOMPARE(scene.chosenRow(), static_cast<int>(current - pools.begin()));
    }
    QCOMPARE(resets.count(), 0);
  }

  void namesTakeOneOrTwoLinesAsLaidOut() {
    // Names around the edge of a line in several scripts, with kerning, contextual forms
    // ("->"), marks, joining scripts, wide characters and emoji.
    const QStringList stems = {
        QStringLiteral("AVAVAVAVAVAVAVAVAVAVAVAVAV"),
        QStringLiteral("Render minutes for the team"),
        QStringLiteral("Typewriter WAVE Tokyo office"),
        QStringLiteral("build->deploy->ship->done->"),
        QStringLiteral("12:30 / 14:45 / 16:00 / 18:15"),
        QStringLiteral("R&D credits (Q1) & more & more"),
        QStringLiteral("Ελληνικά όρια για την ομάδα"),
        QStringLiteral("Кредиты студии для команды"),
        QStringLiteral("ข้อมูลเครดิตสตูดิโอสำหรับทีม"),
        QStringLiteral("رصيد الاستوديو للفريق كاملا"),
        QStringLiteral("スタジオのクレジット東京チーム"),
        QStringLiteral("Cafe\u0301 cre\u0301dits re\u0301sume\u0301 de\u0301ja\u0300"),
        QStringLiteral("Emoji \U0001F3A8\U0001F3AC\U0001F468\u200D\U0001F4BB credits"),
        QStringLiteral("soft\u00ADhyphen\u00ADated\u00ADname\u00ADhere"),
    };
    PoolBook book;
    for (const QString& stem : stems) {
      // Every prefix from 10 characters up to the whole stem is added, so each stem crosses the
      // wrap point one character at a time. Trimming makes some neighbouring prefixes equal:
      // "Render minutes" and "Render minutes " both become "Render minutes".
      for (int length = 10; length <= stem.size(); ++length) {
        const std::string name = stem.left(length).trimmed().toStdString();
        book.pools.push_back(makePool(name, ResetRule::rolling, "UTC", 60));
      }
    }
    Scene scene(book);
    auto* list = scene.list();
    const QFont font = list->font();
    // The expected height scales with the font's line spacing, not with the name's own glyph
    // heights.
    const int lineSpacing = QFontMetrics(font).lineSpacing();
    // The text width handed to the oracle, and the constants in the height check below, are fixed
    // by the test. If either changes in the list, this test breaks.
    const int width = list->viewport()->width() - 2 * 10 - 7 - 8;
    for (int row = 0; row < scene.model()->rowCount(); ++row) {
      const QString name = scene.model()->index(row, 0).data().toString();
      const int lines = laidOutLines(name, font, width);
      const int height = list->visualRect(scene.model()->index(row, 0)).height();
      // With a line spacing of 17, for example, a one-line row must be 20 + 17 + 4 = 41 high and a
      // two-line row 58. The test stops at the first mismatch and names the text, its line count
      // and the actual height.
      if (height != 2 * 10 + lines * lineSpacing + 4) {
        QFAIL(qPrintable(QStringLiteral("\"%1\" takes %2 lines, its row is %3 high")
                             .arg(name)
                             .arg(lines)
                             .arg(height)));
      }
    }
  }

  void rowsAreListItemsThatChoose() {
    // An ampersand and markup in names must come back verbatim as accessible names, neither taken
    // as mnemonics nor rendered as rich text.
    const PoolBook book{{makePool("R&D credits", ResetRule::rolling, "UTC", 60),
                         makePool("<b>Render</b> & co", ResetRule::rolling, "UTC", 60)}};
    Scene scene(book);
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(scene.list());
    QVERIFY(list);
    QCOMPARE(list->role(), QAccessible::List);
    QCOMPARE(list->text(QAccessible::Name), QStringLiteral("Quota pools"));
    QCOMPARE(list->childCount(), 2);
    QAccessibleInterface* first = list->child(0);
    QAccessibleInterface* second = list->child(1);
    QCOMPARE(first->role(), QAccessible::ListItem);
    QCOMPARE(first->text(QAccessible::Name), QStringLiteral("R&D credits"));
    QCOMPARE(second->text(QAccessible::Name), QStringLiteral("<b>Render</b> & co"));
    // The first pool starts out chosen, and rows are selected rather than checked.
    QVERIFY(first->state().selected);
    QVERIFY(!second->state().selected);
    QVERIFY(!first->state().checkable);

    // Its action chooses the pool; done on the chosen pool, it keeps it.
    QAccessibleActionInterface* action = second->actionInterface();
    QVERIFY(action);
    QVERIFY(!action->actionNames().isEmpty());
    // Only logged. The names themselves are not asserted, and the first one is used below.
    qInfo() << "row actions:" << action->actionNames();
    action->doAction(action->actionNames().first());
    QCOMPARE(scene.library().selected(), book.pools[1].id);
    // The selection state is read from fresh child interfaces after the action.
    QVERIFY(list->child(1)->state().selected);
    QVERIFY(!list->child(0)->state().selected);
    // Doing the action again on the pool that is already chosen must not deselect it or move the
    // choice.
    list->child(1)->actionInterface()->doAction(action->actionNames().first());
    QCOMPARE(scene.library().selected(), book.pools[1].id);
    QVERIFY(list->child(1)->state().selected);
  }

  void arrowsScrollToTheRowsTheyReach() {
    Scene scene(numbered(60));
    scene.window.activateWindow();
    QTRY_COMPARE(QApplication::focusWidget(), scene.list());
    // Sixty rows must overflow the viewport, or the scrolling checks would pass trivially.
    QVERIFY(scene.list()->verticalScrollBar()->isVisible());
    QVERIFY(!scene.rowInView(59));
    // End both chooses the last pool and scrolls it fully into view, pushing row 0 out.
    QTest::keyClick(scene.list(), Qt::Key_End);
    QCOMPARE(scene.library().selected(), scene.library().book().pools[59].id);
    QVERIFY(scene.rowInView(59));
    QVERIFY(!scene.rowInView(0));
    QTest::keyClick(scene.list(), Qt::Key_Home);
    QTest::keyClick(scene.list(), Qt::Key_Up);  // stays on the first
    // 39 presses from row 0 reach row 39, and each one moves the library's choice as well as the
    // view.
    for (int row = 1; row < 40; ++row) QTest::keyClick(scene.list(), Qt::Key_Down);
    QCOMPARE(scene.library().selected(), scene.library().book().pools[39].id);
    QVERIFY(scene.rowInView(39));
    // The editor follows the choice. Row 39 is "Pool 40" because numbered is 1-based.
    QCOMPARE(scene.board->findChild<QWidget*>("poolName")->property("text").toString(),
             QStringLiteral("Pool 40"));
  }

  void addPoolFollowsThePoolsAndStaysInViewWhenTheyScroll_data() {
    QTest::addColumn<int>("pools");
    // Three pools fit without scrolling; sixty overflow.
    QTest::newRow("three") << 3;
    QTest::newRow("sixty") << 60;
  }
  void addPoolFollowsThePoolsAndStaysInViewWhenTheyScroll() {
    QFETCH(int, pools);
    Scene scene(numbered(pools));
    auto* add = scene.board->findChild<QWidget*>("addPool");
    auto* sidebar = scene.board->findChild<QWidget*>("sidebar");
    const QRect list = scene.list()->geometry();
    // The button sits directly under the list with no gap, in both cases.
    QCOMPARE(add->geometry().top(), list.bottom() + 1);
    QVERIFY(add->isVisible());
    // Room left below the button while the pools fit; none once they scroll.
    const int below = sidebar->height() - add->geometry().bottom();
    QCOMPARE(scene.list()->verticalScrollBar()->isVisible(), pools == 60);
    if (pools == 60) {
      QCOMPARE(below, 21 + 1 + 1);  // the padding and the divider
    } else {
      QVERIFY(below > 100);
      // While the pools fit, the list is exactly as tall as its size hint, so the button follows
      // the last row.
      QCOMPARE(list.height(), scene.list()->sizeHint().height());
    }
  }

  void controlNAddsAPool() {
    Scene scene(numbered(2));
    scene.window.activateWindow();
    QTRY_VERIFY(scene.window.isActiveWindow());
    // The shortcut goes to whichever widget holds focus after activation, not to a chosen one.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_N, Qt::ControlModifier);
    // The editor may appear only after the event loop runs, so the check polls.
    QTRY_VERIFY(scene.board->findChild<PoolEditor*>() &&
                scene.board->findChild<PoolEditor*>()->isVisible());
    // An empty name field shows that the editor opened for a new pool, not for the current one.
    QCOMPARE(scene.board->findChild<QLineEdit*>("name")->text(), QString());
  }
};

QUORVEL_UI_TEST(SidebarTest)
#include "SidebarTest.moc"
