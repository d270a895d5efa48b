// SPDX-License-Identifier: GPL-3.0-or-later
// Everything the app draws keeps its own light scheme under a dark desktop palette, with text
// that reads: at least 4.5 : 1 against what is behind it.

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QCompleter>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QTest>
#include <QToolTip>

#include <cmath>
#include <expected>
#include <functional>
#include <map>
#include <string>

#include "BoardFixture.h"
#include "UiTest.h"
#include "quorvel/ui/AlertsEditor.h"
#include "quorvel/ui/ManagerWindow.h"
#include "quorvel/ui/MenuPanel.h"
#include "quorvel/ui/PoolEditor.h"
#include "quorvel/ui/Style.h"
#include "quorvel/ui/UnitsLeftEditor.h"
#include "quorvel/ui/UsageEditor.h"
#include "support/Files.h"

using namespace quorvel;
using namespace quorvel::test;

namespace {

// A dark desktop scheme: light text on dark grey, as a dark colour scheme gives every app.
QPalette darkDesktop() {
  // The same colours go into the active, inactive and disabled groups, so no widget state falls
  // back to a light colour.
  QPalette palette;
  for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    palette.setColor(group, QPalette::Window, QColor(0x2b, 0x2b, 0x2b));
    palette.setColor(group, QPalette::WindowText, Qt::white);
    palette.setColor(group, QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
    palette.setColor(group, QPalette::AlternateBase, QColor(0x35, 0x35, 0x35));
    palette.setColor(group, QPalette::Text, Qt::white);
    palette.setColor(group, QPalette::Button, QColor(0x3c, 0x3c, 0x3c));
    palette.setColor(group, QPalette::ButtonText, Qt::white);
    palette.setColor(group, QPalette::ToolTipBase, QColor(0x10, 0x10, 0x10));
    palette.setColor(group, QPalette::ToolTipText, Qt::white);
    palette.setColor(group, QPalette::PlaceholderText, QColor(0xa0, 0xa0, 0xa0));
    palette.setColor(group, QPalette::Light, QColor(0x50, 0x50, 0x50));
    palette.setColor(group, QPalette::Midlight, QColor(0x45, 0x45, 0x45));
    palette.setColor(group, QPalette::Mid, QColor(0x30, 0x30, 0x30));
    palette.setColor(group, QPalette::Dark, QColor(0x20, 0x20, 0x20));
    palette.setColor(group, QPalette::Highlight, QColor(0x3d, 0xae, 0xe9));
    palette.setColor(group, QPalette::HighlightedText, Qt::white);
  }
  return palette;
}

// Undoes the sRGB transfer curve for one component in 0 to 1: 0.5 becomes about 0.214, while small
// values are just divided by 12.92.
double channel(double c) {
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// Relative luminance from the linear components: white gives 1, black 0, pure green 0.7152.
double luminance(QColor colour) {
  return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) +
         0.0722 * channel(colour.blueF());
}

// The contrast ratio of two opaque colours, from 1 to 21.
double contrast(QColor a, QColor b) {
  // Lighter over darker, each plus 0.05: white on black is 1.05 / 0.05 = 21, and equal colours
  // give 1.
  const double la = luminance(a);
  const double lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// `colour` over `under`, as the eye gets it.
QColor over(QColor colour, QColor under) {
  // Blends each channel by the top colour's alpha and returns an opaque colour: black at half
  // alpha over white gives 0.5 in each channel.
  const double alpha = colour.alphaF();
  return QColor::fromRgbF(
      static_cast<float>(colour.redF() * alpha + under.redF() * (1 - alpha)),
      static_cast<float>(colour.greenF() * alpha + under.greenF() * (1 - alpha)),
      static_cast<float>(colour.blueF() * alpha + under.blueF() * (1 - alpha)));
}

// The window drawn at twice its size, so that the strokes of small text are solid pixels.
QImage drawn(QWidget* window) {
  // Twice the window's size in pixels with device pixel ratio 2, so render draws in logical
  // coordinates at double resolution; magenta marks any pixel the window leaves unpainted.
  QImage image(window->size() * 2, QImage::Format_RGB32);
  image.setDevicePixelRatio(2.0);
  image.fill(Qt::magenta);
  window->render(&image);
  return image;
}

// The first matching widget kind decides; an empty line edit is judged by its placeholder, an
// editable combo yields nothing, and any other widget may give its text in a shownText property,
// else nothing.
QString shownText(QWidget* widget) {
  if (auto* label = qobject_cast<QLabel*>(widget)) return label->text();
  if (auto* button = qobject_cast<QAbstractButton*>(widget)) return button->text();
  if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
    return edit->text().isEmpty() ? edit->placeholderText() : edit->text();
  }
  if (auto* combo = qobject_cast<QComboBox*>(widget)) {
    return combo->isEditable() ? QString() : combo->currentText();
  }
  return widget->property("shownText").toString();
}

// The contrast of the text in `area` of `image`: the most common colour there is what lies
// behind it, the pixel farthest from that is the text.
double textContrast(const QImage& image, QRect area) {
  // Counts each distinct colour in the area, whose bounds are inclusive image pixels.
  std::map<QRgb, int> counts;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) ++counts[image.pixel(x, y)];
  }
  // An empty area has nothing to read and passes with the highest ratio.
  if (counts.empty()) return 21.0;
  // The most frequent colour; on a tie max_element keeps the first, which is the lowest colour
  // value.
  const QRgb background = std::max_element(counts.begin(), counts.end(), [](auto a, auto b) {
                            return a.second < b.second;
                          })->first;
  // Starting at 1, the ratio of an area of one colour; any pixel unlike the background, text or
  // not, can raise it.
  double best = 1.0;
  for (const auto& [pixel, count] : counts) {
    best = std::max(best, contrast(QColor(pixel), QColor(background)));
  }
  return best;
}

// Every text a window shows, with its contrast; "name: ratio" for those below 4.5.
QStringList unreadableTexts(QWidget* window) {
  // The window is drawn once and each widget's area is cut from that image.
  const QImage image = drawn(window);
  QStringList faults;
  int checked = 0;
  for (QWidget* widget : window->findChildren<QWidget*>()) {
    // Widgets belonging to another window, such as open popups, and widgets hidden within this
    // window are skipped.
    if (widget->window() != window || !widget->isVisibleTo(window)) continue;
    const QString text = shownText(widget);
    if (text.trimmed().isEmpty()) continue;
    // Frames and focus rings stay out: only the inside, where the text is.
    const int inset = qobject_cast<QLabel*>(widget) ? 0 : 3;
    // Labels keep their full rectangle; other widgets lose 3 logical pixels on each side.
    const QRect logical = QRect(widget->mapTo(window, QPoint()), widget->size())
                              .adjusted(inset, inset, -inset, -inset);
    // Logical coordinates are doubled to image pixels, then clipped to the image.
    const QRect area = QRect(logical.topLeft() * 2, logical.size() * 2).intersected(image.rect());
    if (area.isEmpty()) continue;
    ++checked;
    const double ratio = textContrast(image, area);
    if (ratio < 4.5) {
      // Each fault names the widget's class, its text and the ratio to two decimal places.
      faults << QStringLiteral("%1 \"%2\": %3")
                    .arg(QString::fromLatin1(widget->metaObject()->className()), text)
                    .arg(ratio, 0, 'f', 2);
    }
  }
  // A window where nothing was measured fails, so a row cannot pass by checking no text.
  if (checked == 0) faults << QStringLiteral("no text checked");
  return faults;
}

// The open window named `name`.
QWidget* topWindow(const char* name) {
  // Searches every top-level widget; a hidden one with the name does not count, and none found
  // gives nullptr, which the data-driven test rejects.
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (top->objectName() == QLatin1String(name) && top->isVisible()) return top;
  }
  return nullptr;
}

// Every surface of the app, built under the dark desktop.
struct Surfaces : ManagerScene {
  testing::FakeTimeline panelTimeline;
  // Owning the panel keeps it alive after a row's builder returns its raw pointer.
  std::unique_ptr<MenuPanel> panel;
  explicit Surfaces(const PoolBook& book = {}) : ManagerScene(book) {
    // Alerts on with a 20 percent low threshold, set before offerAlerts.
    alertSettings = {.alerts = true, .low = LowThreshold::percentage(20)};
    offerAlerts();
  }
  void press(const char* name) {
    QTest::mouseClick(board->findChild<QAbstractButton*>(name), Qt::LeftButton);
  }
};

PoolBook twoPools() {
  return PoolBook{{makePool("R&D credits", ResetRule::anniversary, "Asia/Tokyo", 60,
                            {{3600.0, 12}, {600.0, 5}}),
                   makePool("Render farm", ResetRule::rolling, "UTC", 100, {{60.0, 4}})}};
}

using Build = std::function<QWidget*(Surfaces&)>;

}  // namespace

// Registers the builder type so it can be a QTest data column and be read back by QFETCH.
Q_DECLARE_METATYPE(Build)

class ThemeTest : public QObject {
  Q_OBJECT

  QPalette saved_;

 private slots:
  void init() {
    // QtTest calls init before each test function and cleanup after it, so every test runs under
    // the dark desktop and the earlier palette comes back.
    saved_ = QApplication::palette();
    QApplication::setPalette(darkDesktop());
  }
  void cleanup() {
    // Message boxes opened by a row, such as the delete and error alerts, are closed so they do
    // not carry into the next test.
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (auto* alert = qobject_cast<QMessageBox*>(top)) alert->close();
    }
    QApplication::setPalette(saved_);
  }

  void everySurfaceReadsUnderADarkDesktop_data() {
    QTest::addColumn<bool>("empty");
    QTest::addColumn<Build>("build");
    // Each row gives a builder that opens its surface and returns it; the empty flag picks an
    // empty book instead of two pools.
    QTest::newRow("panel") << false << Build([](Surfaces& s) -> QWidget* {
      s.panel = std::make_unique<MenuPanel>(*s.world.library, s.panelTimeline.make());
      s.panel->popUp({});
      return s.panel.get();
    });
    QTest::newRow("panel, no pools") << true << Build([](Surfaces& s) -> QWidget* {
      s.panel = std::make_unique<MenuPanel>(*s.world.library, s.panelTimeline.make());
      s.panel->popUp({});
      return s.panel.get();
    });
    QTest::newRow("window") << false
                            << Build([](Surfaces& s) -> QWidget* { return s.window.get(); });
    QTest::newRow("window, sample")
        << true << Build([](Surfaces& s) -> QWidget* { return s.window.get(); });
    QTest::newRow("pool editor") << false << Build([](Surfaces& s) -> QWidget* {
      s.press("edit");
      auto* editor = s.sheet<PoolEditor>();
      // With its message under the form.
      editor->findChild<QLineEdit*>(QStringLiteral("name"))->clear();
      QTest::mouseClick(editor->findChild<QAbstractButton*>(QStringLiteral("save")),
                        Qt::LeftButton);
      return editor;
    });
    QTest::newRow("usage editor") << false << Build([](Surfaces& s) -> QWidget* {
      s.press("action");
      return s.sheet<UsageEditor>();
    });
    QTest::newRow("units left editor") << false << Build([](Surfaces& s) -> QWidget* {
      s.press("unitsLeft");
      return s.sheet<UnitsLeftEditor>();
    });
    QTest::newRow("alerts editor") << false << Build([](Surfaces& s) -> QWidget* {
      s.press("alerts");
      return s.sheet<AlertsEditor>();
    });
    QTest::newRow("delete alert") << false << Build([](Surfaces& s) -> QWidget* {
      s.press("deletePool");
      return topWindow("deleteAlert");
    });
    QTest::newRow("error alert") << false << Build([](Surfaces& s) -> QWidget* {
      // The failing change is expected to bring up the window named errorAlert.
      s.world.library->change([](PoolBook&) -> std::expected<void, PoolError> {
        return std::unexpected(PoolError::unknown);
      });
      return topWindow("errorAlert");
    });
  }
  void everySurfaceReadsUnderADarkDesktop() {
    QFETCH(bool, empty);
    QFETCH(Build, build);
    Surfaces surfaces(empty ? PoolBook{} : twoPools());
    QWidget* surface = build(surfaces);
    QVERIFY(surface);
    // The surface must be exposed before it is drawn and measured.
    QVERIFY(QTest::qWaitForWindowExposed(surface));
    const QStringList faults = unreadableTexts(surface);
    // All faults go into a single failure message, joined by semicolons.
    if (!faults.isEmpty()) QFAIL(qPrintable(faults.join(QStringLiteral("; "))));
    // Its own scheme: the paper or white behind the text, not the desktop's grey.
    QVERIFY(luminance(surface->palette().color(QPalette::Window)) > 0.8);
  }

  // The lists that open from a sheet, and the app's tooltips.
  void popupsKeepTheScheme() {
    Surfaces surfaces(twoPools());
    surfaces.press("edit");
    auto* editor = surfaces.sheet<PoolEditor>();
    QVERIFY(editor);
    auto* zone = editor->findChild<QComboBox*>(QStringLiteral("zone"));
    auto* rule = editor->findChild<QComboBox*>(QStringLiteral("rule"));
    auto* activation = editor->findChild<QDateTimeEdit*>(QStringLiteral("activation"));
    // Palettes of the popups a pool editor opens, plus the application tooltip palette, keyed by a
    // label used in failures.
    const std::map<QString, QPalette> palettes{
        {QStringLiteral("rule list"), rule->view()->palette()},
        {QStringLiteral("zone list"), zone->view()->palette()},
        {QStringLiteral("zone completions"), zone->completer()->popup()->palette()},
        {QStringLiteral("calendar"), activation->calendarWidget()->palette()},
        {QStringLiteral("tooltip"), QToolTip::palette()},
    };
    for (const auto& [name, palette] : palettes) {
      // Composes the text colour over its background first, since it may be translucent, then
      // compares the result with the background.
      const auto pair = [&](QPalette::ColorRole text, QPalette::ColorRole back) {
        const QColor behind = palette.color(back);
        return contrast(over(palette.color(text), behind), behind);
      };
      // Tooltips are judged on their tooltip roles; every list and the calendar on Text over Base.
      const double ratio = name == QLatin1String("tooltip")
                               ? pair(QPalette::ToolTipText, QPalette::ToolTipBase)
                               : pair(QPalette::Text, QPalette::Base);
      if (ratio < 4.5) QFAIL(qPrintable(QStringLiteral("%1: %2").arg(name).arg(ratio)));
      // The background itself must be light, luminance above 0.8, not the dark desktop's.
      QVERIFY2(luminance(palette.color(name == QLatin1String("tooltip") ? QPalette::ToolTipBase
                                                                        : QPalette::Base)) > 0.8,
               qPrintable(name));
    }
  }

  // A list of fixed choices opens as a menu, drawn with colours of its own: the open list,
  // as drawn, is light with text that reads.
  void openChoicesKeepTheScheme_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("choice");
    QTest::newRow("reset rule") << "edit"
                                << "rule";
    QTest::newRow("threshold kind") << "alerts"
                                    << "thresholdKind";
  }
  void openChoicesKeepTheScheme() {
    QFETCH(QString, button);
    QFETCH(QString, choice);
    Surfaces surfaces(twoPools());
    surfaces.press(qPrintable(button));
    QDialog* sheet = surfaces.sheet<QDialog>();
    QVERIFY(sheet);
    auto* combo = sheet->findChild<QComboBox*>(choice);
    QVERIFY(combo);
    combo->showPopup();
    // The popup's top-level window is drawn, not the view alone, so its frame and its own
    // background are counted.
    QWidget* list = combo->view()->window();
    QVERIFY(QTest::qWaitForWindowExposed(list));
    const QImage image = drawn(list);
    std::map<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) ++counts[image.pixel(x, y)];
    }
    // The most frequent colour across the open list is taken as its background.
    const QRgb behind = std::max_element(counts.begin(), counts.end(), [](auto a, auto b) {
                          return a.second < b.second;
                        })->first;
    QVERIFY2(luminance(QColor(behind)) > 0.8, qPrintable(QColor(behind).name()));
    // The whole list counts as one area: its strongest contrast against that background must reach
    // 4.5.
    QVERIFY(textContrast(image, image.rect()) >= 4.5);
    // Closed before the surfaces go out of scope.
    combo->hidePopup();
  }

  // The dimmed and red texts the views paint themselves, on the backgrounds they use.
  void paintedColoursRead() {
    const QPalette scheme = style::lightScheme();
    // Each painted colour is checked on the window colour and on white.
    for (const QColor& behind : {scheme.color(QPalette::Window), QColor(Qt::white)}) {
      // The secondary colour is composed over the background first, as it may carry alpha.
      QVERIFY(contrast(over(style::secondary(), behind), behind) >= 4.5);
      QVERIFY(contrast(style::red(), behind) >= 4.5);
      QVERIFY(contrast(scheme.color(QPalette::WindowText), behind) >= 4.5);
    }
    // Red is also checked on the button colour.
    QVERIFY(contrast(style::red(), scheme.color(QPalette::Button)) >= 4.5);
  }
};

QUORVEL_UI_TEST(ThemeTest)
#include "ThemeTest.moc"
