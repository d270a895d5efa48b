// SPDX-License-Identifier: GPL-3.0-or-later
#include <QTest>

#include "UiTest.h"
#include "quorvel/ui/Palette.h"

using namespace quorvel;

class PaletteTest : public QObject {
  Q_OBJECT

 private slots:
  // Each colour is compared with its red, green, blue and alpha fractions to within 1e-3. The
  // tolerance absorbs the rounding of QColor's integer channels.
  void coloursComeFromTheirFractions_data() {
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<double>("red");
    QTest::addColumn<double>("green");
    QTest::addColumn<double>("blue");
    QTest::addColumn<double>("opacity");
    QTest::newRow("paper") << Palette::paper() << 0.97 << 0.965 << 0.94 << 1.0;
    QTest::newRow("forest") << Palette::forest() << 0.22 << 0.255 << 0.235 << 1.0;
    QTest::newRow("mint") << Palette::mint() << 0.83 << 0.9 << 0.78 << 1.0;
    QTest::newRow("ink") << Palette::ink() << 0.14 << 0.17 << 0.15 << 1.0;
    QTest::newRow("copper") << Palette::copper() << 0.61 << 0.29 << 0.105 << 1.0;
    QTest::newRow("shade") << Palette::shade() << 0.0 << 0.0 << 0.0 << 0.16;
  }
  void coloursComeFromTheirFractions() {
    QFETCH(QColor, colour);
    QFETCH(double, red);
    QFETCH(double, green);
    QFETCH(double, blue);
    QFETCH(double, opacity);
    QVERIFY(qAbs(colour.redF() - red) < 1e-3);
    QVERIFY(qAbs(colour.greenF() - green) < 1e-3);
    QVERIFY(qAbs(colour.blueF() - blue) < 1e-3);
    QVERIFY(qAbs(colour.alphaF() - opacity) < 1e-3);
  }

  // Two calls return the same address, so the palette hands out references to one stored colour
  // rather than building a new one per call.
  void aColourIsBuiltOnce() { QCOMPARE(&Palette::forest(), &Palette::forest()); }

  // Shade is black at 0.16 opacity. Over white each channel becomes 1 − 0.16 = 0.84, a light grey.
  void shadeOverWhiteIsALightGrey() {
    const QColor& shade = Palette::shade();
    const double grey = 1.0 - shade.alphaF();
    QVERIFY(qAbs(grey - 0.84) < 1e-3);
  }
};

QUORVEL_UI_TEST(PaletteTest)
#include "PaletteTest.moc"
