// SPDX-License-Identifier: GPL-3.0-or-later
#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "UiTest.h"
#include "quorvel/core/PoolError.h"
#include "quorvel/core/TimeZones.h"
#include "quorvel/ui/PoolEditor.h"
#include "quorvel/ui/Style.h"

using namespace quorvel;

namespace {

// The one message shown for any field the form refuses: name, capacity or zone.
const QString kInvalid =
    QStringLiteral("Enter a pool name, a capacity from 1 to 10,000,000, and a valid time zone.");
// Shown when the commit callback returns false after the form itself passed.
const QString kNotSaved = QStringLiteral("This change could not be saved.");
const QString kNote = QStringLiteral(
    "Use the activation time in the selected time zone. A shorter month uses its last day.");

// toSecsSinceEpoch yields whole seconds, so the fraction is added afterwards. For example,
// utc(2024, 3, 10, 15, 20, 42, 0.25) is that UTC second plus a quarter.
Instant utc(int year, int month, int day, int hour, int minute, int second = 0,
            double fraction = 0.0) {
  const QDateTime at(QDate(year, month, day), QTime(hour, minute, second), Qt::UTC);
  return Instant::fromUnix(static_cast<double>(at.toSecsSinceEpoch()) + fraction);
}

// The figures are the activation field's wall-clock reading. They are built in UTC only so that no
// local zone shifts them.
QDateTime wall(int year, int month, int day, int hour, int minute) {
  return QDateTime(QDate(year, month, day), QTime(hour, minute), Qt::UTC);
}

// A fixed present handed to every editor, so defaults such as the add sheet's activation can be
// compared exactly.
const Instant kNow = utc(2025, 6, 1, 12, 0);

Pool tokyoAnniversary() {
  Pool pool;
  // A fixed id lets an edited pool be compared whole with the original. The two uses get random
  // ids, which the same comparison carries through unchanged.
  pool.id = *Uuid::parse("6F1C2B3A-4D5E-4F60-8172-93A4B5C6D7E8");
  pool.name = "Render farm";
  pool.capacity = 2500;
  pool.rule = ResetRule::anniversary;
  pool.zoneID = "Asia/Tokyo";
  // 00:20:42.25 on 11 March in Tokyo.
  pool.activated = utc(2024, 3, 10, 15, 20, 42, 0.25);
  pool.uses = {{Uuid::random(), utc(2024, 4, 1, 9, 0), 40},
               {Uuid::random(), utc(2024, 5, 1, 9, 0), 60}};
  return pool;
}

// One presentation of the sheet with a commit that records what it is given.
struct Sheet {
  // The commit lambda captures this, so a Sheet must stay where it was built while its editor
  // lives. A copy or move would leave the callback pointing at the old object. The editor has no
  // parent and is owned by the unique_ptr.
  explicit Sheet(std::optional<Pool> existing = std::nullopt) {
    editor = std::make_unique<PoolEditor>(
        std::move(existing),
        [this](const Pool& pool) {
          commits.push_back(pool);
          return accepts;
        },
        kNow, nullptr);
  }

  // A missing object name aborts the whole run with qFatal instead of returning null, so the
  // helpers' callers need no null checks.
  template <typename T>
  T* find(const char* name) const {
    auto* widget = editor->findChild<T*>(QString::fromLatin1(name));
    if (widget == nullptr) qFatal("no widget named %s", name);
    return widget;
  }
  QLineEdit* name() const { return find<QLineEdit>("name"); }
  QLineEdit* capacity() const { return find<QLineEdit>("capacity"); }
  QComboBox* rule() const { return find<QComboBox>("rule"); }
  QComboBox* zone() const { return find<QComboBox>("zone"); }
  QDateTimeEdit* activation() const { return find<QDateTimeEdit>("activation"); }
  QLabel* note() const { return find<QLabel>("note"); }
  QLabel* error() const { return find<QLabel>("error"); }
  QPushButton* save() const { return find<QPushButton>("save"); }
  QPushButton* cancel() const { return find<QPushButton>("cancel"); }

  // isVisibleTo asks whether the widget would show if the editor were shown, so the visibility
  // checks also work on sheets that are never shown.
  bool shows(QWidget* widget) const { return widget->isVisibleTo(editor.get()); }
  bool showsActivation() const { return shows(activation()) && shows(activationLabel()); }
  // The activation's label is found through its buddy relation, not by name, so the label is
  // hidden and shown together with the field.
  QLabel* activationLabel() const {
    for (auto* label : editor->findChildren<QLabel*>()) {
      if (label->buddy() == activation()) return label;
    }
    qFatal("no label for the activation");
  }
  void chooseRule(const QString& title) const {
    // findText gives −1 for a title not in the list, and index −1 clears the choice; the tests
    // pass only listed titles.
    rule()->setCurrentIndex(rule()->findText(title, Qt::MatchExactly));
  }
  void chooseZone(const QString& zoneID) const {
    zone()->setCurrentIndex(zone()->findText(zoneID, Qt::MatchExactly));
  }
  // A real mouse click goes through the button's clicked path, like a user's Save.
  void press() const { QTest::mouseClick(save(), Qt::LeftButton); }

  std::vector<Pool> commits;
  bool accepts = true;
  std::unique_ptr<PoolEditor> editor;
};

// Every item in index order, including entries the editor adds itself, such as an unknown zone.
QStringList itemsOf(const QComboBox& box) {
  QStringList items;
  for (int i = 0; i < box.count(); ++i) items << box.itemText(i);
  return items;
}

}  // namespace

class PoolEditorTest : public QObject {
  Q_OBJECT

 private slots:
  // Pinning TZ makes the system zone, and so the add sheet's default zone, America/Denver on every
  // machine. cleanup puts the saved value back.
  void init() {
    savedTZ_ = qgetenv("TZ");
    qputenv("TZ", "America/Denver");
  }
  void cleanup() { qputenv("TZ", savedTZ_); }

  void theAddSheetStartsFromDefaults() {
    Sheet sheet;
    QCOMPARE(sheet.find<QLabel>("title")->text(), QStringLiteral("Add a quota pool"));
    QCOMPARE(sheet.editor->windowTitle(), QStringLiteral("Add a quota pool"));
    QCOMPARE(sheet.name()->text(), QString());
    QCOMPARE(sheet.name()->placeholderText(), QStringLiteral("e.g. Studio credits"));
    QCOMPARE(sheet.capacity()->text(), QStringLiteral("100"));
    QCOMPARE(sheet.capacity()->placeholderText(), QStringLiteral("Units"));
    QCOMPARE(sheet.rule()->currentText(), QStringLiteral("Rolling 5 hours"));
    QCOMPARE(sheet.zone()->currentText(), QStringLiteral("America/Denver"));
    QVERIFY(!sheet.showsActivation());
    QVERIFY(!sheet.shows(sheet.note()));
    QVERIFY(!sheet.shows(sheet.error()));
    QVERIFY(sheet.save()->isDefault());
    QCOMPARE(sheet.editor->windowModality(), Qt::WindowModal);
    QCOMPARE(sheet.editor->width(), 460);

    // The default activation is the present instant.
    sheet.name()->setText(QStringLiteral("Credits"));
    // The title "Monthly anniversary" maps to ResetRule::subscriptionMonth, as the last comparison
    // below checks.
    sheet.chooseRule(QStringLiteral("Monthly anniversary"));
    sheet.press();
    QCOMPARE(sheet.commits.size(), 1u);
    // The untouched activation field commits exactly the editor's present, kNow.
    QCOMPARE(sheet.commits[0].activated, kNow);
    QCOMPARE(sheet.commits[0].zoneID, "America/Denver");
    QCOMPARE(sheet.commits[0].rule, ResetRule::subscriptionMonth);
  }

  void theEditSheetStartsFromThePool() {
    Sheet sheet(tokyoAnniversary());
    QCOMPARE(sheet.find<QLabel>("title")->text(), QStringLiteral("Edit pool"));
    QCOMPARE(sheet.name()->text(), QStringLiteral("Render farm"));
    QCOMPARE(sheet.capacity()->text(), QStringLiteral("2500"));
    QCOMPARE(sheet.rule()->currentText(), QStringLiteral("Annual anniversary"));
    QCOMPARE(sheet.zone()->currentText(), QStringLiteral("Asia/Tokyo"));
    QVERIFY(sheet.showsActivation());
    // 00:20:42 in Tokyo is the pool's instant; the quarter second does not appear in the field.
    QCOMPARE(sheet.activation()->dateTime(), wall(2024, 3, 11, 0, 20).addSecs(42));
    QVERIFY(sheet.shows(sheet.note()));
    QCOMPARE(sheet.note()->text(), kNote);
    QVERIFY(!sheet.shows(sheet.error()));
  }

  void theRulesAreOfferedInOrder() {
    Sheet sheet;
    QCOMPARE(itemsOf(*sheet.rule()),
             QStringList({"Rolling 5 hours", "Calendar day", "Calendar month",
                          "Monthly anniversary", "Annual anniversary"}));
  }

  void everyControlHasAnAccessibleName_data() {
    QTest::addColumn<QString>("object");
    QTest::addColumn<QString>("accessibleName");
    // Each row is named after its object name, so a failure report names the control.
    const auto row = [](const char* object, const char* name) {
      QTest::newRow(object) << QString(object) << QString(name);
    };
    row("name", "Name");
    row("capacity", "Capacity");
    row("rule", "Reset rule");
    row("zone", "Time zone");
    row("activation", "Activation");
    row("cancel", "Cancel");
    row("save", "Save pool");
  }
  void everyControlHasAnAccessibleName() {
    QFETCH(QString, object);
    QFETCH(QString, accessibleName);
    Sheet sheet(tokyoAnniversary());
    auto* widget = sheet.find<QWidget>(object.toLatin1().constData());
    // Buttons are named by their text; on Linux a choice announces its value as its name
    // and its label through the buddy relation, so the property is what is checked.
    const QString name =
        widget->accessibleName().isEmpty()
            ? QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Name)
            : widget->accessibleName();
    QCOMPARE(name, accessibleName);
  }

  // Only the two anniversary rules show the activation, its label and the note; the other three
  // hide all of them.
  void theRuleShowsOrHidesTheActivation_data() {
    QTest::addColumn<QString>("rule");
    QTest::addColumn<bool>("shown");
    QTest::newRow("rolling") << "Rolling 5 hours" << false;
    QTest::newRow("day") << "Calendar day" << false;
    QTest::newRow("month") << "Calendar month" << false;
    QTest::newRow("subscriptionMonth") << "Monthly anniversary" << true;
    QTest::newRow("anniversary") << "Annual anniversary" << true;
  }
  void theRuleShowsOrHidesTheActivation() {
    QFETCH(QString, rule);
    QFETCH(bool, shown);
    Sheet sheet(tokyoAnniversary());
    sheet.chooseRule(rule);
    QCOMPARE(sheet.showsActivation(), shown);
    QCOMPARE(sheet.shows(sheet.note()), shown);
  }

  // Switching to a rule that hides the activation keeps the typed value and shrinks the sheet. On
  // 3 February Denver is at UTC−7, so 04:05 is saved as 11:05 UTC.
  void aHiddenActivationKeepsItsValue() {
    Sheet sheet;
    sheet.name()->setText(QStringLiteral("Credits"));
    sheet.chooseRule(QStringLiteral("Monthly anniversary"));
    const int shownHeight = sheet.editor->height();
    sheet.activation()->setDateTime(wall(2025, 2, 3, 4, 5));
    sheet.chooseRule(QStringLiteral("Calendar day"));
    QVERIFY(!sheet.showsActivation());
    QVERIFY(!sheet.shows(sheet.note()));
    QVERIFY(sheet.editor->height() < shownHeight);
    sheet.press();
    QCOMPARE(sheet.commits.size(), 1u);
    QCOMPARE(sheet.commits[0].rule, ResetRule::day);
    QCOMPARE(sheet.commits[0].activated, utc(2025, 2, 3, 11, 5));  // 04:05 in Denver
  }

  // A leading plus sign and leading zeros pass. Any whitespace, separator or decimal point is
  // refused, as is a value outside 1 to 10,000,000 or one too large for 64 bits.
  void capacityIsReadAsAWholeNumber_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<qint64>("saved");  // 0: refused
    QTest::newRow("plus sign") << "+250" << qint64(250);
    QTest::newRow("leading zero") << "0100" << qint64(100);
    QTest::newRow("largest") << "10000000" << qint64(10'000'000);
    QTest::newRow("smallest") << "1" << qint64(1);
    QTest::newRow("space before") << " 250" << qint64(0);
    QTest::newRow("space after") << "250 " << qint64(0);
    QTest::newRow("group separator") << "1,000" << qint64(0);
    QTest::newRow("decimal") << "2.5" << qint64(0);
    QTest::newRow("empty") << "" << qint64(0);
    QTest::newRow("too large") << "10000001" << qint64(0);
    QTest::newRow("zero") << "0" << qint64(0);
    QTest::newRow("negative") << "-5" << qint64(0);
    QTest::newRow("past 64 bits") << "99999999999999999999" << qint64(0);
  }
  void capacityIsReadAsAWholeNumber() {
    QFETCH(QString, typed);
    QFETCH(qint64, saved);
    Sheet sheet;
    sheet.name()->setText(QStringLiteral("Credits"));
    sheet.capacity()->setText(typed);
    sheet.press();
    // A refused capacity shows the invalid message, commits nothing and leaves the text exactly as
    // typed.
    if (saved == 0) {
      QVERIFY(sheet.commits.empty());
      QVERIFY(sheet.shows(sheet.error()));
      QCOMPARE(sheet.error()->text(), kInvalid);
      QCOMPARE(sheet.capacity()->text(), typed);
    } else {
      QCOMPARE(sheet.commits.size(), 1u);
      QCOMPARE(sheet.commits[0].capacity, saved);
      QVERIFY(!sheet.shows(sheet.error()));
    }
  }

  // Surrounding spaces and line breaks are trimmed in both add and edit sheets. A name that trims
  // to nothing, or one of 81 characters, is refused.
  void namesAreTrimmed_data() {
    QTest::addColumn<bool>("editing");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("saved");  // empty: refused
    const auto row = [](const char* name, bool editing, const QString& typed, const char* saved) {
      QTest::newRow(name) << editing << typed << QString(saved);
    };
    row("add, spaces and a line break around", false, "  Studio credits \n", "Studio credits");
    row("edit, spaces and a line break around", true, "  Studio credits \n", "Studio credits");
    row("add, only spaces", false, "   ", "");
    row("edit, only spaces", true, "   ", "");
    row("edit, 81 characters", true, QString(81, 'x'), "");
  }
  void namesAreTrimmed() {
    QFETCH(bool, editing);
    QFETCH(QString, typed);
    QFETCH(QString, saved);
    // The ternary works because std::nullopt converts to the optional<Pool> deduced from the other
    // branch.
    Sheet sheet(editing ? std::optional(tokyoAnniversary()) : std::nullopt);
    sheet.name()->setText(typed);
    sheet.press();
    if (saved.isEmpty()) {
      QVERIFY(sheet.commits.empty());
      QCOMPARE(sheet.error()->text(), kInvalid);
      QCOMPARE(sheet.name()->text(), typed);
    } else {
      QCOMPARE(sheet.commits.size(), 1u);
      QCOMPARE(QString::fromStdString(sheet.commits[0].name), saved);
    }
  }

  // Everything the fields do not show stays as it was: id, activation and uses. So the whole
  // committed Pool must equal the original with only the four edited fields changed.
  void editingKeepsTheIdAndEntries() {
    const Pool pool = tokyoAnniversary();
    Sheet sheet(pool);
    sheet.name()->setText(QStringLiteral("Farm"));
    sheet.capacity()->setText(QStringLiteral("300"));
    sheet.chooseRule(QStringLiteral("Calendar month"));
    sheet.chooseZone(QStringLiteral("Europe/Lisbon"));
    sheet.press();
    QCOMPARE(sheet.commits.size(), 1u);
    Pool expected = pool;
    expected.name = "Farm";
    expected.capacity = 300;
    expected.rule = ResetRule::month;
    expected.zoneID = "Europe/Lisbon";
    QVERIFY(sheet.commits[0] == expected);
  }

  // Two separate add sheets each produce a non-nil id with no uses, and the two ids differ.
  void addingMakesANewIdAndNoEntries() {
    Sheet first;
    Sheet second;
    for (Sheet* sheet : {&first, &second}) {
      sheet->name()->setText(QStringLiteral("Credits"));
      sheet->press();
      QCOMPARE(sheet->commits.size(), 1u);
      QVERIFY(sheet->commits[0].uses.empty());
      QVERIFY(sheet->commits[0].id != Uuid());
    }
    QVERIFY(first.commits[0].id != second.commits[0].id);
  }

  // An unknown zone stays the current item and is listed once, alongside the database's zones and
  // one UTC. The list is sorted by byte order, so capitals come first: "US/Pacific" precedes "UTC"
  // because S < T. Likewise '+' precedes '-', and "Argentina" precedes "Aruba" because g < u.
  void theZoneListOffersTheChosenZoneAndUTCOnce() {
    Pool pool = tokyoAnniversary();
    pool.zoneID = "Mars/Olympus_Mons";  // not in the database
    Sheet sheet(pool);
    const QStringList items = itemsOf(*sheet.zone());
    QCOMPARE(items.count(QStringLiteral("UTC")), 1);
    QCOMPARE(items.count(QStringLiteral("Mars/Olympus_Mons")), 1);
    QCOMPARE(items.count(QStringLiteral("Asia/Tokyo")), 1);
    QVERIFY(items.size() > 300);
    QCOMPARE(sheet.zone()->currentText(), QStringLiteral("Mars/Olympus_Mons"));
    QStringList sorted = items;
    std::ranges::sort(sorted, [](const QString& a, const QString& b) {
      return a.toStdString() < b.toStdString();
    });
    QCOMPARE(items, sorted);
    QVERIFY(std::ranges::adjacent_find(items) == items.end());
    QVERIFY(items.indexOf("America/Argentina/Buenos_Aires") < items.indexOf("America/Aruba"));
    QVERIFY(items.indexOf("Etc/GMT+1") < items.indexOf("Etc/GMT-1"));
    QVERIFY(items.indexOf("US/Pacific") < items.indexOf("UTC"));

    // The picker falls back to the system's zone, and the pool cannot be saved there.
    QCOMPARE(sheet.activation()->dateTime(), wall(2024, 3, 10, 9, 20).addSecs(42));
    // The unknown zone is still refused on save, so the pool cannot keep it.
    sheet.press();
    QVERIFY(sheet.commits.empty());
    QCOMPARE(sheet.error()->text(), kInvalid);
  }

  // A zone the list lacks is not silently replaced: the form says what is wrong.
  void aTypedZoneThatIsNoneIsRefused() {
    // The sheet must be shown and exposed so that typed keys reach the zone field's line edit.
    Sheet sheet(tokyoAnniversary());
    sheet.editor->show();
    QVERIFY(QTest::qWaitForWindowExposed(sheet.editor.get()));
    QLineEdit* field = sheet.zone()->lineEdit();
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("Mars/Olympus"));
    // Return in the zone field attempts a save. The text matches no zone, so the invalid message
    // shows and the text is left as typed.
    QTest::keyClick(field, Qt::Key_Return);
    QVERIFY(sheet.commits.empty());
    QVERIFY(sheet.shows(sheet.error()));
    QCOMPARE(sheet.error()->text(), kInvalid);
    QCOMPARE(field->text(), QStringLiteral("Mars/Olympus"));
    // Choosing a zone of the list then saves.
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("Europe/Oslo"));
    sheet.press();
    QCOMPARE(sheet.commits.size(), 1u);
    QCOMPARE(sheet.commits[0].zoneID, "Europe/Oslo");
  }

  // On save, typed text is matched without regard to case and may be any part of a zone name. The
  // first match in list order wins, so "argentina" takes Buenos_Aires, and empty text keeps the
  // current zone.
  void typingFiltersAndChoosesAZone_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("chosen");
    const auto row = [](const char* name, const char* typed, const char* chosen) {
      QTest::newRow(name) << QString(typed) << QString(chosen);
    };
    row("exact", "Europe/Oslo", "Europe/Oslo");
    row("other letter case", "europe/oslo", "Europe/Oslo");
    row("part of a name", "oslo", "Europe/Oslo");
    row("the first of several", "argentina", "America/Argentina/Buenos_Aires");
    row("empty keeps the chosen one", "", "Asia/Tokyo");
  }
  void typingFiltersAndChoosesAZone() {
    QFETCH(QString, typed);
    QFETCH(QString, chosen);
    Sheet sheet(tokyoAnniversary());
    QLineEdit* field = sheet.zone()->lineEdit();
    field->setText(typed);
    sheet.press();
    QCOMPARE(field->text(), chosen);
    QCOMPARE(sheet.commits.size(), 1u);
    QCOMPARE(QString::fromStdString(sheet.commits[0].zoneID), chosen);
  }

  // Offers are read by stepping the completer's rows until setCurrentRow fails past the last one.
  // Every offer must contain the typed text, ignoring case.
  void typingPartOfANameOffersTheZonesThatContainIt() {
    Sheet sheet(tokyoAnniversary());
    sheet.editor->show();
    QVERIFY(QTest::qWaitForWindowExposed(sheet.editor.get()));
    QLineEdit* field = sheet.zone()->lineEdit();
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("buenos"));
    QCompleter* completer = sheet.zone()->completer();
    QStringList offered;
    for (int i = 0; completer->setCurrentRow(i); ++i) offered << completer->currentCompletion();
    QVERIFY(offered.contains(QStringLiteral("America/Argentina/Buenos_Aires")));
    QVERIFY(std::ranges::all_of(offered, [](const QString& zone) {
      return zone.contains(QStringLiteral("buenos"), Qt::CaseInsensitive);
    }));
    // Down and Return take the offer, without saving the pool; so does Return alone.
    QTest::keyClick(completer->popup(), Qt::Key_Down);
    QTest::keyClick(completer->popup(), Qt::Key_Return);
    QCOMPARE(sheet.zone()->currentText(), offered.first());
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("oslo"));
    QVERIFY(completer->popup()->isVisible());
    QTest::keyClick(completer->popup(), Qt::Key_Return);
    QCOMPARE(sheet.zone()->currentText(), QStringLiteral("Europe/Oslo"));
    QVERIFY(sheet.commits.empty());
  }

  // Typed wall times are read in the chosen zone. Tokyo 09:45 is 00:45 UTC, and New York in July
  // is at UTC−4, so 18:00 becomes 22:00. In Berlin, a skipped 02:30 is read at the earlier +1
  // offset and a repeated one at +2. After the repeat, 03:30 is back at +1.
  void theActivationIsEditedInThePoolsZone_data() {
    QTest::addColumn<QString>("zone");
    QTest::addColumn<QDateTime>("typed");
    QTest::addColumn<double>("saved");  // seconds since 2001
    const auto row = [](const char* name, const char* zone, const QDateTime& typed, Instant saved) {
      QTest::newRow(name) << QString(zone) << typed << saved.reference();
    };
    // The pool's activation is at 42.25 s past the minute; the seconds are kept.
    row("Tokyo", "Asia/Tokyo", wall(2024, 5, 1, 9, 45), utc(2024, 5, 1, 0, 45, 42, 0.25));
    row("New York, summer", "America/New_York", wall(2024, 7, 4, 18, 0),
        utc(2024, 7, 4, 22, 0, 42, 0.25));
    // 02:30 does not exist on 30 March in Berlin: it is read before the jump, 03:30 CEST.
    row("Berlin, skipped hour", "Europe/Berlin", wall(2025, 3, 30, 2, 30),
        utc(2025, 3, 30, 1, 30, 42, 0.25));
    // 02:30 happens twice on 26 October in Berlin: the first, still CEST.
    row("Berlin, repeated hour", "Europe/Berlin", wall(2025, 10, 26, 2, 30),
        utc(2025, 10, 26, 0, 30, 42, 0.25));
    row("Berlin, after the repeat", "Europe/Berlin", wall(2025, 10, 26, 3, 30),
        utc(2025, 10, 26, 2, 30, 42, 0.25));
  }
  void theActivationIsEditedInThePoolsZone() {
    QFETCH(QString, zone);
    QFETCH(QDateTime, typed);
    QFETCH(double, saved);
    Sheet sheet(tokyoAnniversary());
    sheet.chooseZone(zone);
    sheet.activation()->setDateTime(typed);
    sheet.press();
    QCOMPARE(sheet.commits.size(), 1u);
    QCOMPARE(sheet.commits[0].activated.reference(), saved);
  }

  // In March 2024, London is still at UTC+0, so the field shows 15:20:42. Only the displayed zone
  // changes, and the saved instant stays the pool's own.
  void anotherZoneShowsTheSameActivation() {
    const Pool pool = tokyoAnniversary();
    Sheet sheet(pool);
    sheet.chooseZone(QStringLiteral("Europe/London"));
    QCOMPARE(sheet.activation()->dateTime(), wall(2024, 3, 10, 15, 20).addSecs(42));
    sheet.press();
    QCOMPARE(sheet.commits.size(), 1u);
    QCOMPARE(sheet.commits[0].activated, pool.activated);
  }

  // A refused commit leaves the sheet open with every field as typed, and shows the not-saved
  // message in the red callout style.
  void aRefusedCommitKeepsTheSheetAsTyped() {
    Sheet sheet(tokyoAnniversary());
    sheet.accepts = false;
    sheet.editor->show();
    sheet.name()->setText(QStringLiteral("Farm two"));
    sheet.capacity()->setText(QStringLiteral("0120"));
    sheet.press();
    QCOMPARE(sheet.commits.size(), 1u);
    QVERIFY(sheet.editor->isVisible());
    QVERIFY(sheet.error()->isVisible());
    QCOMPARE(sheet.error()->text(), kNotSaved);
    QCOMPARE(sheet.error()->palette().color(QPalette::WindowText), style::red());
    QCOMPARE(sheet.error()->font().pixelSize(), style::font(style::TextStyle::callout).pixelSize());
    QCOMPARE(sheet.name()->text(), QStringLiteral("Farm two"));
    QCOMPARE(sheet.capacity()->text(), QStringLiteral("0120"));
    QCOMPARE(sheet.rule()->currentText(), QStringLiteral("Annual anniversary"));

    // A later failure replaces the message; a later success leaves it to the presenter.
    sheet.capacity()->setText(QStringLiteral("many"));
    // This failure is caught by the form, so the commit count stays at one and the message becomes
    // the invalid one.
    sheet.press();
    QCOMPARE(sheet.commits.size(), 1u);
    QCOMPARE(sheet.error()->text(), kInvalid);
    sheet.accepts = true;
    sheet.capacity()->setText(QStringLiteral("120"));
    // A successful commit neither closes the sheet nor clears the old message; the assertions show
    // both stay as they were.
    sheet.press();
    QCOMPARE(sheet.commits.size(), 2u);
    QVERIFY(sheet.editor->isVisible());
    QCOMPARE(sheet.error()->text(), kInvalid);
  }

  // Return commits once from each listed control, including the Cancel button, and the sheet stays
  // open afterwards.
  void returnSavesFromEveryField_data() {
    QTest::addColumn<QString>("object");
    QTest::newRow("name") << "name";
    QTest::newRow("capacity") << "capacity";
    QTest::newRow("rule") << "rule";
    QTest::newRow("activation") << "activation";
    QTest::newRow("cancel") << "cancel";
    QTest::newRow("save") << "save";
  }
  void returnSavesFromEveryField() {
    QFETCH(QString, object);
    Sheet sheet(tokyoAnniversary());
    sheet.editor->show();
    // The editor must be the active window so that setFocus and the key go to the control.
    QVERIFY(QTest::qWaitForWindowActive(sheet.editor.get()));
    auto* widget = sheet.find<QWidget>(object.toLatin1().constData());
    widget->setFocus();
    QTest::keyClick(widget, Qt::Key_Return);
    QCOMPARE(sheet.commits.size(), 1u);
    QVERIFY(sheet.editor->isVisible());
  }

  // Escape and Cancel both reject the dialog once, hide it, and commit nothing even with a valid
  // name typed.
  void escapeAndCancelSaveNothing_data() {
    QTest::addColumn<bool>("escape");
    QTest::newRow("Escape") << true;
    QTest::newRow("Cancel") << false;
  }
  void escapeAndCancelSaveNothing() {
    QFETCH(bool, escape);
    Sheet sheet;
    sheet.editor->show();
    QVERIFY(QTest::qWaitForWindowActive(sheet.editor.get()));
    sheet.name()->setText(QStringLiteral("Credits"));
    QSignalSpy rejected(sheet.editor.get(), &QDialog::rejected);
    if (escape) {
      QTest::keyClick(sheet.name(), Qt::Key_Escape);
    } else {
      QTest::mouseClick(sheet.cancel(), Qt::LeftButton);
    }
    QCOMPARE(rejected.size(), 1);
    QVERIFY(!sheet.editor->isVisible());
    QVERIFY(sheet.commits.empty());
  }

  // Focus starts on the name and Tab visits capacity, rule, zone, activation, Cancel and Save,
  // then wraps to the name.
  void tabVisitsTheFieldsInOrder() {
    Sheet sheet(tokyoAnniversary());
    sheet.editor->show();
    QVERIFY(QTest::qWaitForWindowActive(sheet.editor.get()));
    QCOMPARE(QApplication::focusWidget(), sheet.name());
    const std::vector<QWidget*> order{sheet.capacity(),   sheet.rule(),   sheet.zone(),
                                      sheet.activation(), sheet.cancel(), sheet.save(),
                                      sheet.name()};
    for (QWidget* next : order) {
      // Within the activation, Tab first steps through its sections, as a date field does.
      QWidget* from = QApplication::focusWidget();
      // Other fields need one Tab, so the loop breaks at once. Inside the activation, Tab walks
      // its date and time sections first, so up to six presses are made until focus leaves it.
      for (int section = 0; section < 6 && QApplication::focusWidget() == from; ++section) {
        QTest::keyClick(from, Qt::Key_Tab);
        if (from != sheet.activation()) break;
      }
      QWidget* focus = QApplication::focusWidget();
      // Focus may land on a child such as the zone box's line edit, so a descendant of the
      // expected control also counts.
      QVERIFY2(focus == next || next->isAncestorOf(focus),
               qPrintable(focus->objectName() + " instead of " + next->objectName()));
    }
  }

 private:
  // TZ as it was before each test, written back by cleanup.
  QByteArray savedTZ_;
};

QUORVEL_UI_TEST(PoolEditorTest)
#include "PoolEditorTest.moc"
