#include <QSignalSpy>
#include <QTest>

#include "UiFixture.h"
#include "UiTest.h"
#include "quorvel/ui/TrayItem.h"

using namespace quorvel;
using namespace quorvel::test;

namespace {

// Records what the tray item hands over.
class RecordingBackend final : public TrayBackend {
 public:
  void setTitle(const QString& title) override { titles.append(title); }
  void setIcon(const QIcon& icon) override {
    ++icons;
    lastIcon = icon;
  }
  void click(QRect anchor) { emit activated(anchor); }

  QStringList titles;
  int icons = 0;
  QIcon lastIcon;
};

struct Tray {
  TestLibrary store;
  RecordingBackend* backend;
  std::unique_ptr<TrayItem> item;

  Tray() {
    auto recording = std::make_unique<RecordingBackend>();
    backend = recording.get();
    item = std::make_unique<TrayItem>(store.library, std::move(recording));
  }
};

}  // namespace

class TrayItemTest : public QObject {
  Q_OBJECT

 private slots:
  void anEmptyBookShowsTheNameAndTheTimer() {
    Tray tray;
    QCOMPARE(tray.item->title(), QStringLiteral("◷ Quorvel"));
    QCOMPARE(tray.backend->titles, QStringList{QStringLiteral("◷ Quorvel")});
    QCOMPARE(tray.item->figure(), TrayFigure{});
    QCOMPARE(tray.backend->icons, 1);
    QVERIFY(!tray.backend->lastIcon.isNull());
  }

  void theTitleAndFigureFollowEachPublication() {
    Tray tray;
    tray.store.addPool("Studio", 60, 23);
    QCOMPARE(tray.item->title(), QStringLiteral("◷ 37 · 5h 0m"));
    QCOMPARE(tray.item->figure().number, 37);
    QCOMPARE(tray.backend->icons, 2);
    // The label follows the first pool only.
    tray.store.addPool("Second", 10);
    QCOMPARE(tray.item->title(), QStringLiteral("◷ 37 · 5h 0m"));
    QCOMPARE(tray.backend->icons, 2);
  }

  void theMenuClockMovesTheCountdownAndRedrawsOnlyAChangedFigure() {
    Tray tray;
    tray.store.addPool("Studio", 60, 23);
    const int iconsBefore = tray.backend->icons;
    tray.store.clock->advance(Seconds(30));
    QVERIFY(tray.store.menuTimer.fire());
    QCOMPARE(tray.item->title(), QStringLiteral("◷ 37 · 5h 0m"));
    tray.store.clock->advance(Seconds(60));
    QVERIFY(tray.store.menuTimer.fire());
    QCOMPARE(tray.item->title(), QStringLiteral("◷ 37 · 4h 59m"));
    // The units left did not change: no new icon.
    QCOMPARE(tray.backend->icons, iconsBefore);
    // Five hours on, the entry has returned.
    tray.store.clock->advance(Seconds(5 * 3600));
    QVERIFY(tray.store.menuTimer.fire());
    QCOMPARE(tray.item->title(), QStringLiteral("◷ 60 left"));
    QCOMPARE(tray.item->figure().number, 60);
    QCOMPARE(tray.backend->icons, iconsBefore + 1);
  }

  void theFigureBecomesAGaugePastThreeDigits_data() {
    QTest::addColumn<qint64>("capacity");
    QTest::addColumn<qint64>("used");
    QTest::addColumn<qint64>("number");
    QTest::addColumn<qint64>("eighths");
    QTest::addColumn<bool>("low");
    QTest::newRow("37 of 60") << qint64(60) << qint64(23) << qint64(37) << qint64(4) << false;
    QTest::newRow("12 of 60 is low") << qint64(60) << qint64(48) << qint64(12) << qint64(1) << true;
    QTest::newRow("none left") << qint64(60) << qint64(60) << qint64(0) << qint64(0) << true;
    QTest::newRow("999 of 1000") << qint64(1000) << qint64(1) << qint64(999) << qint64(7) << false;
    QTest::newRow("10000000 full")
        << qint64(10000000) << qint64(0) << qint64(-1) << qint64(8) << false;
    QTest::newRow("4000000 of 10000000")
        << qint64(10000000) << qint64(6000000) << qint64(-1) << qint64(3) << false;
  }
  void theFigureBecomesAGaugePastThreeDigits() {
    QFETCH(qint64, capacity);
    QFETCH(qint64, used);
    QFETCH(qint64, number);
    QFETCH(qint64, eighths);
    QFETCH(bool, low);
    Tray tray;
    tray.store.addPool("Pool", capacity, used);
    QCOMPARE(tray.item->figure().kind, TrayFigure::Kind::pool);
    QCOMPARE(tray.item->figure().number, number);
    QCOMPARE(tray.item->figure().eighths, eighths);
    QCOMPARE(tray.item->figure().low, low);
  }

  void aClickIsPassedOnWithItsPlace() {
    Tray tray;
    QSignalSpy clicks(tray.item.get(), &TrayItem::activated);
    tray.backend->click(QRect(700, 0, 22, 22));
    QCOMPARE(clicks.size(), 1);
    QCOMPARE(clicks.front().front().toRect(), QRect(700, 0, 22, 22));
  }
};

QUORVEL_UI_TEST(TrayItemTest)
#include "TrayItemTest.moc"
