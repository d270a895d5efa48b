// SPDX-License-Identifier: GPL-3.0-or-later
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "UiFixture.h"
#include "UiTest.h"
#include "quorvel/ui/MenuPanel.h"
#include "support/FakeTimeline.h"

using namespace quorvel;
using namespace quorvel::test;

namespace {

// Members are built in declaration order, so store and timeline exist before the panel's
// initializer reads them. Reordering the fields would pass unbuilt objects to MenuPanel.
struct Panel {
  TestLibrary store;
  testing::FakeTimeline timeline;
  MenuPanel panel{store.library, timeline.make()};
};

// The texts of the panel's labels, top to bottom.
QStringList visibleTexts(const MenuPanel& panel) {
  // findChildren searches recursively, so labels nested in row widgets are included too.
  QList<QLabel*> labels = panel.findChildren<QLabel*>();
  // Hidden labels and empty ones are dropped, so only text a user would see is compared.
  labels.removeIf([](QLabel* label) { return !label->isVisible() || label->text().isEmpty(); });
  // Sorting by the label's top edge in panel coordinates gives reading order. The stable sort
  // keeps labels that share a row in findChildren order.
  std::ranges::stable_sort(labels, [&](QLabel* a, QLabel* b) {
    return a->mapTo(&panel, QPoint()).y() < b->mapTo(&panel, QPoint()).y();
  });
  QStringList texts;
  for (QLabel* label : labels) texts.append(label->text());
  return texts;
}

// Returns the first descendant button whose text matches exactly, or nullptr when none does.
QPushButton* button(const MenuPanel& panel, const QString& text) {
  for (QPushButton* candidate : panel.findChildren<QPushButton*>()) {
    if (candidate->text() == text) return candidate;
  }
  return nullptr;
}

}  // namespace

class MenuPanelTest : public QObject {
  Q_OBJECT

 private slots:
  void anEmptyBookInvitesTheFirstPool() {
    Panel fixture;
    // The anchor is a 22 px icon near the top of the screen; the test only checks text and width,
    // not the panel's place.
    fixture.panel.popUp(QRect(600, 0, 22, 22));
    QCOMPARE(visibleTexts(fixture.panel),
             (QStringList{QStringLiteral("Quorvel"),
                          QStringLiteral("Add your first quota pool to see its balance here.")}));
    // The panel keeps a fixed width of 280 whatever it shows.
    QCOMPARE(fixture.panel.width(), 280);
  }

  // While the library cannot be read the panel says so in one line, above the way to the
  // explanation.
  void anUnreadableLibraryIsSaidInOneLine() {
    FileLibrary unreadable("[]");
    testing::FakeTimeline timeline;
    MenuPanel panel(*unreadable.library, timeline.make());
    panel.popUp(QRect(600, 0, 22, 22));
    QCOMPARE(visibleTexts(panel),
             (QStringList{QStringLiteral("Quorvel"),
                          QStringLiteral("The pool library could not be read.")}));
    // Even with the library unreadable, the way to the manager stays open and emits one request
    // per click.
    QSignalSpy open(&panel, &MenuPanel::openManagerRequested);
    button(panel, QStringLiteral("Open pool manager"))->click();
    QCOMPARE(open.size(), 1);
  }

  // The panel opens against the item, outside the bar it sits in, on the screen's free area.
  void thePanelOpensOutsideTheBar_data() {
    // Each row feeds panelPosition a 280 × 200 panel. Horizontally the panel is centred on the
    // anchor and then kept on screen. For example, an icon spanning x 500–521 has centre 510, and
    // 510 − 140 = 370. A click at x 1000 would overflow the 1024 px screen, so the panel sits at
    // 1024 − 280 = 744. Vertically it touches the bar: below a top bar at y 32, or above a bottom
    // bar at 568 − 200 = 368.
    QTest::addColumn<QRect>("anchor");
    QTest::addColumn<QRect>("bar");
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QPoint>("at");
    const QRect screen(0, 0, 1024, 600);
    const QRect top(0, 0, 1024, 32), bottom(0, 568, 1024, 32), left(0, 0, 40, 600);
    QTest::newRow("a click in a top bar")
        << QRect(1000, 16, 1, 1) << top << screen << QPoint(744, 32);
    // With no bar rectangle, the free area that starts at y 32 yields the same place as the known
    // top bar.
    QTest::newRow("a click in a top bar, free area known")
        << QRect(1000, 16, 1, 1) << QRect() << screen.adjusted(0, 32, 0, 0) << QPoint(744, 32);
    QTest::newRow("an icon in a top bar")
        << QRect(500, 5, 22, 22) << top << screen << QPoint(370, 32);
    QTest::newRow("a click in a bottom bar")
        << QRect(990, 580, 1, 1) << bottom << screen << QPoint(744, 368);
    // Centring this icon would give 110 − 140 = −30, so the expected x is held at the screen's
    // left edge, 0.
    QTest::newRow("an icon in a bottom bar, free area known")
        << QRect(100, 573, 22, 22) << QRect() << screen.adjusted(0, 0, 0, -32) << QPoint(0, 368);
    // The bar here is only the host's small corner window, yet the panel still opens above it and
    // is pulled left to fit the screen.
    QTest::newRow("an icon in a tray host's own corner window")
        << QRect(1001, 569, 22, 30) << QRect(1000, 568, 24, 32) << screen << QPoint(744, 368);
    // A left bar puts the panel just right of it at x 40, centred vertically on the click: 300 −
    // 100 = 200.
    QTest::newRow("a click in a left bar")
        << QRect(20, 300, 1, 1) << left << screen << QPoint(40, 200);
    // With no bar and the whole screen free, the panel opens one pixel below the anchor's bottom,
    // at 10 + 1 = 11.
    QTest::newRow("nothing known: below the point")
        << QRect(700, 10, 1, 1) << QRect() << screen << QPoint(560, 11);
  }
  void thePanelOpensOutsideTheBar() {
    QFETCH(QRect, anchor);
    QFETCH(QRect, bar);
    QFETCH(QRect, available);
    QFETCH(QPoint, at);
    QCOMPARE(panelPosition(anchor, bar, available, QSize(280, 200)), at);
  }

  // At most eight pools get rows; a ninth and tenth are left out.
  void rowsListTheFirstEightPoolsInBookOrder_data() {
    QTest::addColumn<int>("pools");
    QTest::addColumn<int>("rows");
    QTest::newRow("one") << 1 << 1;
    QTest::newRow("exactly eight") << 8 << 8;
    QTest::newRow("ten") << 10 << 8;
  }
  void rowsListTheFirstEightPoolsInBookOrder() {
    QFETCH(int, pools);
    QFETCH(int, rows);
    Panel fixture;
    // Pool i is added with 10·i and i, and the rows are expected to read 9·i / 10·i, so Pool 3
    // shows 27 / 30.
    for (int i = 1; i <= pools; ++i) fixture.store.addPool("Pool " + std::to_string(i), 10 * i, i);
    fixture.panel.popUp(QRect(600, 0, 22, 22));
    QStringList expected{QStringLiteral("Quorvel")};
    for (int i = 1; i <= rows; ++i)
      expected << QStringLiteral("Pool %1").arg(i)
               << QStringLiteral("%1 / %2").arg(9 * i).arg(10 * i);
    QCOMPARE(visibleTexts(fixture.panel), expected);
  }

  // Figures carry no group separators, so ten million prints as 10000000.
  void figuresArePlainDigits() {
    Panel fixture;
    fixture.store.addPool("Studio credits", 60, 23);
    fixture.store.addPool("Render farm", 10000000);
    // An empty anchor rectangle is accepted; these tests read only the content, not the position.
    fixture.panel.popUp({});
    QCOMPARE(visibleTexts(fixture.panel),
             (QStringList{QStringLiteral("Quorvel"), QStringLiteral("Studio credits"),
                          QStringLiteral("37 / 60"), QStringLiteral("Render farm"),
                          QStringLiteral("10000000 / 10000000")}));
  }

  void aLongNameStaysOnOneLine() {
    Panel fixture;
    // An 80-character name must end in an ellipsis (U+2026) instead of widening the panel past
    // 280.
    fixture.store.addPool(std::string(80, 'W'), 60);
    fixture.panel.popUp({});
    const QStringList texts = visibleTexts(fixture.panel);
    QVERIFY(texts.at(1).endsWith(QChar(0x2026)));
    QCOMPARE(fixture.panel.width(), 280);
  }

  // The clock was advanced 7 s, so the first redraw must carry that exact instant rather than a
  // rounded tick. Every later tick redraws at the instant the timeline fires with.
  void opensAtThePresentAndRedrawsOnEachTick() {
    Panel fixture;
    fixture.store.addPool("Studio", 60, 23);
    QSignalSpy redraws(&fixture.panel, &MenuPanel::redrawn);
    // 7 s past a multiple of 15 s: the panel opens on the present, as the tray shows it.
    fixture.store.clock->advance(Seconds(7));
    fixture.panel.popUp({});
    QVERIFY(fixture.timeline.running());
    QCOMPARE(redraws.size(), 1);
    QCOMPARE(redraws.at(0).at(0).value<Instant>(), kNewYear2025 + Seconds(7));
    // Each tick redraws at the tick's own instant: five hours on, the units are back.
    const Instant later = kNewYear2025 + Seconds(5 * 3600);
    // fire returns true only while the timeline runs. Five hours later the used units have
    // returned, so the row reads 60 / 60.
    QVERIFY(fixture.timeline.fire(later));
    QCOMPARE(redraws.at(1).at(0).value<Instant>(), later);
    QVERIFY(visibleTexts(fixture.panel).contains(QStringLiteral("60 / 60")));
  }

  // Hiding stops the timeline. After that, neither a store publication nor a tick causes a redraw,
  // and the redraw count stays where closing left it.
  void aHiddenPanelDoesNoWork() {
    Panel fixture;
    QSignalSpy redraws(&fixture.panel, &MenuPanel::redrawn);
    fixture.store.addPool("Studio", 60);
    QVERIFY(!fixture.timeline.running());
    fixture.panel.popUp({});
    fixture.panel.hide();
    QVERIFY(!fixture.timeline.running());
    const auto afterClose = redraws.size();
    fixture.store.addPool("Second", 10);
    // menuTimer.fire returning true shows the store did publish the new pool while the panel was
    // hidden.
    QVERIFY(fixture.store.menuTimer.fire());
    QVERIFY(!fixture.timeline.fire(kNewYear2025 + Seconds(15)));
    QCOMPARE(redraws.size(), afterClose);
    // Opened again, it shows the book as it is now.
    fixture.panel.popUp({});
    QVERIFY(visibleTexts(fixture.panel).contains(QStringLiteral("Second")));
  }

  // With the panel open, a publication alone redraws it; no tick is needed for the new pool to
  // show.
  void anOpenPanelRedrawsOnPublication() {
    Panel fixture;
    fixture.panel.popUp({});
    fixture.store.addPool("Studio", 60);
    QVERIFY(visibleTexts(fixture.panel).contains(QStringLiteral("60 / 60")));
  }

  // Focus starts on the open button and Tab cycles through the two buttons only. Return presses
  // the focused button, emits its signal and hides the panel. Escape hides it without emitting
  // anything, so the total stays at two.
  void theKeyboardMovesBetweenTheButtonsAndPresses() {
    Panel fixture;
    QSignalSpy open(&fixture.panel, &MenuPanel::openManagerRequested);
    QSignalSpy quit(&fixture.panel, &MenuPanel::quitRequested);
    QPushButton* openButton = button(fixture.panel, QStringLiteral("Open pool manager"));
    QPushButton* quitButton = button(fixture.panel, QStringLiteral("Quit Quorvel"));
    QVERIFY(openButton && quitButton);

    fixture.panel.popUp({});
    QVERIFY(QTest::qWaitForWindowExposed(&fixture.panel));
    QCOMPARE(QApplication::focusWidget(), openButton);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), quitButton);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), openButton);
    QTest::keyClick(openButton, Qt::Key_Return);
    QCOMPARE(open.size(), 1);
    QVERIFY(!fixture.panel.isVisible());

    fixture.panel.popUp({});
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTest::keyClick(quitButton, Qt::Key_Return);
    QCOMPARE(quit.size(), 1);

    fixture.panel.popUp({});
    QTest::keyClick(&fixture.panel, Qt::Key_Escape);
    QVERIFY(!fixture.panel.isVisible());
    QCOMPARE(open.size() + quit.size(), 2);
  }

  // A toggle right after the panel closed is ignored, so the second toggle call does not reopen
  // it. After a 350 ms pause a toggle opens the panel again.
  void theSameClickThatClosedThePanelDoesNotReopenIt() {
    Panel fixture;
    fixture.panel.toggle({});
    QVERIFY(fixture.panel.isVisible());
    fixture.panel.toggle({});
    QVERIFY(!fixture.panel.isVisible());
    fixture.panel.toggle({});
    QVERIFY(!fixture.panel.isVisible());
    QTest::qWait(350);
    fixture.panel.toggle({});
    QVERIFY(fixture.panel.isVisible());
  }
};

QUORVEL_UI_TEST(MenuPanelTest)
#include "MenuPanelTest.moc"
