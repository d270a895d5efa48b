// SPDX-License-Identifier: GPL-3.0-or-later
#include <QFile>
#include <QLabel>
#include <QScreen>
#include <QTest>

#include "UiFixture.h"
#include "UiTest.h"
#include "quorvel/ui/ManagerWindow.h"
#include "support/FakeTimeline.h"

using namespace quorvel;
using namespace quorvel::test;

namespace {

// Reads only direct child labels and keeps those not explicitly hidden. isHidden is used instead
// of isVisible, so the notices can be read on a window that was never shown, as the notice test
// does.
QStringList shownNotices(const ManagerWindow& window) {
  QStringList texts;
  for (QLabel* label : window.findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
    if (!label->isHidden()) texts << label->text();
  }
  return texts;
}

}  // namespace

class ManagerWindowTest : public QObject {
  Q_OBJECT

 private slots:
  // The expected size is 960 × 650 cut to the available area in each direction. For example, 960 ×
  // 578 available gives 960 × 578, and 800 wide gives 800 × 650. An empty rectangle gives the full
  // 960 × 650.
  void theDefaultSizeFitsTheScreen_data() {
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QSize>("size");
    QTest::newRow("a large screen") << QRect(0, 0, 1920, 1050) << QSize(960, 650);
    QTest::newRow("1440 x 900 at 144 dpi, a bar at the top")
        << QRect(0, 22, 960, 578) << QSize(960, 578);
    QTest::newRow("narrow") << QRect(0, 0, 800, 1000) << QSize(800, 650);
    QTest::newRow("unknown") << QRect() << QSize(960, 650);
  }
  void theDefaultSizeFitsTheScreen() {
    QFETCH(QRect, available);
    QFETCH(QSize, size);
    QCOMPARE(ManagerWindow::defaultSize(available), size);
  }

  // The offscreen screen is 800 × 600: the window opens within it.
  void theWindowOpensWithinTheScreen() {
    TestLibrary store(true);
    testing::FakeTimeline timeline;
    ManagerWindow window(store.library, timeline.make());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The short wait lets pending geometry events arrive before the frame geometry is compared
    // with the screen's free area.
    QTest::qWait(50);
    const QRect available = window.screen()->availableGeometry();
    QVERIFY2(available.contains(window.frameGeometry()),
             qPrintable(QStringLiteral("%1x%2").arg(window.width()).arg(window.height())));
  }

  void theNoticesFollowTheTrayAndTheLibrary() {
    // A library file holding "[]" leaves the library unreadable, as the next line checks. The one
    // notice then carries the store's explanation followed by the file, the cause and advice.
    FileLibrary broken("[]");
    QVERIFY(broken.library->unreadable());
    testing::FakeTimeline timeline;
    ManagerWindow window(*broken.library, timeline.make());
    const QStringList notices = shownNotices(window);
    QCOMPARE(notices.size(), 1);
    QCOMPARE(notices.front(),
             QStringLiteral("The pool library could not be read, so changes are paused.\n") +
                 readFailureDetails(*broken.library));
    QVERIFY(notices.front().contains(QStringLiteral("File: ") + broken.path));
    QVERIFY(notices.front().contains(QStringLiteral("Cause: ") +
                                     QString::fromStdString(broken.library->readFailure())));
    QVERIFY(notices.front().contains(QStringLiteral("move it aside")));

    // The tray notice adds a second label and clearing it removes that label again. The
    // unreadable-library notice stays shown in both states.
    window.setTrayMissing(true);
    QVERIFY(window.trayMissing());
    QCOMPARE(shownNotices(window).size(), 2);
    window.setTrayMissing(false);
    QCOMPARE(shownNotices(window).size(), 1);

    // A library that reads has nothing to add to the store's own error line.
    TestLibrary fine;
    // A readable library gives empty details and no notices at all, so the window shows no notice
    // labels.
    QCOMPARE(readFailureDetails(fine.library), QString());
    ManagerWindow plain(fine.library, timeline.make());
    QCOMPARE(shownNotices(plain), QStringList());
  }
};

QUORVEL_UI_TEST(ManagerWindowTest)
#include "ManagerWindowTest.moc"
