// SPDX-License-Identifier: GPL-3.0-or-later
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

#include <filesystem>
#include <memory>

#include "UiFixture.h"
#include "UiTest.h"
#include "quorvel/store/SyncFolder.h"
#include "quorvel/ui/Style.h"
#include "quorvel/ui/SyncFolderDialog.h"
#include "support/Files.h"

using namespace quorvel;
using namespace quorvel::test;

namespace {

namespace fs = std::filesystem;

// Joins the name onto the temporary directory's path; the file or folder need not exist yet.
fs::path pathOf(const QTemporaryDir& dir, const char* name) {
  return fs::path(dir.filePath(QString::fromLatin1(name)).toStdString());
}

// A watching library on a fresh location; its membership is this test's HOME's.
struct Machine {
  // Declared first, so the directory exists before the library is built at its location and is
  // removed only after the library, since members are destroyed in reverse order.
  QTemporaryDir dir;
  testing::FakeMenuTimer timer;
  std::unique_ptr<Library> library;

  // The review-sample flag goes straight into the library's options; aFailedJoinSaysWhy turns it
  // on for a case whose join must fail.
  explicit Machine(bool reviewSample = false) {
    library =
        std::make_unique<Library>(LibraryOptions{.reviewSample = reviewSample,
                                                 .location = pathOf(dir, "pools-v1.json"),
                                                 .watchFile = true},
                                  std::make_shared<testing::FakeClock>(kNewYear2025), timer.make());
  }
};

}  // namespace

class SyncFolderDialogTest : public QObject {
  Q_OBJECT

  template <typename T>
  static T* find(const QWidget& dialog, const char* name) {
    // Searches all descendants for the first child of type T with that object name; none found
    // gives nullptr.
    return dialog.findChild<T*>(QString::fromLatin1(name));
  }

 private slots:
  // Not a member: the explanation, the folder and the name, "Join" by Return. A member: the
  // folder, the name as typed (never markup), the machines with this one marked; "Leave"
  // brings the first state back and ends the membership in the settings.
  void joinsThroughTheDialogAndLeaves() {
    Machine laptop;
    QTemporaryDir shared;
    const fs::path folder = pathOf(shared, "Sync");
    fs::create_directories(folder);
    // Another machine already wrote its file there, with a pool of its own.
    {
      // This directory plays the other machine and is deleted at the end of the block; only what
      // it wrote into the shared folder remains.
      QTemporaryDir desk;
      const SyncPlaces places{.settings = pathOf(desk, "settings-v1.json"),
                              .state = pathOf(desk, "state")};
      const fs::path library = pathOf(desk, "pools-v1.json");
      PoolBook book;
      Pool pool{.id = Uuid::random(),
                .name = "Studio",
                .capacity = 60,
                .rule = ResetRule::rolling,
                .zoneID = "UTC",
                .activated = kNewYear2025,
                .uses = {}};
      QVERIFY(book.add(pool).has_value());
      QVERIFY(book.save(library).has_value());
      // The explicit places keep the other machine's settings and state in its own directory,
      // apart from the laptop's membership.
      QVERIFY(joinSyncFolder(library, folder, "desk", places).has_value());
    }

    SyncFolderDialog dialog(*laptop.library);
    dialog.show();
    QCOMPARE(dialog.palette(), style::lightScheme());
    auto* join = find<QPushButton>(dialog, "join");
    auto* leave = find<QPushButton>(dialog, "leave");
    auto* folderField = find<QLineEdit>(dialog, "folder");
    auto* name = find<QLineEdit>(dialog, "name");
    QVERIFY(join->isVisible() && !leave->isVisible());
    // The machine name is prefilled from the host name.
    QCOMPARE(name->text(), QSysInfo::machineHostName());
    QVERIFY(!join->isEnabled());  // no folder yet
    QCOMPARE(dialog.focusWidget(), folderField);

    QString asked;
    // Replaces the folder picker: the lambda records the directory it is asked to start in and
    // returns the shared folder, so no native dialog opens.
    dialog.setFolderChooser([&](QWidget*, const QString& start) {
      asked = start;
      return QString::fromStdString(folder.string());
    });
    QTest::mouseClick(find<QPushButton>(dialog, "choose"), Qt::LeftButton);
    // With the field still empty, the picker is started in the home directory.
    QCOMPARE(asked, QDir::homePath());
    QCOMPARE(folderField->text(), QString::fromStdString(folder.string()));
    // An apostrophe, tags and an ampersand: a label showing rich text would render these
    // differently, which the checks on memberName catch.
    const QString typed = QStringLiteral("Ann's <b>laptop</b> & co");
    name->setText(typed);
    QVERIFY(join->isEnabled() && join->isDefault());
    // Return activates the default button, which is Join once it is enabled.
    QTest::keyClick(&dialog, Qt::Key_Return);

    // The test polls for the member state rather than expecting it at once.
    QVERIFY(waitFor([&] { return leave->isVisible(); }));
    QVERIFY(!join->isVisible());
    QVERIFY(find<QPushButton>(dialog, "close")->isDefault());
    // Read back from the settings for the laptop's library location, not from the dialog.
    const auto membership = syncMembershipFor(laptop.library->location());
    QVERIFY(membership.has_value());
    QCOMPARE(membership->folder, folder);
    QCOMPARE(membership->name, typed.toStdString());
    auto* shownName = find<QLabel>(dialog, "memberName");
    QCOMPARE(shownName->text(), typed);
    QCOMPARE(shownName->textFormat(), Qt::PlainText);
    QCOMPARE(find<QLabel>(dialog, "memberFolder")->toolTip(),
             QString::fromStdString(folder.string()));
    // The other machine's pool came in, and both machines are listed, this one first.
    QVERIFY(waitFor([&] { return laptop.library->book().pools.size() == 1; }));
    // The list fills once both machines' records are read; each item's text is the name, a line
    // break, then details.
    auto* machines = find<QListWidget>(dialog, "machines");
    QVERIFY(waitFor([&] { return machines->count() == 2; }));
    // This machine's row starts with the name exactly as typed, followed by its marker.
    QVERIFY2(machines->item(0)->text().startsWith(typed + QStringLiteral(" — this machine\n")),
             qPrintable(machines->item(0)->text()));
    QVERIFY2(machines->item(1)->text().startsWith(QStringLiteral("desk\nLast change ")),
             qPrintable(machines->item(1)->text()));
    // The other machine's pool was saved with no uses, hence 0 entries.
    QVERIFY2(machines->item(1)->text().endsWith(QStringLiteral(" · 0 entries")),
             qPrintable(machines->item(1)->text()));

    QTest::mouseClick(leave, Qt::LeftButton);
    QVERIFY(join->isVisible() && !leave->isVisible());
    // Leaving clears both the recorded membership and the library's own copy of it.
    QVERIFY(!syncMembershipFor(laptop.library->location()).has_value());
    QVERIFY(!laptop.library->syncMembership().has_value());
    // Left, the form holds what it was: joining again is one Return away.
    QCOMPARE(name->text(), typed);

    QTest::keyClick(&dialog, Qt::Key_Escape);
    QVERIFY(!dialog.isVisible());
  }

  // A membership begun elsewhere (quorvelctl) shows once the library follows the settings.
  void followsAMembershipMadeElsewhere() {
    Machine laptop;
    QTemporaryDir shared;
    SyncFolderDialog dialog(*laptop.library);
    dialog.show();
    QVERIFY(find<QPushButton>(dialog, "join")->isVisible());
    // Joins without the dialog, by the library's location and default places; the dialog learns of
    // it only once the library is told to follow the settings.
    QVERIFY(joinSyncFolder(laptop.library->location(), pathOf(shared, "."), "laptop").has_value());
    laptop.library->followSyncMembership();
    // No wait is needed: following the membership updates the dialog at once.
    QVERIFY(find<QPushButton>(dialog, "leave")->isVisible());
    QCOMPARE(find<QLabel>(dialog, "memberName")->text(), QStringLiteral("laptop"));
    // Ends the membership outside the dialog, which again shows only after the library follows.
    QVERIFY(leaveSyncFolder().has_value());
    laptop.library->followSyncMembership();
    QVERIFY(find<QPushButton>(dialog, "join")->isVisible());
  }

  // A join that fails says why on one line, and the dialog stays as it was.
  void aFailedJoinSaysWhy() {
    // Each case carries its label for failure messages and the library's review-sample flag.
    struct Case {
      const char* what;
      bool reviewSample;
    };
    for (const Case c : {Case{"a file, not a folder", false}, Case{"the review sample", true}}) {
      Machine laptop(c.reviewSample);
      QTemporaryDir shared;
      const fs::path notAFolder = pathOf(shared, "notes.txt");
      // A single byte makes the path a regular file, so the folder field names something that
      // exists but is no folder.
      testing::writeBytes(notAFolder, "x");
      SyncFolderDialog dialog(*laptop.library);
      dialog.show();
      find<QLineEdit>(dialog, "folder")->setText(QString::fromStdString(notAFolder.string()));
      // Return tries to join with whatever the field holds; no picker is involved.
      QTest::keyClick(&dialog, Qt::Key_Return);
      auto* message = find<QLabel>(dialog, "message");
      QVERIFY2(waitFor([&] { return message->isVisible(); }), c.what);
      QVERIFY2(!message->text().isEmpty() && !message->text().contains(QLatin1Char('\n')), c.what);
      QVERIFY2(find<QPushButton>(dialog, "join")->isVisible(), c.what);
      // Nothing was recorded for the library after the failed join.
      QVERIFY2(!syncMembershipFor(laptop.library->location()).has_value(), c.what);
    }
  }
};

QUORVEL_UI_TEST(SyncFolderDialogTest)
#include "SyncFolderDialogTest.moc"
