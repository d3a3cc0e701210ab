#include "HostileName.h"
#include "ReaderNotices.h"
#include "core/AppSettings.h"
#include "core/MainLoopWatchdog.h"
#include "core/Paths.h"
#include "core/UserDefaults.h"
#include "guards/WorkRecovery.h"
#include "guards/WorkSnapshotter.h"
#include "services/UserDataCenter.h"
#include "support/InlineExecutor.h"
#include "support/StorageSizes.h"
#include "support/DrawnText.h"
#include "support/HostileText.h"
#include "support/ManualClock.h"
#include "support/RoomyDisk.h"
#include "support/StallWatch.h"
#include "ui/accessibility/Accessibility.h"
#include "ui/dashboard/WrappedTextView.h"
#include "ui/recovery/RecoveryFileModel.h"
#include "ui/recovery/RecoveryFileRow.h"
#include "ui/recovery/RecoveryRevisionModel.h"
#include "ui/recovery/RecoveryRevisionRow.h"
#include "ui/recovery/RecoveryView.h"
#include "ui/theme/TavrilonSecondaryButton.h"
#include "ui/theme/ThemeManager.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFutureWatcher>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QTimeZone>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <thread>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

bool write(const QString& path, const QByteArray& content, const QDateTime& mtime)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(content) != content.size()) return false;
    f.close();
    const qint64 ms = mtime.toMSecsSinceEpoch();
    const struct timespec t[2] = {{ms / 1000, (ms % 1000) * 1000000}, {ms / 1000, (ms % 1000) * 1000000}};
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), t, 0) == 0;
}

QByteArray read(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString screenshotPath(const QString& name)
{
    QDir().mkpath(QStringLiteral(VELTRANMOOR_SCREENSHOTS));
    return QDir(QStringLiteral(VELTRANMOOR_SCREENSHOTS)).filePath(name);
}

long residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

// The row a list shows selected; -1 for none.
int selectedRow(const QListView* list)
{
    const QModelIndexList rows = list->selectionModel()->selectedIndexes();
    return rows.isEmpty() ? -1 : rows.first().row();
}

struct RecoveryWindow : ::testing::Test {
    ManualClock clock{QDateTime::currentDateTimeUtc()};
    WorkSnapshotter store{clock, WorkSnapshotter::defaultRoot(), roomyDisk()};
    WorkRecovery recovery{store.snapshotsRoot(), clock};
    QTemporaryDir settingsDir;
    UserDefaults defaults{settingsDir.path() + QStringLiteral("/settings.json")};
    ThemeManager themes{defaults};
    AppSettings settings{defaults, clock, QLocale(QLocale::English, QLocale::UnitedKingdom)};
    QStringList revealed;
    QString report = Paths::home() + QStringLiteral("/Documents/Reports/q3 report.md");
    QString todo = Paths::home() + QStringLiteral("/Desktop/todo.txt");

    void SetUp() override { recovery.setStoreLimits({.space = roomyDisk()}); }
    std::unique_ptr<RecoveryView> makeView()
    {
        return std::make_unique<RecoveryView>(RecoveryView::Deps{
            .recovery = recovery,
            .clock = clock,
            .themes = themes,
            .settings = settings,
            .revealFile = [this](const QString& p) { revealed << p; }});
    }
    // Saves `file` with `content`, `minutesAgo`, and snapshots it.
    void save(const QString& file, const QByteArray& content, int minutesAgo)
    {
        clock.advance(std::chrono::seconds(31));  // each capture 30 s after the last
        ASSERT_TRUE(write(file, content, clock.now().addSecs(-60 * minutesAgo)));
        ASSERT_TRUE(store.snapshotFile(file, 3, 1 << 30, 30));
    }
    // `deadlineMs` bounds the wait for the window's workers, which read the store from disk.
    static void settle(RecoveryView& view, int deadlineMs = 30000)
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !view.isBusy(); }, deadlineMs)) << "still busy";
        // What the finished work posted (the lists' and status line's updates) is delivered.
        QCoreApplication::sendPostedEvents();
    }
    static QMessageBox* waitForAlert(RecoveryView& view)
    {
        (void)QTest::qWaitFor([&] { return view.alert() && view.alert()->isVisible(); }, 30000);
        return view.alert();
    }
    static QAbstractButton* button(QMessageBox* box, const QString& text)
    {
        for (QAbstractButton* b : box->buttons())
            if (b->text() == text) return b;
        return nullptr;
    }
    QStringList rowTexts(RecoveryView& view, int row) const
    {
        const RecoveryFileRow::Texts t = RecoveryFileRow::texts(view.fileModel()->file(row), clock.now(), settings.use24HourTime());
        return {t.name, t.folder, t.badge, t.age, t.size};
    }
};

TEST_F(RecoveryWindow, EmptyStoreShowsThePlaceholder)
{
    auto view = makeView();
    view->show();
    settle(*view);
    EXPECT_EQ(view->fileModel()->rowCount(), 0);
    EXPECT_EQ(view->footerText(), QStringLiteral("0 files"));
    EXPECT_EQ(view->placeholderText(), RecoveryView::emptyText);
    EXPECT_EQ(view->windowTitle(), QStringLiteral("Work Guard \u2014 Recovery"));
}

TEST_F(RecoveryWindow, BrowseFilterAndSelect)
{
    save(todo, "buy milk", 90);
    save(report, "v1", 50);
    save(report, "v2", 40);
    save(report, "v3", 30);
    auto view = makeView();
    view->show();
    settle(*view);

    // The newest file and its newest revision are selected; both buttons work.
    ASSERT_EQ(view->entries().size(), 2);
    EXPECT_EQ(view->selectedBucket(), store.bucketURL(report));
    EXPECT_EQ(selectedRow(view->fileList()), 0);
    ASSERT_EQ(view->revisions().size(), 3);
    EXPECT_EQ(view->selectedRevision(), view->revisions().first().id);
    EXPECT_EQ(selectedRow(view->revisionList()), 0);
    EXPECT_TRUE(view->restoreButton()->isEnabled());
    EXPECT_TRUE(view->revealButton()->isEnabled());
    EXPECT_TRUE(view->placeholderText().isEmpty());
    EXPECT_EQ(view->footerText(), QStringLiteral("2 files"));
    EXPECT_EQ(rowTexts(*view, 0), (QStringList{QStringLiteral("q3 report.md"), Paths::home() + QStringLiteral("/Documents/Reports"),
                                              QStringLiteral("3 revs"), QStringLiteral("30m ago"), QStringLiteral("2 B")}));
    EXPECT_EQ(rowTexts(*view, 1).at(2), QStringLiteral("1 rev"));
    EXPECT_EQ(RecoveryRevisionRow::texts(view->revisions().at(1), clock.now()).detail, QStringLiteral("40m ago \u2014 2 B"));
    // Only the application's own themed buttons, no toolkit push buttons.
    EXPECT_TRUE(view->findChildren<QPushButton*>().isEmpty());

    QTest::keyClicks(view->filterField(), QStringLiteral("DOC"));
    ASSERT_EQ(view->filteredEntries().size(), 1);
    EXPECT_EQ(view->filteredEntries().first().originalPath, report);
    EXPECT_EQ(view->fileModel()->rowCount(), 1);
    EXPECT_EQ(view->footerText(), QStringLiteral("2 files"));  // every file, not only those shown
    view->setQuery(QStringLiteral(" "));
    EXPECT_EQ(view->fileModel()->rowCount(), 1);  // only the path holding a blank
    view->setQuery(QStringLiteral("no such file"));
    EXPECT_EQ(view->fileModel()->rowCount(), 0);
    EXPECT_EQ(view->footerText(), QStringLiteral("2 files"));
    view->setQuery(QStringLiteral("todo"));
    // The filter hides the selected file's row but keeps it selected on the right.
    EXPECT_EQ(selectedRow(view->fileList()), -1);
    EXPECT_EQ(view->selectedBucket(), store.bucketURL(report));
    EXPECT_TRUE(view->placeholderText().isEmpty());
    view->setQuery(QString());
    EXPECT_EQ(view->fileModel()->rowCount(), 2);
    EXPECT_EQ(view->footerText(), QStringLiteral("2 files"));
    EXPECT_EQ(selectedRow(view->fileList()), 0);

    view->revealSelected();
    EXPECT_EQ(revealed, QStringList{view->revisions().first().id});

    // Choosing the other file in the list shows its one revision.
    QTest::mouseClick(view->fileList()->viewport(), Qt::LeftButton, {},
                      view->fileList()->visualRect(view->fileModel()->index(1)).center());
    settle(*view);
    EXPECT_EQ(view->selectedBucket(), store.bucketURL(todo));
    EXPECT_EQ(view->revisions().size(), 1);
}

// Ten thousand protected files: the window opens and filters without the main thread stalling
// (the watchdog fails the test otherwise), the list is filled once, and no widget per row.
TEST_F(RecoveryWindow, TenThousandFilesOpenWithoutStallingAndFillTheListOnce)
{
    const QString root = store.snapshotsRoot();
    const QDateTime base = clock.now().addDays(-2);
    for (int i = 0; i < 10000; ++i) {
        const QString path = Paths::home() + QStringLiteral("/Documents/project%1/note%2.md").arg(i / 100).arg(i);
        const QString bucket = root + QLatin1Char('/') + WorkSnapshotter::bucketName(path);
        ASSERT_TRUE(write(bucket + QStringLiteral("/manifest.txt"), path.toUtf8() + '\n', base.addSecs(i)));
        ASSERT_TRUE(write(bucket + QStringLiteral("/2026-12-09T07:48:03.512Z.md"), "text", base.addSecs(i)));
    }
    const long rssBefore = residentKb();
    auto view = makeView();
    QSignalSpy resets(view->fileModel(), &QAbstractItemModel::modelReset);
    view->show();
    EXPECT_TRUE(view->isLoading());
    // Reading 20,000 files of the store takes a second here, and a minute and more where the disk
    // is shared with other heavy work; the main thread's part is what the watchdog checks.
    settle(*view, 150000);
    stall_watch::expectNoStall("opening over 10,000 files");

    EXPECT_EQ(resets.size(), 1);
    ASSERT_EQ(view->fileModel()->rowCount(), 10000);
    EXPECT_EQ(view->footerText(), QStringLiteral("10000 files"));
    EXPECT_EQ(view->entries().first().originalPath, Paths::home() + QStringLiteral("/Documents/project99/note9999.md"));
    EXPECT_EQ(view->selectedBucket(), view->entries().first().id);
    EXPECT_EQ(view->revisions().size(), 1);
    EXPECT_LT(view->findChildren<QWidget*>().size(), 100);
#ifndef __SANITIZE_ADDRESS__
    // (Under the address sanitizer freed memory is held back on purpose, so only a plain build
    // tells what the window keeps.)
    EXPECT_LT(residentKb() - rssBefore, 64 * 1024);  // KiB
#else
    (void)rssBefore;
#endif

    QTest::keyClicks(view->filterField(), QStringLiteral("note12"));
    EXPECT_EQ(view->fileModel()->rowCount(), 111);  // note12, note120 ... note129, note1200 ... note1299
    view->fileList()->scrollToBottom();
    view->filterField()->clear();
    view->fileList()->scrollToBottom();
    QTest::qWait(20);
    stall_watch::expectNoStall("filtering and scrolling 10,000 files");
}

double threadCpuMs()
{
    struct timespec t {};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// `count` protected files, newest first, as a listing made on a worker for `query`. Each call
// makes a listing of its own, so the one a model replaces is held by that model alone.
RecoveryFileModel::SharedListing listingOf(int count, const QString& query)
{
    // The files themselves are made once per size; a listing takes a copy of its own of the list.
    static QHash<int, QList<WorkRecovery::RecoverableFile>> made;
    QList<WorkRecovery::RecoverableFile>& base = made[count];
    if (base.size() != count) {
        const QDateTime newest = QDateTime(QDate(2026, 12, 9), QTime(7, 48), QTimeZone::utc());
        const QString revision = QStringLiteral("/s/2026-12-09T07:48:03.512Z.md");
        base.reserve(count);
        for (int i = 0; i < count; ++i)
            base.append({QStringLiteral("/s/%1").arg(i), QStringLiteral("/h/Project%1/Note%2.md").arg(i / 100).arg(i), 1,
                         newest.addSecs(-i), revision, 4});
    }
    QList<WorkRecovery::RecoverableFile> files = base;
    files.detach();
    return RecoveryFileModel::Listing::of(std::move(files), query);
}

// Taking a listing costs the main thread the same for a hundred thousand files as for ten: what
// the rows need is made with the listing off the main thread, it is taken as it is, and the one
// it replaces is freed elsewhere. A filter typed while the listing was read still applies.
// (Measured on the thread's own CPU clock, the cheapest of three hand-overs, each of new listings.
// The hand-over costs about 0.1 ms here; in the sanitized build, freeing the replaced listing on
// this thread costs over 30 ms and making the rows again over 2 ms, in every round. One slow
// round is not the code's: a page fault that waits for the kernel to reclaim memory on a busy
// machine, or a virtual CPU that stalls, is counted on this clock too.)
TEST(RecoveryFileList, TakingAListingCostsTheMainThreadTheSameWhateverItsSize)
{
    RecoveryFileModel model;
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    struct Case {
        const char* name;
        int count;
        QString madeFor;  // the query the listing was made for
        QString typed;    // the query in the field when it arrives
        int rows;
        QString firstShown;
        int replaces = 0;  // the size of the listing the model holds before, when it is not the last case's
    };
    const Case cases[] = {
        {"ten files into an empty list", 10, {}, {}, 10, QStringLiteral("/h/Project0/Note0.md")},
        {"100,000 files into ten", 100'000, {}, {}, 100'000, QStringLiteral("/h/Project0/Note0.md"), 10},
        {"100,000 files over 100,000", 100'000, {}, {}, 100'000, QStringLiteral("/h/Project0/Note0.md")},
        {"100,000 files read for the filter shown", 100'000, QStringLiteral("note1234"), QStringLiteral("note1234"), 11,
         QStringLiteral("/h/Project12/Note1234.md")},
        // Typed while the listing was read: the filter is applied on taking it, as typing does.
        {"a filter typed since", 1000, QStringLiteral("note12"), QStringLiteral("PROJECT9/"), 100,
         QStringLiteral("/h/Project9/Note900.md")},
    };
    const auto idlePool = [] {
        return QTest::qWaitFor([] { return QThreadPool::globalInstance()->activeThreadCount() == 0; }, 60'000);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model.setQuery(c.typed);
        const int rounds = c.count >= 100'000 ? 3 : 1;
        QList<double> spent;
        for (int round = 0; round < rounds; ++round) {
            if (c.replaces) model.setListing(listingOf(c.replaces, c.typed));
            RecoveryFileModel::SharedListing listing = listingOf(c.count, c.madeFor);
            // As in the window, where the listing was just read on it, a pool thread is there and
            // idle, and the listing replaced last is freed: what is timed is the hand-over, not the
            // start of a thread.
            QThreadPool::globalInstance()->start([] {});
            ASSERT_TRUE(idlePool());
            resets.clear();
            const double before = threadCpuMs();
            model.setListing(std::move(listing));
            spent.append(threadCpuMs() - before);
            EXPECT_EQ(resets.size(), 1);
        }
        if (c.count >= 100'000) {
            EXPECT_LT(*std::min_element(spent.begin(), spent.end()), 1.0)
                << "ms of the main thread's CPU time to take the listing, the cheapest of "
                << QDebug::toString(spent).toStdString();
        }
        ASSERT_EQ(model.rowCount(), c.rows);
        EXPECT_EQ(model.entries().size(), c.count);
        EXPECT_EQ(model.file(0).originalPath, c.firstShown);
        EXPECT_EQ(model.rowOf(model.file(c.rows - 1).id), c.rows - 1);
        EXPECT_EQ(model.find(QStringLiteral("/s/%1").arg(c.count - 1))->originalPath,
                  QStringLiteral("/h/Project%1/Note%2.md").arg((c.count - 1) / 100).arg(c.count - 1));
    }
}

// The window closed as soon as its list is filled, before the finished work's watchers are
// deleted, closes at once.
TEST_F(RecoveryWindow, ClosesRightAfterTheListIsFilled)
{
    save(report, "v1", 50);
    auto view = makeView();
    view->show();
    QElapsedTimer waited;
    waited.start();
    while (view->isBusy() && waited.elapsed() < 60'000) QCoreApplication::processEvents();
    ASSERT_FALSE(view->isBusy());
    ASSERT_FALSE(view->findChildren<QFutureWatcherBase*>().isEmpty()) << "the watchers were deleted already";
    // A close that never ends cannot fail from this thread: a helper says so and ends the test.
    std::atomic<bool> closed = false;
    std::thread deadline([&closed] {
        for (int i = 0; i < 600 && !closed; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (closed) return;
        std::fputs("RecoveryWindow.ClosesRightAfterTheListIsFilled: closing the window still waits after 60 s "
                   "(on work whose result it has taken?)\n", stderr);
        std::_Exit(1);
    });
    view.reset();
    closed = true;
    deadline.join();
}

// A Restore clicked while the list is read waits for it, showing that it does, then restores.
TEST_F(RecoveryWindow, RestoreClickedWhileTheListLoadsWaitsAndCompletes)
{
    save(report, "snapshot text", 60);
    ASSERT_TRUE(write(report, "older text", clock.now().addDays(-3)));
    auto view = makeView();
    view->show();
    settle(*view);
    ASSERT_TRUE(view->restoreButton()->isEnabled());

    view->reload();
    ASSERT_TRUE(view->isLoading());
    QTest::mouseClick(view->restoreButton(), Qt::LeftButton);
    EXPECT_TRUE(view->isRestorePending());
    EXPECT_EQ(view->restoreButton()->text(), RecoveryView::restoringText);
    EXPECT_FALSE(view->restoreButton()->isEnabled());
    EXPECT_EQ(read(report), "older text");

    settle(*view);
    EXPECT_FALSE(view->isRestorePending());
    EXPECT_EQ(read(report), "snapshot text");
    EXPECT_EQ(view->restoreMessage(), QStringLiteral("Restored to ") + report);
    EXPECT_EQ(view->restoreButton()->text(), RecoveryView::restoreText);
    EXPECT_TRUE(view->restoreButton()->isEnabled());
}

TEST_F(RecoveryWindow, RestoreAsksBeforeReplacingANewerFile)
{
    save(report, "snapshot text", 60);
    ASSERT_TRUE(write(report, "newer text", clock.now().addSecs(-60)));
    // What a screen reader speaks of its own accord: the notifications that come to show. The
    // status line changes apart from the focus (on the Restore button), which it would not hear.
    Accessibility::install();
    QStringList spoken;
    Accessibility::setAnnouncementListener([&spoken](QAccessibleEvent& e) {
        QAccessibleInterface* said = e.accessibleInterface();
        if (e.type() == QAccessible::ObjectShow && said && said->role() == QAccessible::Notification)
            spoken << said->text(QAccessible::Name);
    });
    const auto unlisten = qScopeGuard([] { Accessibility::setAnnouncementListener({}); });
    auto view = makeView();
    view->show();
    settle(*view);

    QTest::mouseClick(view->restoreButton(), Qt::LeftButton);
    QMessageBox* alert = waitForAlert(*view);
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->text(), QStringLiteral("The current file is newer than this snapshot."));
    EXPECT_TRUE(alert->informativeText().startsWith(QStringLiteral("Current file modified: ")));
    EXPECT_TRUE(alert->informativeText().contains(QStringLiteral("\nSnapshot captured: ") +
                                                  RecoveryView::dateText(view->revisions().first().capturedAt, settings.use24HourTime())));
    // What happens to the current file, as it does happen: it is kept as a revision.
    EXPECT_TRUE(alert->informativeText().endsWith(QStringLiteral(
        "Restoring will keep the current file here as a revision, so it can be brought back, and put the snapshot in "
        "its place.")));
    // Its buttons are the application's own, in this order.
    ASSERT_EQ(alert->buttons().size(), 2);
    EXPECT_TRUE(qobject_cast<TavrilonSecondaryButton*>(alert->buttons().at(0)));
    EXPECT_TRUE(alert->findChildren<QPushButton*>().isEmpty());
    ASSERT_TRUE(button(alert, QStringLiteral("Cancel")));
    button(alert, QStringLiteral("Cancel"))->click();
    settle(*view);
    EXPECT_EQ(read(report), "newer text");
    EXPECT_FALSE(view->restoreMessage());

    QTest::mouseClick(view->restoreButton(), Qt::LeftButton);
    alert = waitForAlert(*view);
    ASSERT_TRUE(alert);
    ASSERT_TRUE(button(alert, QStringLiteral("Restore Anyway")));
    button(alert, QStringLiteral("Restore Anyway"))->click();
    settle(*view);
    EXPECT_EQ(view->restoreMessage(), QStringLiteral("Restored to ") + report);
    EXPECT_EQ(read(report), "snapshot text");
    EXPECT_EQ(view->statusText(), QStringLiteral("Restored to ") + report);
    // The text it replaced is listed among the revisions, the status line kept.
    (void)QTest::qWaitFor([&] { return view->revisions().size() == 2; }, 30000);
    settle(*view);
    ASSERT_EQ(view->revisions().size(), 2);
    EXPECT_EQ(read(view->revisions().first().id), "newer text");
    EXPECT_EQ(view->statusText(), QStringLiteral("Restored to ") + report);

    // An older file is replaced without asking; a pruned revision says why it cannot be.
    ASSERT_TRUE(write(report, "older text", clock.now().addDays(-3)));
    clock.advance(std::chrono::seconds(5));
    QTest::mouseClick(view->restoreButton(), Qt::LeftButton);
    settle(*view);
    EXPECT_FALSE(view->alert());
    EXPECT_EQ(read(report), "snapshot text");
    ASSERT_TRUE(QFile::remove(*view->selectedRevision()));
    QTest::mouseClick(view->restoreButton(), Qt::LeftButton);
    settle(*view);
    EXPECT_EQ(view->restoreMessage(), QStringLiteral("Restore failed: Snapshot has no mtime"));
    // Each outcome heard as it came, the same words again for the second restore.
    EXPECT_EQ(spoken, (QStringList{QStringLiteral("Restored to ") + report, QStringLiteral("Restored to ") + report,
                                   QStringLiteral("Restore failed: Snapshot has no mtime")}));
}

TEST_F(RecoveryWindow, ChoosingAnotherFileClearsTheStatusLine)
{
    save(todo, "list", 90);
    save(report, "text", 30);
    ASSERT_TRUE(QFile::remove(report));
    auto view = makeView();
    view->show();
    settle(*view);
    // Return on the revision restores it; the file is gone, so it is recreated without asking.
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    view->revisionList()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(view->revisionList(), Qt::Key_Return);
    settle(*view);
    EXPECT_EQ(read(report), "text");
    ASSERT_TRUE(view->restoreMessage());
    view->selectBucket(store.bucketURL(todo));
    settle(*view);
    EXPECT_FALSE(view->restoreMessage());
    // A selection whose bucket is gone shows the hint.
    view->selectBucket(store.snapshotsRoot() + QStringLiteral("/0000000000000000"));
    settle(*view);
    EXPECT_EQ(view->placeholderText(), RecoveryView::selectText);
}

// A file whose name is markup, in a deep folder: every name shows as it is written, tool tips
// too, and the status line after restoring it shows the whole long path.
TEST_F(RecoveryWindow, NamesShowAsWrittenAndTheStatusLineInFull)
{
    ASSERT_GT(hostile_name::pureRedPixelsOfRichText(), 50);
    const QString folder = Paths::home() + QStringLiteral("/Documents/") + QString(60, QLatin1Char('x')) +
                           QStringLiteral("/<b>clients</b>/") + QString(70, QLatin1Char('y'));
    const QString file = folder + QLatin1Char('/') + hostile_name::name;
    save(todo, "list", 90);
    save(file, "draft", 30);
    ASSERT_TRUE(write(file, "older", clock.now().addDays(-3)));
    auto view = makeView();
    view->resize(900, 560);
    view->show();
    settle(*view);
    ASSERT_EQ(view->selectedBucket(), store.bucketURL(file));

    EXPECT_EQ(RecoveryFileRow::texts(view->fileModel()->file(0), clock.now()).name, hostile_name::name);
    EXPECT_EQ(hostile_name::toolTipShows(view->fileModel()->index(0).data(Qt::ToolTipRole).toString()), file);
    bool titled = false;
    for (QLabel* label : view->findChildren<QLabel*>()) {
        if (label->text() == hostile_name::name || label->text() == file) {
            EXPECT_EQ(label->textFormat(), Qt::PlainText);
            titled = true;
        }
        // The tool tip holds the whole line as text: what the label shows, or what it shows
        // of it either side of the ellipsis that cuts it.
        if (label->toolTip().isEmpty()) continue;
        const QString tip = hostile_name::toolTipShows(label->toolTip());
        const QStringList ends = label->text().split(QChar(0x2026));
        EXPECT_TRUE(tip == label->text() || (ends.size() == 2 && tip.startsWith(ends[0]) && tip.endsWith(ends[1])))
            << tip.toStdString() << " shown as " << label->text().toStdString();
        titled = titled || tip == file;
    }
    EXPECT_TRUE(titled);

    QTest::mouseClick(view->restoreButton(), Qt::LeftButton);
    settle(*view);
    ASSERT_EQ(read(file), "draft");
    const QString message = QStringLiteral("Restored to ") + file;
    EXPECT_EQ(view->statusText(), message);
    auto* status = view->findChild<WrappedTextView*>(QStringLiteral("restoreMessage"));
    ASSERT_TRUE(status);
    QTest::qWait(10);
    const QStringList lines = status->linesFor(status->width());
    ASSERT_GT(lines.size(), 1);
    // Every character shown, nothing cut (a line break takes the blank it falls on).
    EXPECT_EQ(lines.join(QString()).remove(QLatin1Char(' ')), QString(message).remove(QLatin1Char(' ')));
    EXPECT_GE(status->height(), int(lines.size()) * status->fontMetrics().lineSpacing());

    EXPECT_EQ(hostile_name::pureRedPixels(view.get()), 0);
    ASSERT_TRUE(view->grab().save(screenshotPath(QStringLiteral("recovery-window.png"))));
}

// The open window follows the store: files pruned away leave the list, and the footer with
// them, without a Refresh.
TEST_F(RecoveryWindow, TheOpenWindowFollowsAPrune)
{
    save(todo, "list", 90);
    save(report, "v1", 30);
    auto view = makeView();
    view->show();
    settle(*view);
    ASSERT_EQ(view->entries().size(), 2);
    ASSERT_EQ(view->selectedBucket(), store.bucketURL(report));

    store.pruneByAgeAndCount(7 * 86400, 1);  // keeps the newer file only
    ASSERT_FALSE(QFileInfo::exists(store.bucketURL(todo)));
    (void)QTest::qWaitFor([&] { return view->entries().size() == 1; }, 30000);
    settle(*view);
    ASSERT_EQ(view->entries().size(), 1);
    EXPECT_EQ(view->entries().first().originalPath, report);
    EXPECT_EQ(view->footerText(), QStringLiteral("1 file"));

    // A revision added to the selected file shows in its list; the selection stays.
    const QString selected = *view->selectedRevision();
    save(report, "v2 longer", 20);
    (void)QTest::qWaitFor([&] { return view->revisions().size() == 2; }, 30000);
    settle(*view);
    EXPECT_EQ(view->revisions().size(), 2);
    EXPECT_EQ(view->selectedRevision(), selected);
}

// A name holding control characters shows on one line, each of them visible, in the list, its
// tooltip and the title: hostile names saved as real files, as the file system gives them back.
TEST_F(RecoveryWindow, ControlCharactersInANameShowVisiblyOnOneLine)
{
    struct Case {
        QString name;
        QString shown;
    };
    QList<Case> cases = {
        {QStringLiteral("tab\there\x1b.md"), QStringLiteral("tab here<U+001B>.md")},
        {QStringLiteral("plain name.md"), QStringLiteral("plain name.md")},
    };
    for (const hostile_text::Name& n : hostile_text::names) cases.append({n.raw + QStringLiteral(".md"), hostile_text::shownWithin(n, {}, QStringLiteral(".md"))});
    const QString hostile = Paths::home() + QStringLiteral("/Documents/hostile/");
    for (const Case& c : cases) save(hostile + c.name, "x", 20);
    {
        auto view = makeView();
        view->show();
        settle(*view);
        QStringList shown;
        for (int row = 0; row < view->fileModel()->rowCount(); ++row) {
            const QModelIndex index = view->fileModel()->index(row);
            shown << index.data(Qt::DisplayRole).toString();
            const QString tip = index.data(Qt::ToolTipRole).toString();
            EXPECT_TRUE(tip.contains(QStringLiteral("/Documents/hostile"))) << tip.toStdString();
            const QString tipText = hostile_name::toolTipShows(tip);
            EXPECT_TRUE(hostile_text::steersNothing(tipText)) << tip.toStdString();
            for (const char32_t ch : tipText.toUcs4()) EXPECT_FALSE(ch < 0x20) << tip.toStdString();
        }
        for (const Case& c : cases) EXPECT_TRUE(shown.contains(c.shown)) << c.shown.toStdString() << " not in " << shown.join(QStringLiteral(" | ")).toStdString();
    }

    const QString file = Paths::home() + QStringLiteral("/Documents/line\none/first\nsecond.md");
    save(file, "draft", 10);
    auto view = makeView();
    view->show();
    settle(*view);
    ASSERT_EQ(view->selectedBucket(), store.bucketURL(file));
    const RecoveryFileRow::Texts t = RecoveryFileRow::texts(view->fileModel()->file(0), clock.now());
    EXPECT_EQ(t.name, QStringLiteral("first second.md"));
    EXPECT_EQ(t.folder, Paths::home() + QStringLiteral("/Documents/line one"));
    EXPECT_EQ(view->fileModel()->index(0).data(Qt::DisplayRole).toString(), t.name);
    bool titled = false;
    for (QLabel* label : view->findChildren<QLabel*>()) {
        EXPECT_FALSE(label->isVisible() && label->text().contains(QLatin1Char('\n')) && label->text().contains(QStringLiteral("second")))
            << label->text().toStdString();
        titled = titled || label->text() == t.name;
    }
    EXPECT_TRUE(titled);
}

// A name as long as the file system allows is cut with an ellipsis wherever the window has no
// room for it, in the list and over the revisions, and the window keeps its size; the invisible
// characters in it stay visible.
TEST_F(RecoveryWindow, ALongNameIsCutWithAnEllipsis)
{
    const QString name = QStringLiteral("long\u200Bname\u2060") + QString(234, QLatin1Char('n')) + QStringLiteral("\uFEFF.txt");
    ASSERT_EQ(QFile::encodeName(name).size(), 255);
    const QString shownName = QStringLiteral("long<U+200B>name<U+2060>") + QString(234, QLatin1Char('n')) + QStringLiteral("<U+FEFF>.txt");
    const QString file = Paths::home() + QStringLiteral("/Documents/") + name;
    save(file, "draft", 10);
    auto view = makeView();
    view->show();
    settle(*view);
    ASSERT_EQ(view->selectedBucket(), store.bucketURL(file));
    EXPECT_EQ(view->size(), QSize(900, 560));
    EXPECT_EQ(view->fileModel()->index(0).data(Qt::DisplayRole).toString(), shownName);

    QStringList cut;
    bool pathCut = false;
    const QString shownPath = Paths::home() + QStringLiteral("/Documents/") + shownName;
    for (const DrawnText& t : DrawnTextRecorder::of(view.get())) {
        // The header's path: cut in its middle, the file's own name at its end; how much of the
        // home folder is left before the cut depends on how long its name is.
        const QStringList ends = t.text.split(QChar(0x2026));
        if (t.text.startsWith(QLatin1Char('/')) && t.text.endsWith(QStringLiteral("<U+FEFF>.txt")))
            pathCut = ends.size() == 2 && shownPath.startsWith(ends[0]) && shownPath.endsWith(ends[1]) &&
                      t.text.size() < shownPath.size();
        if (!t.text.startsWith(QStringLiteral("long<U+200B>name"))) continue;
        cut << t.text;
        EXPECT_TRUE(t.text.endsWith(QChar(0x2026))) << "drawn whole where it does not fit: " << t.text.toStdString();
        EXPECT_TRUE(shownName.startsWith(t.text.chopped(1))) << t.text.toStdString();
        EXPECT_TRUE(QRect(QPoint(0, 0), view->size()).contains(t.box)) << t.text.toStdString();
    }
    EXPECT_GE(cut.size(), 2) << "the list row and the header";
    EXPECT_TRUE(pathCut) << "the header's path is drawn whole or not at all";
}

// Every date and time in the window reads on the clock the Time setting names, and follows it
// when it switches; a file stamped ahead of this computer's clock shows its date, never a
// negative age.
// A file's and a revision's size, in both Storage settings.
TEST(RecoveryRows, SizesFollowTheStorageSetting)
{
    const QDateTime now(QDate(2026, 3, 2), QTime(12, 0), Qt::LocalTime);
    for (const auto& size : storage_sizes::table) {
        for (bool binary : {false, true}) {
            const QString x = storage_sizes::text(size, binary);
            WorkRecovery::RecoverableFile file;
            file.originalPath = QStringLiteral("/home/u/Documents/report.odt");
            file.snapshotCount = 1;
            file.mostRecentAt = now.addSecs(-300);
            file.mostRecentBytes = qint64(size.bytes);
            EXPECT_EQ(RecoveryFileRow::texts(file, now, true, binary).size, x);
            const WorkRecovery::SnapshotRevision revision{QStringLiteral("r"), now.addSecs(-300), qint64(size.bytes)};
            EXPECT_EQ(RecoveryRevisionRow::texts(revision, now, true, binary).detail, QStringLiteral("5m ago \u2014 ") + x);
        }
    }
}

TEST_F(RecoveryWindow, TimesFollowTheClockSettingAndNeverRunBelowZero)
{
    const QString ahead = Paths::home() + QStringLiteral("/Documents/from the future.txt");
    save(todo, "list", 90);
    clock.advance(std::chrono::seconds(31));
    ASSERT_TRUE(write(ahead, "stamped ahead", clock.now().addSecs(6870)));
    ASSERT_TRUE(store.snapshotFile(ahead, 3, 1 << 30, 30));
    settings.setUse24HourTime(true);
    auto view = makeView();
    view->show();
    settle(*view);
    ASSERT_EQ(view->selectedBucket(), store.bucketURL(ahead));  // the newest file first

    const QRegularExpression date24(QStringLiteral("^\\d{1,2} \\S+ \\d{4}, \\d{2}:\\d{2}$"));
    const QRegularExpression date12(QStringLiteral("^\\d{1,2} \\S+ \\d{4}, \\d{1,2}:\\d{2} [AP]M$"));
    const auto rowOf = [&](const QString& path) {
        for (int row = 0; row < view->fileModel()->rowCount(); ++row)
            if (view->fileModel()->file(row).originalPath == path) return row;
        return -1;
    };
    const struct {
        bool use24Hour;
        const QRegularExpression& date;
        const char* captured;  // the revision list's capture date, with seconds
    } cases[] = {
        {true, date24, "^\\d{1,2} \\S+ \\d{4}, \\d{2}:\\d{2}:\\d{2}$"},
        {false, date12, "^\\d{1,2} \\S+ \\d{4}, \\d{1,2}:\\d{2}:\\d{2} [AP]M$"},
        {true, date24, "^\\d{1,2} \\S+ \\d{4}, \\d{2}:\\d{2}:\\d{2}$"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.use24Hour ? "24h" : "12h");
        settings.setUse24HourTime(c.use24Hour);
        QCoreApplication::sendPostedEvents();
        const QString aheadAge = rowTexts(*view, rowOf(ahead))[3];
        EXPECT_TRUE(c.date.match(aheadAge).hasMatch()) << aheadAge.toStdString();
        EXPECT_FALSE(aheadAge.contains(QLatin1Char('-'))) << aheadAge.toStdString();
        EXPECT_EQ(rowTexts(*view, rowOf(todo))[3], QStringLiteral("1h ago"));  // saved 90 min before its capture
        ASSERT_EQ(view->revisions().size(), 1);
        const QString captured = view->revisionModel()->index(0).data(Qt::DisplayRole).toString();
        EXPECT_TRUE(QRegularExpression(QString::fromUtf8(c.captured)).match(captured).hasMatch()) << captured.toStdString();
        const RecoveryRevisionRow::Texts revision =
            RecoveryRevisionRow::texts(view->revisions().first(), clock.now(), settings.use24HourTime());
        EXPECT_EQ(revision.date, captured);
        EXPECT_TRUE(revision.detail.startsWith(aheadAge + QStringLiteral(" \u2014 "))) << revision.detail.toStdString();
        // As the rows draw them.
        QStringList drawn;
        for (const DrawnText& t : DrawnTextRecorder::of(view.get())) drawn << t.text;
        const QString all = drawn.join(QStringLiteral(" | "));
        EXPECT_TRUE(std::any_of(drawn.cbegin(), drawn.cend(), [&](const QString& t) { return t.startsWith(aheadAge + QStringLiteral("   ")); }))
            << "the file row draws: " << all.toStdString();
        EXPECT_TRUE(drawn.contains(captured)) << "the revision row draws: " << all.toStdString();
    }
}

// A revision of a file that is not the selected one shows in that file's row: its count and age
// follow, without reopening the window.
TEST_F(RecoveryWindow, RowCountsFollowNewRevisionsOfEveryFile)
{
    save(todo, "list", 90);
    save(report, "v1", 30);
    auto view = makeView();
    view->show();
    settle(*view);
    ASSERT_EQ(view->selectedBucket(), store.bucketURL(report));
    const auto badgeOf = [&](const QString& path) {
        for (int row = 0; row < view->fileModel()->rowCount(); ++row)
            if (view->fileModel()->file(row).originalPath == path) return rowTexts(*view, row)[2];
        return QString();
    };
    ASSERT_EQ(badgeOf(todo), QStringLiteral("1 rev"));

    save(todo, "list, longer", 20);
    EXPECT_TRUE(QTest::qWaitFor([&] { return badgeOf(todo) == QStringLiteral("2 revs"); }, 30000)) << badgeOf(todo).toStdString();
    settle(*view);
    EXPECT_EQ(badgeOf(report), QStringLiteral("1 rev"));
    EXPECT_EQ(view->selectedBucket(), store.bucketURL(report));
}

// After a restore the result line names the file as every other view does: an override does not
// reverse it, an escape is shown by its number, a line separator does not break the line, and
// an invisible character is shown by its number too.
TEST_F(RecoveryWindow, TheRestoreLineShowsTheNameAsText)
{
    const QString file = Paths::home() + QStringLiteral("/Documents/report\u202Etxt.exe\x1b\u2028next\u200B.md");
    save(file, "draft", 30);
    ASSERT_TRUE(QFile::remove(file));
    auto view = makeView();
    view->show();
    settle(*view);
    ASSERT_EQ(view->selectedBucket(), store.bucketURL(file));
    QTest::mouseClick(view->restoreButton(), Qt::LeftButton);
    settle(*view);
    ASSERT_EQ(read(file), "draft");
    const QString shown = Paths::home() + QStringLiteral("/Documents/report<U+202E>txt.exe<U+001B> next<U+200B>.md");
    EXPECT_EQ(view->statusText(), QStringLiteral("Restored to ") + shown);
    for (const char32_t c : view->statusText().toUcs4()) {
        EXPECT_FALSE(c == 0x202e || c == 0x2028 || c == 0x1b || c == 0x200b) << std::hex << uint(c);
    }
}

}  // namespace

// The keyboard goes through the window as it is laid out: the filter, the files, the revisions,
// then the bottom row left to right. Only the list the keyboard is in has a focused row for a
// reader; the other list's selected row says it is selected, not focused.
TEST_F(RecoveryWindow, TabFollowsTheLayoutAndOnlyTheFocusedRowSaysItIsFocused)
{
    save(todo, "buy milk", 90);
    save(report, "v1", 50);
    save(report, "v2", 40);
    auto view = makeView();
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    settle(*view);
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    view->filterField()->setFocus(Qt::TabFocusReason);
    QList<QWidget*> order{view->filterField()};
    for (int i = 0; i < 5; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        order << QApplication::focusWidget();
    }
    const QList<QWidget*> laidOut{view->filterField(), view->fileList(),  view->revisionList(),
                                  view->refreshButton(), view->revealButton(), view->restoreButton()};
    EXPECT_EQ(order, laidOut);
    // The selection stayed where it was on the way through.
    EXPECT_EQ(view->selectedBucket(), store.bucketURL(report));
    EXPECT_EQ(view->selectedRevision(), view->revisions().first().id);

    const auto rowState = [](QListView* list, int row) {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(list);
        QAccessibleInterface* cell = nullptr;
        if (QAccessibleTableInterface* table = iface ? iface->tableInterface() : nullptr) cell = table->cellAt(row, 0);
        return cell ? cell->state() : QAccessible::State();
    };
    const struct {
        const char* where;
        QWidget* focus;
        bool filesFocused, revisionsFocused;
    } cases[] = {
        {"the filter", view->filterField(), false, false},
        {"the file list", view->fileList(), true, false},
        {"the revision list", view->revisionList(), false, true},
        {"the restore button", view->restoreButton(), false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        c.focus->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(c.focus->hasFocus());
        const QAccessible::State files = rowState(view->fileList(), 0), revisions = rowState(view->revisionList(), 0);
        EXPECT_TRUE(files.selected);
        EXPECT_TRUE(revisions.selected);
        EXPECT_EQ(bool(files.focused), c.filesFocused);
        EXPECT_EQ(bool(revisions.focused), c.revisionsFocused);
    }
    // Arrows in the file list still choose a file; the keyboard stays there.
    view->fileList()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(view->fileList(), Qt::Key_Down);
    settle(*view);
    EXPECT_EQ(view->selectedBucket(), store.bucketURL(todo));
    EXPECT_TRUE(bool(rowState(view->fileList(), 1).focused));
}

// "Clear Collected Data" takes what the application collected and leaves Work Guard's store
// where it is: afterwards the recovery window lists every saved version of the file, each with
// the content that was saved, and the result line says what was kept.
TEST_F(RecoveryWindow, ClearCollectedDataKeepsEverySavedVersion)
{
    save(report, "first draft", 50);
    save(report, "second draft", 40);
    save(report, "final text", 30);
    const QString data = Paths::appSupportDir();
    ASSERT_EQ(store.snapshotsRoot(), data + QStringLiteral("/Snapshots")) << "the store lives in the data folder";
    ASSERT_TRUE(write(data + QStringLiteral("/process_incidents.json"), R"({"renderer":3})", clock.now()));
    ASSERT_TRUE(write(data + QStringLiteral("/AI/memory_history.json"), "[]", clock.now()));

    InlineExecutor worker;
    UserDataCenter center(UserDataCenter::Collaborators{
        .defaults = defaults,
        .worker = worker,
        .clock = clock,
        .executablePath = QDir::homePath() + QStringLiteral("/build/src/veltranmoor"),
        .workStore = store.snapshotsRoot(),
        .savedVersions = [this]() -> qsizetype { return store.countSnapshots(); },
    });
    center.clearStoredData();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !center.busy(); }, 30000));
    EXPECT_EQ(center.lastAction(),
              QStringLiteral("Moved 2 stored items to the Trash. Kept 3 saved versions of your work files."));
    EXPECT_EQ(QDir(Paths::trashDir() + QStringLiteral("/files")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
              (QStringList{QStringLiteral("AI"), QStringLiteral("process_incidents.json")}));
    EXPECT_FALSE(QFileInfo::exists(data + QStringLiteral("/process_incidents.json")));

    auto view = makeView();
    view->show();
    settle(*view);
    ASSERT_EQ(view->entries().size(), 1);
    EXPECT_EQ(view->entries().first().originalPath, report);
    QList<QByteArray> kept;
    for (const WorkRecovery::SnapshotRevision& revision : view->revisions()) kept << read(revision.id);
    EXPECT_EQ(kept, (QList<QByteArray>{"final text", "second draft", "first draft"}));
}

namespace {

// The keyboard's place in the window as the user leaves it: the window active, `target` focused.
void focusOn(RecoveryView& view, QWidget* target)
{
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    target->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == target; }, 30000))
        << target->metaObject()->className() << (target->isVisible() ? " shown" : " hidden")
        << (target->isEnabled() ? " enabled" : " disabled") << ", the keyboard on "
        << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nothing") << ", active "
        << (QApplication::activeWindow() ? QApplication::activeWindow()->metaObject()->className() : "nothing");
}

// Return pressed where the keyboard is, as the keyboard sends it.
void pressReturn()
{
    QWidget* focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr) << "no focus";
    QTest::keyClick(focused, Qt::Key_Return);
}

// The rows a reader was given before the list was filled again are let go, as the toolkit lets
// them go at a model reset while a reader is on the bus (here, with none, it keeps them).
void forgetRows(QListView* list)
{
    if (QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(list))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(iface));
}

// What a reader is given for the revision list's current row.
QString currentRevisionHeard(QListView* list)
{
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(list);
    QAccessibleTableInterface* table = iface ? iface->tableInterface() : nullptr;
    if (!table || !list->currentIndex().isValid()) return {};
    QAccessibleInterface* cell = table->cellAt(list->currentIndex().row(), 0);
    return cell ? cell->text(QAccessible::Name) : QString();
}

}  // namespace

// Return presses what the keyboard is on, and restores only from the revision list: Refresh
// refreshes, the filter filters, a revision asks before replacing a newer file, and in the
// question Return answers with the button it is on (Cancel, which the question opens on, or
// "Restore Anyway"). The file on disk says what was done.
TEST_F(RecoveryWindow, ReturnActsWhereTheKeyboardIs)
{
    save(todo, "list", 90);
    save(report, "snapshot text", 60);
    enum class Outcome { refreshed, filtered, nothing, revealed, question, restored, cancelled };
    const struct {
        const char* where;
        std::function<QWidget*(RecoveryView&)> focus;
        bool fileNewer;  // the current file is newer than the revision: the restore asks first
        std::optional<QString> answer;  // the question's button Return is pressed on
        Outcome outcome;
    } cases[] = {
        {"Refresh", [](RecoveryView& v) { return v.refreshButton(); }, true, {}, Outcome::refreshed},
        {"the filter", [](RecoveryView& v) { return v.filterField(); }, true, {}, Outcome::filtered},
        {"Show in Files", [](RecoveryView& v) { return v.revealButton(); }, true, {}, Outcome::revealed},
        {"the file list", [](RecoveryView& v) { return v.fileList(); }, true, {}, Outcome::nothing},
        {"the revision list, a newer file", [](RecoveryView& v) { return v.revisionList(); }, true, {}, Outcome::question},
        {"the revision list, an older file", [](RecoveryView& v) { return v.revisionList(); }, false, {}, Outcome::restored},
        {"Restore\u2026", [](RecoveryView& v) { return v.restoreButton(); }, true, {}, Outcome::question},
        {"Restore\u2026, an older file", [](RecoveryView& v) { return v.restoreButton(); }, false, {}, Outcome::restored},
        {"the question's Cancel", [](RecoveryView& v) { return v.revisionList(); }, true, QStringLiteral("Cancel"),
         Outcome::cancelled},
        {"the question's Restore Anyway", [](RecoveryView& v) { return v.revisionList(); }, true,
         QStringLiteral("Restore Anyway"), Outcome::restored},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        revealed.clear();
        // The file as the user left it, newer or older than every revision.
        clock.advance(std::chrono::seconds(31));
        const QByteArray current = "current " + QByteArray::number(++round);
        ASSERT_TRUE(write(report, current, c.fileNewer ? clock.now() : clock.now().addDays(-30)));
        auto view = makeView();
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        settle(*view);
        ASSERT_EQ(view->selectedBucket(), store.bucketURL(report));
        const QString revision = *view->selectedRevision();
        const QByteArray revisionText = read(revision);
        ASSERT_FALSE(revisionText.isEmpty());
        if (c.outcome == Outcome::filtered) view->setQuery(QStringLiteral("todo"));
        focusOn(*view, c.focus(*view));
        pressReturn();
        const bool listing = view->isLoading();  // a Refresh reads the store at once
        if (c.answer) {
            QMessageBox* alert = waitForAlert(*view);
            ASSERT_TRUE(alert) << "Return on the revision asked nothing";
            ASSERT_TRUE(QTest::qWaitForWindowActive(alert));
            // It opens on Cancel, by its name.
            ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == button(alert, QStringLiteral("Cancel")); }, 30000))
                << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nothing");
            QAccessibleInterface* focused = QAccessible::queryAccessibleInterface(QApplication::focusWidget());
            ASSERT_TRUE(focused);
            EXPECT_EQ(focused->text(QAccessible::Name), QStringLiteral("Cancel"));
            EXPECT_EQ(focused->role(), QAccessible::Button);
            QAbstractButton* answer = button(alert, *c.answer);
            ASSERT_TRUE(answer);
            answer->setFocus(Qt::TabFocusReason);
            ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == answer; }, 30000));
            pressReturn();
            ASSERT_TRUE(QTest::qWaitFor([&] { return !view->alert(); }, 30000)) << "Return left the question open";
        }
        settle(*view);
        const QByteArray onDisk = read(report);
        switch (c.outcome) {
        case Outcome::refreshed:
            EXPECT_TRUE(listing) << "Return on Refresh read nothing";
            [[fallthrough]];
        case Outcome::filtered:
        case Outcome::nothing:
        case Outcome::revealed:
        case Outcome::cancelled:
            EXPECT_EQ(onDisk, current);
            EXPECT_FALSE(view->alert());
            EXPECT_FALSE(view->restoreMessage());
            break;
        case Outcome::question:
            EXPECT_EQ(onDisk, current);
            ASSERT_TRUE(waitForAlert(*view)) << "Return asked nothing";
            view->alert()->reject();
            break;
        case Outcome::restored:
            EXPECT_EQ(onDisk, revisionText);
            EXPECT_EQ(view->restoreMessage(), QStringLiteral("Restored to ") + report);
            // The keyboard is on the revision restored, wherever Return was pressed for it (the
            // window active again after its question, as the window manager makes it).
            view->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
            EXPECT_EQ(QApplication::focusWidget(), view->revisionList())
                << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nothing");
            EXPECT_EQ(view->revisionList()->currentIndex().data(Qt::UserRole).toString(), revision);
            break;
        }
        if (c.outcome == Outcome::filtered) {
            EXPECT_EQ(view->filterField()->text(), QStringLiteral("todo"));
            EXPECT_EQ(view->filteredEntries().size(), 1);
        }
        EXPECT_EQ(revealed, c.outcome == Outcome::revealed ? QStringList{revision} : QStringList{});
        settle(*view);
    }
}

// After a restore by keys the keyboard is still on the revision restored, which a reader is
// told by its date, age and size; Return from the filter then restores nothing, and the words
// of the restore are not said again when the window is closed and opened.
TEST_F(RecoveryWindow, AfterARestoreTheKeyboardStaysOnTheRevision)
{
    save(report, "first", 50);
    save(report, "second text", 40);
    ASSERT_TRUE(write(report, "older text", clock.now().addDays(-30)));
    ReaderNotices reader;
    QList<QString> focusHeard;
    Accessibility::setAnnouncementListener([&](QAccessibleEvent& e) {
        if (e.type() == QAccessible::Focus && e.accessibleInterface()) focusHeard << e.accessibleInterface()->text(QAccessible::Name);
    });
    auto view = makeView();
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    settle(*view);
    ASSERT_EQ(view->revisions().size(), 2);

    // Down to the older revision: the reader hears it as the keys reach it.
    focusOn(*view, view->revisionList());
    QTest::keyClick(view->revisionList(), Qt::Key_Down);
    const WorkRecovery::SnapshotRevision chosen = view->revisions().at(1);
    ASSERT_EQ(view->selectedRevision(), chosen.id);
    const QString spoken = RecoveryRevisionRow::texts(chosen, clock.now(), settings.use24HourTime()).spoken;
    EXPECT_EQ(spoken, RecoveryView::dateText(chosen.capturedAt, settings.use24HourTime()) + QStringLiteral(", 50m ago, 5 B"));
    EXPECT_EQ(currentRevisionHeard(view->revisionList()), spoken);

    pressReturn();
    settle(*view);
    ASSERT_EQ(read(report), "first");
    // The replaced text is kept as a revision of its own: the list is read again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->revisions().size() == 3; }, 30000));
    settle(*view);
    EXPECT_EQ(QApplication::focusWidget(), view->revisionList());
    EXPECT_EQ(view->selectedRevision(), chosen.id);
    ASSERT_TRUE(view->revisionList()->currentIndex().isValid());
    EXPECT_EQ(view->revisionList()->currentIndex().data(Qt::UserRole).toString(), chosen.id);
    forgetRows(view->revisionList());
    EXPECT_EQ(currentRevisionHeard(view->revisionList()), spoken);
    EXPECT_EQ(reader.heard, QStringList{QStringLiteral("Restored to ") + report});

    // Coming back to the list from elsewhere, the reader ends on that revision.
    focusOn(*view, view->filterField());
    focusHeard.clear();
    QTest::keyClick(view->filterField(), Qt::Key_Tab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), view->revisionList());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !focusHeard.isEmpty() && focusHeard.last() == spoken; }, 30000))
        << focusHeard.join(u'|').toStdString();

    // The file edited again; Return from the filter leaves it be.
    ASSERT_TRUE(write(report, "edited after", clock.now().addDays(-20)));
    focusOn(*view, view->filterField());
    pressReturn();
    settle(*view);
    EXPECT_EQ(read(report), "edited after");
    EXPECT_FALSE(view->alert());

    // Closed, another window used meanwhile, and opened again: what was said is not said again,
    // and nothing shows to be read.
    view->hide();
    QWidget elsewhere;
    elsewhere.show();
    elsewhere.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&elsewhere));
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    settle(*view);
    EXPECT_EQ(reader.heard, QStringList{QStringLiteral("Restored to ") + report});
    EXPECT_TRUE(ReaderNotices::showingIn(view.get()).isEmpty()) << ReaderNotices::showingIn(view.get()).join(u'|').toStdString();
    // The same words asked again are said again.
    focusOn(*view, view->revisionList());
    ASSERT_TRUE(write(report, "older again", clock.now().addDays(-20)));
    pressReturn();
    settle(*view);
    EXPECT_EQ(read(report), "first");
    EXPECT_EQ(reader.heard, (QStringList{QStringLiteral("Restored to ") + report, QStringLiteral("Restored to ") + report}));
}

// The header over the revisions tells a reader the whole name and path as text: its
// description is never the tool tip's markup.
TEST_F(RecoveryWindow, TheHeaderIsReadAsText)
{
    const QString file = Paths::home() + QStringLiteral("/Documents/<b>clients</b> & co/") + QString(200, QLatin1Char('n')) +
                         QStringLiteral(".txt");
    save(file, "draft", 30);
    auto view = makeView();
    view->show();
    settle(*view);
    ASSERT_EQ(view->selectedBucket(), store.bucketURL(file));
    QStringList descriptions;
    std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* iface) {
        if (!iface) return;
        descriptions << iface->text(QAccessible::Description);
        for (int i = 0; i < iface->childCount(); ++i) walk(iface->child(i));
    };
    walk(QAccessible::queryAccessibleInterface(view.get()));
    // The name and the path are cut where they show; a reader is given them whole.
    int cut = 0;
    for (QLabel* label : view->findChildren<QLabel*>()) {
        if (!label->isVisible() || !label->text().contains(QChar(0x2026))) continue;
        ++cut;
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(label);
        ASSERT_TRUE(iface);
        const QString name = iface->text(QAccessible::Name);
        EXPECT_TRUE(name == QFileInfo(file).fileName() || name == file) << name.toStdString();
        EXPECT_EQ(iface->text(QAccessible::Description), file);
    }
    EXPECT_EQ(cut, 2) << "the name and the path are both cut at this width";
    for (const QString& d : std::as_const(descriptions)) {
        EXPECT_FALSE(d.contains(QStringLiteral("<p")) || d.contains(QStringLiteral("&lt;")) || d.contains(QStringLiteral("&amp;")))
            << "markup in a description: " << d.toStdString();
    }
}

