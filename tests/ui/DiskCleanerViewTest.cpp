// The Disk tab over a fixture home: the real cleaner scans and empties folders of the test's
// private home into its Trash, on the cleaner's worker.
#include "DashboardRig.h"
#include "actions/DiskCleaner.h"
#include "actions/EpitopeLibrary.h"
#include "core/Paths.h"
#include "core/Trash.h"
#include "support/LoopExt4.h"
#include "support/ScratchMount.h"
#include "support/StallWatch.h"
#include "support/StorageSizes.h"
#include "ui/dashboard/DetailedView.h"
#include "ui/dashboard/DiskCleanerView.h"
#include "ui/dashboard/TextView.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QApplication>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

using namespace dashboard_rig;
using namespace DiskCleanerModel;

namespace {

constexpr qint64 MiB = 1024 * 1024;

void makeFile(const QString& path, qint64 bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    if (bytes > 0) ::posix_fallocate(fd, 0, bytes);
    ::close(fd);
}

uint64_t allocatedBelow(const QString& dir)
{
    uint64_t sum = 0;
    // Folders count too: their blocks go to the Trash with them.
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        struct stat st;
        if (::lstat(QFile::encodeName(it.next()).constData(), &st) == 0) sum += uint64_t(st.st_blocks) * 512u;
    }
    return sum;
}

CleanupTarget target(uint64_t bytes)
{
    CleanupTarget t;
    t.sizeBytes = bytes;
    return t;
}

}  // namespace

TEST(DiskCleanerModel, ContentStatesAndTexts)
{
    struct Case {
        bool scanning, cleaning, scanned, empty;
        Content want;
    };
    for (const Case& c : {Case{false, false, false, false, Content::prompt},  // earlier results do not show
                          Case{true, false, false, true, Content::scanning}, Case{true, true, true, false, Content::scanning},
                          Case{false, true, true, false, Content::cleaning}, Case{false, false, true, true, Content::clean},
                          Case{false, false, true, false, Content::results}})
        EXPECT_EQ(content(c.scanning, c.cleaning, c.scanned, c.empty), c.want)
            << c.scanning << c.cleaning << c.scanned << c.empty;

    const QList<CleanupTarget> list{target(3 * MiB), target(5 * MiB)};
    const QUuid gone = QUuid::createUuid();
    EXPECT_EQ(selectedBytes(list, {list[1].id, gone}), uint64_t(5 * MiB));  // a stale id adds nothing
    EXPECT_EQ(selectedBytes(list, {}), 0u);
    // Stale ids count towards "Deselect All".
    EXPECT_EQ(selectionButtonText(2, 2), QStringLiteral("Deselect All"));
    EXPECT_EQ(selectionButtonText(1, 2), QStringLiteral("Select All"));
    EXPECT_EQ(selectionButtonText(0, 0), QStringLiteral("Deselect All"));
}

// Every text of the tab that states a size, in both Storage settings.
TEST(DiskCleanerModel, SizesFollowTheStorageSetting)
{
    Rig rig;
    for (const auto& size : storage_sizes::table) {
        for (bool binary : {false, true}) {
            rig.settings.setStorageUnitBinary(binary);
            const QString x = storage_sizes::text(size, binary);
            const std::string row = x.toStdString();
            EXPECT_EQ(cleanButtonText(size.bytes, rig.settings), "Clean Selected (" + x + ")") << row;
            EXPECT_EQ(confirmMessage(size.bytes, rig.settings),
                      "This will move " + x + " of cache and temporary files to the Trash.")
                << row;
            EXPECT_EQ(canFreeText(size.bytes, rig.settings), "Can free: " + x) << row;
            EXPECT_EQ(selectedText(size.bytes, rig.settings), "Selected: " + x) << row;
            EXPECT_EQ(freedText(size.bytes, rig.settings), "Moved " + x + " to the Trash") << row;
            EXPECT_EQ(freeSpaceText(size.bytes, rig.settings), x + " free on disk") << row;
        }
    }
}

TEST(DiskCleanerView, ScansSelectsAndMovesExactlyTheSelectedTargetsToTheTrash)
{
    Rig rig;
    DiskCleaner cleaner;
    EpitopeLibrary epitopes(rig.clock, rig.dir.path());
    const QString home = Paths::home();
    const QString npm = home + QStringLiteral("/.npm/_cacache");
    const QString yarn = home + QStringLiteral("/.cache/yarn");
    const QString pip = Paths::cacheHome() + QStringLiteral("/pip");
    makeFile(npm + QStringLiteral("/index/a.bin"), 12 * MiB);
    makeFile(npm + QStringLiteral("/b.bin"), 3 * MiB);
    makeFile(yarn + QStringLiteral("/c.bin"), 6 * MiB);
    makeFile(pip + QStringLiteral("/d.bin"), 2 * MiB);

    DiskCleanerView view(cleaner, rig.monitor, &epitopes, rig.themes, rig.settings);
    view.resize(800, 600);
    view.show();
    settle();
    EXPECT_EQ(view.content(), Content::prompt);
    EXPECT_TRUE(view.currentContent()->isVisible());
    EXPECT_FALSE(view.canFreeText()->isVisible());
    ASSERT_TRUE(saveTabShot(view, QStringLiteral("disk-empty")));
    // The free space follows the Storage setting as it switches (the figure itself moves with
    // whatever else writes to this disk).
    for (const bool binary : {true, false}) {
        rig.settings.setStorageUnitBinary(binary);
        settle();
        const QString unit = binary ? QStringLiteral(" [KMGTP]?i?B free on disk$") : QStringLiteral(" [KMGTP]?B free on disk$");
        EXPECT_TRUE(view.freeText()->text().contains(QRegularExpression(unit))) << view.freeText()->text().toStdString();
        EXPECT_EQ(view.freeText()->text().contains(QStringLiteral("iB")), binary) << view.freeText()->text().toStdString();
    }

    QSignalSpy scanning(&cleaner, &DiskCleaner::isScanningChanged);
    view.scanButton()->click();
    ASSERT_TRUE(scanning.wait(5000));
    settle();
    if (cleaner.isScanning()) {
        EXPECT_EQ(view.content(), Content::scanning);
        ASSERT_TRUE(saveTabShot(view, QStringLiteral("disk-scanning")));
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.hasScanned(); }, 10000));
    settle();
    ASSERT_EQ(view.content(), Content::results);
    ASSERT_EQ(view.rows().size(), 3);
    EXPECT_EQ(view.rows()[0]->target().path, npm);  // largest first
    EXPECT_TRUE(view.canFreeText()->isVisible());
    EXPECT_FALSE(view.cleanButton()->isEnabled());
    EXPECT_EQ(view.selectionButton()->text(), QStringLiteral("Select All"));

    // Pick npm and pip by clicking their rows.
    const uint64_t npmBytes = allocatedBelow(npm), pipBytes = allocatedBelow(pip), yarnBytes = allocatedBelow(yarn);
    for (CleanupTargetRow* row : view.rows())
        if (row->target().path != yarn) QTest::mouseClick(row, Qt::LeftButton);
    for (CleanupTargetRow* row : view.rows()) EXPECT_EQ(row->isSelected(), row->target().path != yarn);
    settle();
    EXPECT_EQ(view.selectedTargets().size(), 2);
    EXPECT_TRUE(view.cleanButton()->isEnabled());
    EXPECT_EQ(view.cleanButton()->text(), cleanButtonText(npmBytes + pipBytes, rig.settings));
    ASSERT_TRUE(saveTabShot(view, QStringLiteral("disk-results")));

    // Cancel changes nothing.
    view.cleanButton()->click();
    ASSERT_NE(view.confirmation(), nullptr);
    EXPECT_EQ(view.confirmation()->text(), confirmMessage(npmBytes + pipBytes, rig.settings));
    view.confirmation()->button(QMessageBox::Cancel)->click();
    settle();
    EXPECT_EQ(view.confirmation(), nullptr);
    EXPECT_EQ(allocatedBelow(npm), npmBytes);

    QSignalSpy finished(&view, &DiskCleanerView::cleanFinished);
    QSignalSpy cleaning(&cleaner, &DiskCleaner::isCleaningChanged);
    view.cleanButton()->click();
    ASSERT_NE(view.confirmation(), nullptr);
    for (QAbstractButton* b : view.confirmation()->buttons())
        if (b->text() == QStringLiteral("Clean")) b->click();
    ASSERT_TRUE(cleaning.wait(5000));
    settle();
    if (cleaner.isCleaning()) {
        EXPECT_EQ(view.content(), Content::cleaning);
        ASSERT_TRUE(saveTabShot(view, QStringLiteral("disk-cleaning")));
    }
    ASSERT_TRUE(finished.wait(10000));
    const uint64_t freed = finished.first().first().value<uint64_t>();

    // Exactly the selected folders were emptied; the folders themselves and yarn stay.
    EXPECT_TRUE(QDir(npm).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    EXPECT_TRUE(QDir(pip).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    EXPECT_EQ(allocatedBelow(yarn), yarnBytes);
    const QString trashFiles = Paths::trashDir() + QStringLiteral("/files");
    EXPECT_EQ(allocatedBelow(trashFiles), npmBytes + pipBytes);
    EXPECT_EQ(freed, npmBytes + pipBytes);
    EXPECT_EQ(view.freedText()->text(), freedText(npmBytes + pipBytes, rig.settings));
    EXPECT_TRUE(view.selectedTargets().isEmpty());

    const auto recorded = epitopes.epitope(QStringLiteral("manual:diskclean"));
    ASSERT_TRUE(recorded.has_value());
    EXPECT_EQ(recorded->displayName, QStringLiteral("Disk Cleanup"));
    EXPECT_EQ(recorded->metric, OutcomeMetric::diskFreedGB);

    // The rescan after the clean lists what is left: the Trash that now holds the moved items,
    // and yarn.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !cleaner.isScanning() && view.rows().size() == 2; }, 10000));
    settle();
    EXPECT_EQ(view.rows()[0]->target().category, CleanupCategory::trashBin);
    EXPECT_EQ(view.rows()[1]->target().path, yarn);
    // What can be freed here is yarn's alone: the Trash cannot be cleaned from this view.
    EXPECT_EQ(view.canFreeText()->text(), canFreeText(view.rows()[1]->target().sizeBytes, rig.settings));
    EXPECT_EQ(view.freedText()->text(), freedText(freed, rig.settings));
    ASSERT_TRUE(saveTabShot(view, QStringLiteral("disk-done")));
}

// A cache whose visible part is under the listing floor but whose hidden index holds 2 MB: the
// size the row promises is what the clean moves, and History has one row saying so.
TEST(DiskCleanerView, HiddenEntriesArePromisedMovedAndRecordedAlike)
{
    Rig rig;
    rig.settings.setStorageUnitBinary(true);
    DiskCleaner cleaner;
    const QString yarn = Paths::home() + QStringLiteral("/.cache/yarn");
    makeFile(yarn + QStringLiteral("/v6/a.tgz"), 512 * 1024);
    makeFile(yarn + QStringLiteral("/.index/state.bin"), 2'000'000);
    const uint64_t bytes = allocatedBelow(yarn);

    DiskCleanerView view(cleaner, rig.monitor, nullptr, rig.themes, rig.settings);
    view.resize(800, 600);
    view.show();
    settle();
    view.scanButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.hasScanned(); }, 10000));
    settle();
    ASSERT_EQ(view.rows().size(), 1) << "listed by everything a clean would move";
    EXPECT_EQ(view.rows()[0]->target().sizeBytes, bytes);
    QTest::mouseClick(view.rows()[0], Qt::LeftButton);
    settle();
    EXPECT_EQ(view.cleanButton()->text(), cleanButtonText(bytes, rig.settings));

    QSignalSpy finished(&view, &DiskCleanerView::cleanFinished);
    const qsizetype historyBefore = rig.monitor.actionHistory().size();
    view.cleanButton()->click();
    ASSERT_NE(view.confirmation(), nullptr);
    for (QAbstractButton* b : view.confirmation()->buttons())
        if (b->text() == QStringLiteral("Clean")) b->click();
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_EQ(finished.first().first().value<uint64_t>(), bytes);
    EXPECT_EQ(allocatedBelow(Paths::trashDir() + QStringLiteral("/files")), bytes);
    EXPECT_TRUE(QDir(yarn).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));

    ASSERT_EQ(rig.monitor.actionHistory().size(), historyBefore + 1);
    const ActionRecord& record = rig.monitor.actionHistory().first();
    EXPECT_EQ(record.action, ActionType::diskCleaned);
    EXPECT_FALSE(record.wasAutomatic);
    EXPECT_EQ(record.target, QStringLiteral("Yarn Cache (alt)"));
    EXPECT_EQ(record.detail, freedText(bytes, rig.settings));
}

TEST(DiskCleanerView, LinuxCachesAreListedAndTheTrashCannotBeSelected)
{
    Rig rig;
    DiskCleaner cleaner;
    const QString home = Paths::home();
    makeFile(home + QStringLiteral("/.cache/chromium/Default/Cache/Cache_Data/data_1"), 40 * MiB);
    makeFile(home + QStringLiteral("/.cache/mozilla/firefox/abcd.default-release/cache2/entries/E1"), 12 * MiB);
    makeFile(home + QStringLiteral("/.cache/thumbnails/large/0f3a.png"), 5 * MiB);
    const QString old = home + QStringLiteral("/old.iso");
    makeFile(old, 26 * MiB);
    ASSERT_TRUE(Trash::move(home, old).ok());

    DiskCleanerView view(cleaner, rig.monitor, nullptr, rig.themes, rig.settings);
    view.resize(800, 600);
    view.show();
    view.scanButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.hasScanned() && !cleaner.isScanning(); }, 10000));
    settle();
    QStringList names;
    for (CleanupTargetRow* row : view.rows()) names << row->target().name;
    ASSERT_EQ(names, (QStringList{"Chromium Cache", "Trash", "Firefox Cache", "Thumbnails"}));
    uint64_t cachesBytes = 0;
    for (CleanupTargetRow* row : view.rows())
        if (row->target().category != CleanupCategory::trashBin) cachesBytes += row->target().sizeBytes;
    EXPECT_EQ(view.canFreeText()->text(), canFreeText(cachesBytes, rig.settings)) << "the Trash counted as freeable";

    // The Trash shows its size and where it is emptied, but a click or "Select All" never picks it.
    CleanupTargetRow* trashRow = view.rows()[1];
    ASSERT_NE(trashRow->note(), nullptr);
    EXPECT_EQ(trashRow->note()->text(), trashNote);
    EXPECT_EQ(view.rows()[0]->note(), nullptr);
    QTest::mouseClick(trashRow, Qt::LeftButton);
    settle();
    EXPECT_FALSE(trashRow->isSelected());
    EXPECT_TRUE(view.selectedTargets().isEmpty());
    EXPECT_FALSE(view.cleanButton()->isEnabled());
    view.selectionButton()->click();
    settle();
    EXPECT_EQ(view.selectedTargets().size(), 3);
    EXPECT_FALSE(view.selectedTargets().contains(trashRow->target().id));
    EXPECT_FALSE(trashRow->isSelected());
    EXPECT_EQ(view.selectionButton()->text(), QStringLiteral("Deselect All"));
    EXPECT_EQ(view.cleanButton()->text(),
              cleanButtonText(view.rows()[0]->target().sizeBytes + view.rows()[2]->target().sizeBytes +
                              view.rows()[3]->target().sizeBytes,
                              rig.settings));
    ASSERT_TRUE(saveTabShot(view, QStringLiteral("disk-linux-caches")));
}

TEST(DiskCleanerView, NothingAboveTheFloorReadsClean)
{
    Rig rig;
    DiskCleaner cleaner;
    DiskCleanerView view(cleaner, rig.monitor, nullptr, rig.themes, rig.settings);
    view.resize(800, 600);
    view.show();
    view.scanButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.hasScanned(); }, 10000));
    settle();
    EXPECT_EQ(view.content(), Content::clean);
    EXPECT_FALSE(view.canFreeText()->isVisible());
    ASSERT_TRUE(saveTabShot(view, QStringLiteral("disk-clean")));
}

TEST(DiskCleanerView, ScanningTwoHundredThousandFilesNeverHoldsTheWindow)
{
    Rig rig;
    DiskCleaner cleaner;
    // 200 folders of 1,000 files in one cache, and one large file so that it is listed.
    const QString cache = Paths::home() + QStringLiteral("/.npm/_cacache/content-v2");
    for (int d = 0; d < 200; ++d) {
        const QByteArray folder = QFile::encodeName(cache + QStringLiteral("/%1").arg(d, 3, 10, QLatin1Char('0')));
        ASSERT_TRUE(QDir().mkpath(QString::fromLocal8Bit(folder)));
        for (int f = 0; f < 1000; ++f) {
            const QByteArray path = folder + "/f" + QByteArray::number(f);
            const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            ASSERT_GE(fd, 0);
            ::close(fd);
        }
    }
    makeFile(cache + QStringLiteral("/big.bin"), 8 * MiB);

    DiskCleanerView view(cleaner, rig.monitor, nullptr, rig.themes, rig.settings);
    view.resize(800, 600);
    view.show();
    settle();
    view.scanButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.hasScanned(); }, 90000));
    settle();
    ASSERT_EQ(view.content(), Content::results);
    ASSERT_EQ(view.rows().size(), 1);
    EXPECT_EQ(view.rows()[0]->target().path, Paths::home() + QStringLiteral("/.npm/_cacache"));
    EXPECT_GE(view.rows()[0]->target().sizeBytes, uint64_t(8 * MiB));
    stall_watch::expectNoStall("scanning 200,000 files");
}

// A keyboard user cleans in the dashboard: Scan Now, a row chosen with Space, Clean and its
// confirmation. Through the scan, the clean and the rescan after it the focus stays in the Disk
// tab, on a control that shows, and never goes to the sidebar.
TEST(DiskCleanerView, TheKeyboardStaysInTheTabThroughACleanAndTheRescanAfterIt)
{
    Rig rig;
    DiskCleaner cleaner;
    makeFile(Paths::home() + QStringLiteral("/.npm/_cacache/index/a.bin"), 4 * MiB);
    makeFile(Paths::home() + QStringLiteral("/.cache/yarn/c.bin"), 2 * MiB);
    DashboardEnvironment env = rig.env();
    env.diskCleaner = &cleaner;
    DetailedView window(env);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    window.selectTab(DashboardTab::disk);
    auto* disk = qobject_cast<DiskCleanerView*>(window.tabView());
    ASSERT_NE(disk, nullptr);

    // Where the window's keyboard is, at each step: in the tab and on something shown.
    const auto inTab = [&](const char* step) {
        settle();
        QWidget* focus = window.focusWidget();
        ASSERT_NE(focus, nullptr) << step;
        EXPECT_TRUE(disk->isAncestorOf(focus) || focus == disk)
            << step << ": the focus went to " << focus->metaObject()->className() << " \u201C" << focus->objectName().toStdString() << "\u201D";
        EXPECT_TRUE(focus->isVisible()) << step;
    };

    disk->scanButton()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(disk->scanButton(), Qt::Key_Space);
    ASSERT_TRUE(QTest::qWaitFor([&] { return disk->content() == Content::results; }, 10000));
    inTab("after the scan");
    ASSERT_FALSE(disk->rows().isEmpty());
    CleanupTargetRow* row = disk->rows().first();
    row->setFocus(Qt::TabFocusReason);
    QTest::keyClick(row, Qt::Key_Space);
    settle();
    ASSERT_TRUE(disk->cleanButton()->isEnabled());
    disk->cleanButton()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(disk->cleanButton(), Qt::Key_Space);
    ASSERT_NE(disk->confirmation(), nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(disk->confirmation()));
    // The confirmation has the keyboard, as a window manager gives a new dialog it. When it
    // goes, the window manager gives the keyboard back when it will: until the tab has changed
    // under it, another window holds it, and the application's focus is not the dashboard's.
    disk->confirmation()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(disk->confirmation()));
    QWidget elsewhere;
    elsewhere.resize(120, 80);
    elsewhere.show();
    QObject::connect(disk->confirmation(), &QDialog::finished, &elsewhere, [&elsewhere] { elsewhere.activateWindow(); });

    QSignalSpy finished(disk, &DiskCleanerView::cleanFinished);
    QAbstractButton* clean = nullptr;
    for (QAbstractButton* b : disk->confirmation()->buttons())
        if (b->text() == QStringLiteral("Clean")) clean = b;
    ASSERT_NE(clean, nullptr);
    clean->setFocus(Qt::TabFocusReason);
    QTest::keyClick(clean, Qt::Key_Space);
    // The dialog gone, the window has the keyboard again, as a window manager gives it back.
    ASSERT_TRUE(QTest::qWaitFor([&] { return disk->confirmation() == nullptr; }, 5000));
    ASSERT_TRUE(QTest::qWaitForWindowActive(&elsewhere));
    settle();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    inTab("while cleaning");
    ASSERT_TRUE(finished.wait(10000));
    inTab("after the clean");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !cleaner.isScanning() && disk->content() == Content::results; }, 10000));
    inTab("after the rescan");
    EXPECT_EQ(QApplication::focusWidget(), window.focusWidget()) << "the window is active and its focus is the keyboard's";
}

// The tab's buttons are pressed from the keyboard by Space, Return and Enter alike: Scan Now
// scans, Clean Selected asks to clean.
TEST(DiskCleanerView, SpaceReturnAndEnterPressTheScanAndCleanButtons)
{
    makeFile(Paths::home() + QStringLiteral("/.npm/_cacache/index/k.bin"), 2 * MiB);
    const struct {
        Qt::Key key;
        const char* name;
    } keys[] = {{Qt::Key_Space, "Space"}, {Qt::Key_Return, "Return"}, {Qt::Key_Enter, "Enter"}};
    for (const auto& [key, name] : keys) {
        SCOPED_TRACE(name);
        Rig rig;
        DiskCleaner cleaner;
        DiskCleanerView view(cleaner, rig.monitor, nullptr, rig.themes, rig.settings);
        view.resize(800, 600);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        view.scanButton()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(view.scanButton(), key);
        ASSERT_TRUE(QTest::qWaitFor([&] { return view.content() == Content::results; }, 10000)) << "Scan Now was not pressed";
        ASSERT_FALSE(view.rows().isEmpty());
        view.toggleSelection(view.rows().first()->target());
        ASSERT_TRUE(view.cleanButton()->isEnabled());
        view.cleanButton()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(view.cleanButton(), key);
        ASSERT_NE(view.confirmation(), nullptr) << "Clean Selected was not pressed";
        view.confirmation()->reject();
        ASSERT_TRUE(QTest::qWaitFor([&] { return view.confirmation() == nullptr; }, 5000));
    }
}

// A clean that moves less than it promised says why, in both units, with plurals right.
TEST(DiskCleanerModel, AShortCleanSaysWhatStayedAndWhy)
{
    Rig rig;
    rig.settings.setStorageUnitBinary(false);
    const Trash::NoRoom room{QStringLiteral("/media/usb/Trash"), 315'000'000, 200'000'000, 100'000'000'000, 5'000'000'000};
    const struct {
        uint64_t moved, promised;
        std::optional<Trash::NoRoom> noRoom;
        int others;
        const char* want;
    } cases[] = {
        {315'000'000, 315'000'000, std::nullopt, 0, "Moved 315 MB to the Trash"},
        {0, 315'000'000, room, 0,
         "Moved 0 B of 315 MB to the Trash: the Trash is on another disk, which lacks room for 315 MB (5.1 GB more must "
         "be free there)"},
        {10'000'000, 12'000'000, std::nullopt, 1, "Moved 10 MB of 12 MB to the Trash: 1 item could not be moved (Permission denied)"},
        {10'000'000, 12'000'000, std::nullopt, 2, "Moved 10 MB of 12 MB to the Trash: 2 items could not be moved (Permission denied)"},
        {0, 315'000'000, room, 1,
         "Moved 0 B of 315 MB to the Trash: the Trash is on another disk, which lacks room for 315 MB (5.1 GB more must "
         "be free there); 1 item more could not be moved (Permission denied)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cleanOutcomeText(c.moved, c.promised, c.noRoom, c.others, QStringLiteral("Permission denied"), rig.settings),
                  QString::fromUtf8(c.want));
    }
    EXPECT_EQ(cannotLandText(room, rig.settings),
              QStringLiteral("Cannot go to the Trash: the Trash is on another disk, which lacks room for 315 MB (5.1 GB "
                             "more must be free there)"));
}

// A cache on a tmpfs goes to the Trash by a copy, onto the disk of the Trash: a real ext4 whose
// free space is below the floor a copy must leave. The scan says beforehand that the cache
// cannot land there and how much is needed; the clean moves nothing and says why, in the tab and
// in History, and the cache stays whole.
TEST(DiskCleanerView, ACacheTheTrashsDiskHasNoRoomForIsSaidBeforeAndAfter)
{
    // 1110 MiB: larger than the 1 GiB floor and the cache, with less than the floor free.
    LoopExt4 disk(1110, {QStringLiteral("-m"), QStringLiteral("5")});
    ASSERT_TRUE(disk.error().isEmpty()) << disk.error().toStdString();
    if (!disk.mounted()) GTEST_SKIP() << disk.why().toStdString();
    const QByteArray savedData = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(disk.path()));
    struct Restore {
        QByteArray value;
        ~Restore() { qputenv("XDG_DATA_HOME", value); }
    } restore{savedData};
    ScratchMount cache("tmpfs", Paths::home() + QStringLiteral("/.cache"));
    if (!cache.mounted()) GTEST_SKIP() << cache.why().toStdString();
    ASSERT_EQ(QDir::cleanPath(Paths::cacheHome()), QDir::cleanPath(cache.path()));

    Rig rig;
    rig.settings.setStorageUnitBinary(false);
    DiskCleaner cleaner;
    const QString yarn = Paths::home() + QStringLiteral("/.cache/yarn");
    QDir().mkpath(yarn + QStringLiteral("/v6"));
    for (int i = 0; i < 3; ++i) {
        QFile f(yarn + QStringLiteral("/v6/pkg%1.tgz").arg(i));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(QByteArray(3 * MiB, char('a' + i))), 3 * MiB);
    }
    const uint64_t bytes = allocatedBelow(yarn);

    // What the Trash's disk holds, read as the copy would read it.
    struct statvfs fs;
    ASSERT_EQ(::statvfs(QFile::encodeName(disk.path()).constData(), &fs), 0);
    Trash::NoRoom room;
    room.trashPath = Paths::trashDir();
    room.total = uint64_t(fs.f_blocks) * fs.f_frsize;
    room.available = uint64_t(fs.f_bavail) * fs.f_frsize;
    room.floor = Trash::copyFloor(room.total);
    ASSERT_LT(room.available, room.floor) << "the disk must be short of its floor";
    ASSERT_GT(room.total, room.floor + bytes) << "and large enough to take the cache once freed";

    DiskCleanerView view(cleaner, rig.monitor, nullptr, rig.themes, rig.settings);
    view.resize(800, 600);
    view.show();
    settle();
    view.scanButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.hasScanned() && !cleaner.isScanning(); }, 10000));
    settle();
    ASSERT_EQ(view.rows().size(), 1);
    CleanupTargetRow* row = view.rows().first();
    EXPECT_EQ(row->target().path, yarn);
    const uint64_t listed = row->target().sizeBytes;
    room.needed = listed;
    ASSERT_NE(row->warning(), nullptr) << "the scan said nothing of the Trash's disk";
    EXPECT_EQ(row->warning()->text(), cannotLandText(room, rig.settings));
    EXPECT_TRUE(row->warning()->text().contains(QStringLiteral(" more must be free there")));
    ASSERT_TRUE(saveTabShot(view, QStringLiteral("disk-cannot-land")));

    QTest::mouseClick(row, Qt::LeftButton);
    settle();
    const auto shortNow = [&] {
        struct statvfs now;
        EXPECT_EQ(::statvfs(QFile::encodeName(disk.path()).constData(), &now), 0);
        Trash::NoRoom at = room;
        at.available = uint64_t(now.f_bavail) * now.f_frsize;
        return rig.settings.formatStorageSize(double(at.shortBy()), true);
    };
    const QString shortBefore = shortNow();
    QSignalSpy finished(&view, &DiskCleanerView::cleanFinished);
    const qsizetype historyBefore = rig.monitor.actionHistory().size();
    view.cleanButton()->click();
    ASSERT_NE(view.confirmation(), nullptr);
    for (QAbstractButton* b : view.confirmation()->buttons())
        if (b->text() == QStringLiteral("Clean")) b->click();
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_EQ(finished.first().first().value<uint64_t>(), 0u);

    // Nothing moved, and the cache is as it was: the copy never started.
    EXPECT_EQ(allocatedBelow(yarn), bytes);
    EXPECT_EQ(QDir(yarn + QStringLiteral("/v6")).entryList(QDir::Files).size(), 3);
    EXPECT_TRUE(QDir(Paths::trashDir() + QStringLiteral("/files")).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));

    // Said with the figures of the refusal: what the cache needed, and what more the Trash's disk
    // must have free, as it stood then (between the readings before and after the clean).
    const QString shortAfter = shortNow();
    const QString said = view.freedText()->text();
    const QString size = rig.settings.formatStorageSize(double(listed), true);
    const QString head = QStringLiteral("Moved 0 B of ") + size +
                         QStringLiteral(" to the Trash: the Trash is on another disk, which lacks room for ") + size + QStringLiteral(" (");
    const QString tail = QStringLiteral(" more must be free there)");
    ASSERT_TRUE(said.startsWith(head) && said.endsWith(tail)) << said.toStdString();
    const QString figure = said.mid(head.size(), said.size() - head.size() - tail.size());
    EXPECT_TRUE(figure == shortBefore || figure == shortAfter)
        << figure.toStdString() << " not " << shortBefore.toStdString() << " nor " << shortAfter.toStdString();
    ASSERT_EQ(rig.monitor.actionHistory().size(), historyBefore + 1);
    EXPECT_EQ(rig.monitor.actionHistory().first().detail, said);
    ASSERT_TRUE(saveTabShot(view, QStringLiteral("disk-no-room")));

    // The automatic clean (the assistant's, scheduled maintenance's) hears the refusal too.
    const SafeCleanOutcome automatic = cleaner.cleanSafeTargets();
    EXPECT_TRUE(automatic.cleaned.isEmpty());
    ASSERT_TRUE(automatic.trashDiskFull.has_value()) << "the refusal did not reach the automatic clean's caller";
    EXPECT_EQ(automatic.trashDiskFull->needed, listed);
    EXPECT_EQ(allocatedBelow(yarn), bytes);
}
