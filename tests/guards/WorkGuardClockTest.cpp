// Work Guard's store against a wall clock that users, NTP and a dead clock battery move, and its
// file events against writers as users have them: a real guard on a private home, its clock and
// timers manual, the files and the store real. What is checked is what the store holds on disk.
#include "core/Log.h"
#include "core/Paths.h"
#include "guards/GuardTestFiles.h"
#include "guards/WorkGuard.h"
#include "support/ManualClock.h"
#include "support/ManualScheduler.h"
#include "support/RoomyDisk.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDirIterator>
#include <QMap>

#include <chrono>
#include <functional>
#include <mutex>

using namespace guard_files;
using namespace std::chrono_literals;

namespace {

QString documents() { return Paths::home() + QStringLiteral("/Documents"); }

using Days = std::chrono::duration<double, std::ratio<86'400>>;

struct GuardOnAClock : ::testing::Test {
    ManualClock clock{QDateTime::currentDateTimeUtc()};
    ManualScheduler scheduler{clock};
    std::mutex linesMutex;
    QStringList lines;
    std::unique_ptr<WorkGuard> guard;

    void SetUp() override
    {
        ASSERT_TRUE(QDir().mkpath(documents()));
        Log::setSink([this](const QString& l) {
            std::lock_guard lock(linesMutex);
            lines << l;
        });
    }
    void TearDown() override
    {
        guard.reset();
        Log::setSink({});
    }
    void make()
    {
        guard = std::make_unique<WorkGuard>(WorkGuard::Collaborators{
            .clock = clock, .scheduler = scheduler, .watchedRoots = {documents()}, .space = roomyDisk()});
    }
    void drain()
    {
        for (int i = 0; i < 2; ++i) {
            guard->queue().sync([] {});
            QCoreApplication::processEvents();
        }
    }
    void sweep()
    {
        guard->scheduleSweep(QStringLiteral("periodic"));
        drain();
    }
    // Time passing: both readings of the clock move, and what fell due runs.
    void pass(std::chrono::milliseconds span)
    {
        scheduler.advance(span);
        drain();
    }
    // A save as the system makes it: the file's times come from the clock as it stands.
    QString save(const QString& name, const QByteArray& content)
    {
        const QString path = documents() + QLatin1Char('/') + name;
        EXPECT_TRUE(write(path, content));
        EXPECT_TRUE(setMtime(path, clock.now()));
        return path;
    }
    // The revisions in the store, by bucket and name, with what each holds.
    QMap<QString, QByteArray> storeContent() const
    {
        QMap<QString, QByteArray> out;
        const QString root = WorkSnapshotter::defaultRoot();
        QDirIterator it(root, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (it.fileName() == WorkSnapshotter::manifestName) continue;
            out.insert(path.mid(root.size() + 1), read(path));
        }
        return out;
    }
    QStringList linesWith(const QString& part)
    {
        std::lock_guard lock(linesMutex);
        return lines.filter(part);
    }
};

// How the clock moves after the saves, one sweep after each move.
struct Move {
    enum Kind { set, passes } kind;  // the wall clock is set, or time passes (both readings move)
    double days;
};

struct ClockCase {
    const char* name;
    double startDays;  // the wall clock at the saves, against the real time
    bool earlierRun;   // saved by an earlier run of the application
    std::vector<Move> moves;
    bool kept;  // every revision is still in the store, or none is
};

void PrintTo(const ClockCase& c, std::ostream* os) { *os << c.name; }

struct ClockMoves : GuardOnAClock, ::testing::WithParamInterface<ClockCase> {};

// Two files saved twice each (four revisions); then the clock moves, with a sweep after each
// move. A clock set wrong never ages a revision; time passing does, as it always did. A sweep
// that finds the wall clock moved by more than the age limit since the last one says so, once.
TEST_P(ClockMoves, OnlyTimePassingAgesTheStore)
{
    const ClockCase& c = GetParam();
    clock.set(clock.now().addMSecs(qint64(c.startDays * 86'400'000)));
    make();
    save(QStringLiteral("report.md"), "report, first draft");
    save(QStringLiteral("figures.csv"), "a,b\n1,2\n");
    sweep();
    pass(31s);
    save(QStringLiteral("report.md"), "report, second draft");
    save(QStringLiteral("figures.csv"), "a,b\n1,2\n3,4\n");
    sweep();
    const QMap<QString, QByteArray> saved = storeContent();
    ASSERT_EQ(saved.size(), 4) << "two files saved twice each";
    QList<QByteArray> held = saved.values();
    std::sort(held.begin(), held.end());
    ASSERT_EQ(held, (QList<QByteArray>{"a,b\n1,2\n", "a,b\n1,2\n3,4\n", "report, first draft", "report, second draft"}));

    if (c.earlierRun) {
        // The application quits and starts again a minute later: the store is all it knows.
        guard.reset();
        scheduler.advance(60s);
        make();
        sweep();
    }
    int wallJumps = 0;
    for (const Move& m : c.moves) {
        const auto span = std::chrono::duration_cast<std::chrono::milliseconds>(Days(m.days));
        if (m.kind == Move::set) {
            clock.set(clock.now().addMSecs(span.count()));
            wallJumps += std::abs(m.days) > 7;
        } else {
            pass(span);
        }
        sweep();
    }
    if (c.kept) {
        EXPECT_EQ(storeContent(), saved);
    } else {
        EXPECT_EQ(storeContent(), (QMap<QString, QByteArray>{}));
    }
    EXPECT_EQ(linesWith(QStringLiteral("no snapshot is removed for its age until the next sweep")).size(), wallJumps);
}

INSTANTIATE_TEST_SUITE_P(
    WorkGuard, ClockMoves,
    ::testing::Values(
        ClockCase{"ahead_a_week_for_one_sweep_then_right", 0, false, {{Move::set, 8}, {Move::set, -8}}, true},
        // Never more than the age limit at once: only the time that passed since the saves can tell.
        ClockCase{"ahead_four_days_twice_then_right", 0, false, {{Move::set, 4}, {Move::set, 4}, {Move::set, -8}}, true},
        // A dead clock battery: saved 400 days back, the clock put right, sweeps minutes later.
        ClockCase{"saved_400_days_behind_then_put_right", -400, false, {{Move::set, 400}, {Move::passes, 0.01}, {Move::passes, 0.01}}, true},
        ClockCase{"an_earlier_runs_saves_ahead_a_week_for_one_sweep_then_right", 0, true, {{Move::set, 8}, {Move::set, -8}}, true},
        // Saved on a clock a week ahead and put right: dated after now, kept until now passes the date.
        ClockCase{"saved_a_week_ahead_put_right_then_a_week_passes", 8, false, {{Move::set, -8}, {Move::passes, 7.05}}, true},
        ClockCase{"saved_a_week_ahead_put_right_then_two_weeks_pass", 8, false, {{Move::set, -8}, {Move::passes, 7.05}, {Move::passes, 8}}, false},
        ClockCase{"a_week_passes", 0, false, {{Move::passes, 3}, {Move::passes, 4.01}}, false},
        ClockCase{"an_earlier_runs_saves_then_a_week_passes", 0, true, {{Move::passes, 3}, {Move::passes, 4.01}}, false}),
    [](const ::testing::TestParamInfo<ClockCase>& info) { return std::string(info.param.name); });

// Writers as users have them, through the file-event path: how many of the new files each
// writes are kept, each as its own revision with what it held.
struct Writer {
    const char* name;
    // Writes and reports the files, with time passing between batches; returns the new files.
    std::function<QStringList(GuardOnAClock&)> write;
    int kept;
    // Of a bulk writer, the files that must be among those kept (its best).
    std::function<bool(const QString& path)> best = {};
};

void PrintTo(const Writer& w, std::ostream* os) { *os << w.name; }

struct Writers : GuardOnAClock, ::testing::WithParamInterface<Writer> {};

QSet<QString> report(GuardOnAClock& t, const QStringList& files)
{
    QSet<QString> set(files.begin(), files.end());
    t.guard->enqueueFSEventsBatch(set);
    t.drain();
    return set;
}

// `rounds` rounds of `perRound` new notes, `apart` between the rounds.
QStringList notes(GuardOnAClock& t, int rounds, int perRound, std::chrono::milliseconds apart,
                  const std::function<void(int round)>& meanwhile = {})
{
    QStringList all;
    for (int r = 0; r < rounds; ++r) {
        if (r > 0) t.pass(apart);
        QStringList batch;
        for (int i = 0; i < perRound; ++i)
            batch << t.save(QStringLiteral("notes/r%1-n%2.md").arg(r).arg(i), "note " + QByteArray::number(r * 100 + i));
        report(t, batch);
        all << batch;
        if (meanwhile) meanwhile(r);
    }
    return all;
}

// A checkout: `count` files, the fifty documents among them worth more than the rest, reported
// in batches of `perBatch` two seconds apart.
QStringList checkout(GuardOnAClock& t, int count, int perBatch)
{
    QStringList all;
    for (int i = 0; i < count; ++i) {
        const QString name = i % (count / 50) == 0 ? QStringLiteral("repo/doc%1.md").arg(i) : QStringLiteral("repo/obj%1.bin").arg(i);
        all << t.save(name, "file " + QByteArray::number(i));
    }
    for (qsizetype at = 0; at < all.size(); at += perBatch) {
        if (at > 0) t.pass(2s);
        report(t, all.mid(at, perBatch));
    }
    return all;
}

TEST_P(Writers, KeepTheUsersNewFilesAndABulkWritersBest)
{
    const Writer& w = GetParam();
    make();
    const QStringList written = w.write(*this);
    int kept = 0;
    for (const QString& f : written) {
        const auto revisions = guard->listRevisions(guard->snapshotter().bucketURL(f));
        if (revisions.isEmpty()) continue;
        ++kept;
        EXPECT_EQ(revisions.size(), 1) << f.toStdString();
        EXPECT_EQ(read(revisions.first().id), read(f)) << f.toStdString();
        if (w.best) {
            EXPECT_TRUE(w.best(f)) << "kept though not among the best: " << f.toStdString();
        }
    }
    EXPECT_EQ(kept, w.kept);
}

INSTANTIATE_TEST_SUITE_P(
    WorkGuard, Writers,
    ::testing::Values(
        Writer{"a_dozen_new_notes_every_20_s_nine_times", [](GuardOnAClock& t) { return notes(t, 9, 12, 20s); }, 108},
        Writer{"a_dozen_new_notes_every_65_s_nine_times", [](GuardOnAClock& t) { return notes(t, 9, 12, 65s); }, 108},
        // Twelve a minute, never a pause of a minute: far more than fifty in one go.
        Writer{"one_new_note_every_5_s_for_20_minutes", [](GuardOnAClock& t) { return notes(t, 240, 1, 5s); }, 240},
        // An editor autosaving a file it took long ago, every 20 s: no writer of new files.
        Writer{"forty_notes_then_autosaves_for_two_minutes_then_forty_more",
               [](GuardOnAClock& t) {
                   const QString draft = t.save(QStringLiteral("draft.md"), "draft");
                   report(t, {draft});
                   t.pass(2min);
                   QStringList all = notes(t, 1, 40, 0s);
                   for (int i = 0; i < 6; ++i) {
                       t.pass(20s);
                       t.save(QStringLiteral("draft.md"), "draft, autosaved " + QByteArray::number(i));
                       report(t, {draft});
                   }
                   t.pass(20s);
                   for (int i = 0; i < 40; ++i)
                       all << t.save(QStringLiteral("notes/later%1.md").arg(i), "later note " + QByteArray::number(i));
                   report(t, all.mid(40));
                   return all;
               },
               80},
        // Sixty notes taken over five minutes, all saved again at once (a "save all"), then a
        // dozen new ones: saves of taken files are no writer of new files, and each is kept.
        Writer{"sixty_taken_notes_saved_at_once_then_a_dozen_new",
               [](GuardOnAClock& t) {
                   const QStringList taken = notes(t, 5, 12, 60s);
                   t.pass(40s);
                   for (const QString& f : taken) t.save(f.mid(documents().size() + 1), read(f) + ", saved again");
                   report(t, taken);
                   for (const QString& f : taken) {
                       const auto revisions = t.guard->listRevisions(t.guard->snapshotter().bucketURL(f));
                       EXPECT_TRUE(!revisions.isEmpty() && read(revisions.first().id) == read(f)) << "not taken: " << f.toStdString();
                   }
                   t.pass(20s);
                   QStringList fresh;
                   for (int i = 0; i < 12; ++i) fresh << t.save(QStringLiteral("fresh%1.md").arg(i), "fresh " + QByteArray::number(i));
                   report(t, fresh);
                   return fresh;
               },
               12},
        Writer{"a_checkout_of_2300_files_at_once", [](GuardOnAClock& t) { return checkout(t, 2300, 2300); }, 50,
               [](const QString& f) { return f.endsWith(QStringLiteral(".md")); }},
        Writer{"a_checkout_of_2300_files_in_batches_of_100", [](GuardOnAClock& t) { return checkout(t, 2300, 100); }, 50},
        Writer{"a_checkout_then_a_quiet_minute_then_a_dozen_notes",
               [](GuardOnAClock& t) {
                   QStringList all = checkout(t, 2300, 2300);
                   t.pass(61s);
                   return all + notes(t, 1, 12, 0s);
               },
               62}),
    [](const ::testing::TestParamInfo<Writer>& info) { return std::string(info.param.name); });

}  // namespace
