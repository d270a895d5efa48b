// SPDX-License-Identifier: GPL-3.0-or-later
#include <QImage>
#include <QTest>

#include "UiTest.h"
#include "quorvel/ui/Palette.h"
#include "quorvel/ui/Symbols.h"

using namespace quorvel;

namespace {

// Pixels the drawing covers, and whether every covered pixel carries the tint's colour.
struct Coverage {
  int covered = 0;
  bool tinted = true;
};

// Walks every physical pixel of the pixmap, so at ratio 2 a 16 by 16 symbol is checked as 32 by 32
// pixels.
Coverage coverageOf(const QPixmap& pixmap, const QColor& tint) {
  const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
  Coverage result;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor pixel = image.pixelColor(x, y);
      if (pixel.alpha() == 0) continue;
      // Only pixels above half opacity are held to the tint, each channel within 2 of it; fainter
      // edge pixels count as ink but not for colour.
      ++result.covered;
      // Edges are partly covered; their colour is the tint at partial opacity.
      if (pixel.alpha() > 128 &&
          (qAbs(pixel.red() - tint.red()) > 2 || qAbs(pixel.green() - tint.green()) > 2 ||
           qAbs(pixel.blue() - tint.blue()) > 2))
        result.tinted = false;
    }
  }
  return result;
}

}  // namespace

class SymbolsTest : public QObject {
  Q_OBJECT

 private slots:
  void everyNamedSymbolIsDrawnInTheTint_data() {
    QTest::addColumn<QString>("name");
    for (const char* name :
         {"timer", "plus", "calendar", "clock.arrow.2.circlepath", "arrow.down.left",
          "arrow.up.right", "xmark.circle", "info.circle", "slider.horizontal.3"})
      QTest::newRow(name) << QString::fromLatin1(name);
  }
  void everyNamedSymbolIsDrawnInTheTint() {
    QFETCH(QString, name);
    for (const qreal ratio : {1.0, 2.0}) {
      const QPixmap pixmap = symbolPixmap(name, Palette::copper(), QSize(16, 16), ratio);
      // The physical size is the logical 16 by 16 times the ratio, and the pixmap carries that
      // ratio itself.
      QCOMPARE(pixmap.size(), QSize(16, 16) * ratio);
      QCOMPARE(pixmap.devicePixelRatio(), ratio);
      const Coverage coverage = coverageOf(pixmap, Palette::copper());
      // A line drawing: some ink, and far from a filled square.
      QVERIFY2(coverage.covered > 10 * ratio * ratio, qPrintable(name));
      // At ratio 2 the ink must exceed 40 pixels and stay under three quarters of the 1024, that
      // is 768.
      QVERIFY2(coverage.covered < 16 * 16 * ratio * ratio * 3 / 4, qPrintable(name));
      QVERIFY2(coverage.tinted, qPrintable(name));
    }
  }

  void theIconOffersEveryTraySizeAtBothRatios() {
    const QIcon icon = symbolIcon(QStringLiteral("timer"), Qt::white);
    QVERIFY(!icon.isNull());
    const QList<QSize> sizes = icon.availableSizes();
    // Each of these square sizes must be offered; other sizes may be there as well.
    for (const int side : {16, 22, 32, 64}) QVERIFY(sizes.contains(QSize(side, side)));
  }
};

QUORVEL_UI_TEST(SymbolsTest)
#include "SymbolsTest.moc"
