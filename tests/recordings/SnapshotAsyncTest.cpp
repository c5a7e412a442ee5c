/*
 * Runs the snapshot task on temporary trees and checks what reaches the caller through its
 * progress and finished signals. Each run is started and then waited for until a result has been
 * stored or, in the last test, until a first report shows that it is under way. The tests cover a
 * full run, a missing folder, a cancel before and during the work, and the destruction of the task
 * while its computation still runs. A run that was cut short must leave no cache file behind.
 */
#include "recordings/index/SnapshotAsyncCancelable.h"
#include "recordings/index/ZTDirectorySnapshot.h"
#include "tests/common/TestSupport.h"
#include "tests/recordings/SnapshotFixture.h"

#include <QCoreApplication>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

using namespace snapshotfixture;

namespace {

// A tree big enough that a run is still going when its first report has
// crossed to the test's thread.
void makeLargeTree(const QString &root)
{
    // This makes 300 folders with 8 files each, 2400 files in all. Counting from 100000 keeps the
    // folder names at six digits.
    for (int d = 0; d < 300; ++d) {
        const QString dir = root + QString("/%1").arg(100000 + d);
        for (int f = 0; f < 8; ++f)
            writeFile(dir + QString("/%1_20240101_%2.ztvideo").arg(f).arg(100000 + d), "v");
    }
}

// Holds every thread of the global pool until released, so that a task
// started meanwhile cannot begin before the test has acted on it. The
// semaphores are shared with the blocking tasks: a task may still be inside
// acquire() when the blocker is gone.
class PoolBlocker
{
public:
    // Starts one task per pool thread; each reports that it has begun and then blocks. The
    // constructor returns only after all of them have begun, so anything queued later has to wait
    // for release().
    PoolBlocker() : m_state(std::make_shared<State>())
    {
        m_threads = QThreadPool::globalInstance()->maxThreadCount();
        for (int i = 0; i < m_threads; ++i)
            QThreadPool::globalInstance()->start([state = m_state] {
                state->started.release();
                state->release.acquire();
            });
        m_state->started.acquire(m_threads);
    }
    ~PoolBlocker() { release(); }
    void release()
    {
        m_state->release.release(m_threads);
        // With the count at zero a second call releases nothing, so the destructor may follow an
        // explicit release().
        m_threads = 0;
    }

private:
    struct State
    {
        QSemaphore started;
        QSemaphore release;
    };
    int m_threads = 0;
    std::shared_ptr<State> m_state;
};

} // namespace

TEST(SnapshotAsyncCancelable, DeliversHashChangedDirsAndProgress)
{
    QTemporaryDir tmp;
    const QString day = tmp.path() + "/2024-01-01";
    writeFile(day + "/120000/a.jpg", "12345", 1700000000);
    writeFile(day + "/130000/b.jpg", "123", 1700000000);

    SnapshotAsyncCancelable task;
    std::optional<SnapshotResult> result;
    QStringList reported;
    QObject::connect(&task, &SnapshotAsyncCancelable::progress, [&](const QString &path, int, int) {
        // A folder may be reported more than once, so only its first report is kept.
        if (!reported.contains(path))
            reported.append(path);
    });
    QObject::connect(&task, &SnapshotAsyncCancelable::finished, [&](const SnapshotResult &r) { result = r; });
    task.start(day);
    ASSERT_TRUE(testsupport::waitUntil([&] { return result.has_value(); }));

    ZTDirectorySnapshot sync;
    EXPECT_TRUE(result->ok);
    EXPECT_FALSE(result->cancelled);
    EXPECT_TRUE(result->error.isEmpty());
    EXPECT_EQ(result->path, day);
    EXPECT_EQ(result->hash, sync.snapshot(day, false, false));
    // Without an earlier cache there is nothing to compare with, so the day itself is named as
    // changed.
    EXPECT_EQ(result->changedDirs, QStringList{day});
    EXPECT_GE(result->elapsedMs, 0);
    // The finished signal does not prove that all reports have been handled, so they get up to two
    // more seconds. The comparison below decides, which is why the return value is not used.
    testsupport::waitUntil([&] { return reported.size() == 3; }, std::chrono::seconds(2));
    EXPECT_EQ(reported, (QStringList{day, day + "/120000", day + "/130000"}));
    EXPECT_TRUE(QFile::exists(day + "/.ztindex/ztindex_cache.v1.bin"));

    // Reusable: a second run on a missing folder reports the error.
    result.reset();
    // A failed run has both ok and cancelled false and carries an error text; a cancelled one has
    // cancelled set and no error.
    task.start(tmp.path() + "/none");
    ASSERT_TRUE(testsupport::waitUntil([&] { return result.has_value(); }));
    EXPECT_FALSE(result->ok);
    EXPECT_FALSE(result->cancelled);
    EXPECT_TRUE(result->hash.isEmpty());
    EXPECT_EQ(result->error, "empty hash (directory missing?)");
}

TEST(SnapshotAsyncCancelable, CancelRightAfterStart)
{
    QTemporaryDir tmp;
    const QString day = tmp.path() + "/2024-01-01";
    writeFile(day + "/120000/a.jpg", "12345");

    SnapshotAsyncCancelable task;
    std::optional<SnapshotResult> result;
    QObject::connect(&task, &SnapshotAsyncCancelable::finished, [&](const SnapshotResult &r) { result = r; });
    {
        // The blocker must exist before start(), so that the computation is still queued when
        // cancel() comes. Leaving this block frees the threads, and only then can the wait below
        // succeed.
        PoolBlocker blocker;
        task.start(day);
        task.cancel();
    }
    ASSERT_TRUE(testsupport::waitUntil([&] { return result.has_value(); }));
    EXPECT_TRUE(result->cancelled);
    EXPECT_FALSE(result->ok);
    EXPECT_TRUE(result->hash.isEmpty());
    EXPECT_TRUE(result->error.isEmpty());
    EXPECT_FALSE(QFile::exists(day + "/.ztindex/ztindex_cache.v1.bin"));
}

TEST(SnapshotAsyncCancelable, CancelMidRun)
{
    QTemporaryDir tmp;
    makeLargeTree(tmp.path());
    SnapshotAsyncCancelable task;
    std::optional<SnapshotResult> result;
    // The first report cancels the run from within. Later reports may call cancel() again, so
    // repeated calls have to be harmless.
    QObject::connect(&task, &SnapshotAsyncCancelable::progress, &task, &SnapshotAsyncCancelable::cancel);
    QObject::connect(&task, &SnapshotAsyncCancelable::finished, [&](const SnapshotResult &r) { result = r; });
    task.start(tmp.path());
    ASSERT_TRUE(testsupport::waitUntil([&] { return result.has_value(); }));
    EXPECT_TRUE(result->cancelled);
    EXPECT_TRUE(result->hash.isEmpty());
    EXPECT_FALSE(QFile::exists(tmp.path() + "/.ztindex/ztindex_cache.v1.bin"));
}

// The computation outlives the task; under the sanitizers any use of the
// destroyed task or its flag would show here.
TEST(SnapshotAsyncCancelable, DestroyedWhileRunning)
{
    QTemporaryDir tmp;
    makeLargeTree(tmp.path());
    int reportsAfterDestruction = 0;
    bool finished = false;
    bool destroyed = false;
    {
        auto task = std::make_unique<SnapshotAsyncCancelable>();
        int reports = 0;
        QObject::connect(task.get(), &SnapshotAsyncCancelable::progress, [&] {
            ++reports;
            if (destroyed)
                ++reportsAfterDestruction;
        });
        QObject::connect(task.get(), &SnapshotAsyncCancelable::finished, [&] { finished = true; });
        task->start(tmp.path());
        // Waiting for a report makes sure that the computation is really running when the task is
        // destroyed.
        ASSERT_TRUE(testsupport::waitUntil([&] { return reports > 0; }));
        task.reset();
        destroyed = true;
    }
    // The order matters: the computation has to end first, so that whatever it still posted is in
    // the queue when the events are processed.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(reportsAfterDestruction, 0);
    EXPECT_FALSE(finished);
    // A missing cache file shows that the computation stopped early instead of running to its end
    // unobserved.
    EXPECT_FALSE(QFile::exists(tmp.path() + "/.ztindex/ztindex_cache.v1.bin"));
}
