// The integrity check's hashing pool on more files than its window: every
// result comes back in queueing order with its own file's digest and the
// locate function's answer, and a stop ends the rest without digests.
#include "recordings/integrity/DigestPool.h"

#include "tests/common/TestSupport.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct Files
{
    QTemporaryDir dir;
    QStringList paths;
    QList<QByteArray> digests;

    explicit Files(int count)
    {
        for (int i = 0; i < count; ++i) {
            // Mostly small files, every tenth up to a few blocks, so that
            // batches mix quick and slow files.
            const int size = i % 10 == 0 ? (i * 7919) % (300 << 10) : i % 4096;
            const QByteArray bytes(size, char('a' + i % 26));
            const QString path = dir.path() + QString("/%1.bin").arg(i);
            QFile f(path);
            if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
                return;
            paths << path;
            digests << QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
        }
    }
};

// The locate function hands the file back with the job's second text as
// its kind; "missing" names no file.
DigestPool::Located locate(const QString &first, const QString &second)
{
    return {second.toInt(), second == "-1" ? QString() : first};
}

TEST(DigestPool, ResultsInQueueingOrderPastTheWindow)
{
    const Files files(1200);
    ASSERT_EQ(files.paths.size(), 1200);
    for (const int threads : {1, 2}) {
        SCOPED_TRACE(threads);
        std::atomic<bool> stop{false};
        DigestPool pool(stop, locate, threads);
        ASSERT_LT(pool.window(), files.paths.size());
        qsizetype queued = 0;
        for (qsizetype i = 0; i < files.paths.size(); ++i) {
            while (queued < files.paths.size() && pool.hasRoom()) {
                const QString kind = queued % 50 == 49 ? "-1" : QString::number(queued);
                pool.add(files.paths.at(queued), kind);
                ++queued;
            }
            const DigestPool::Result r = pool.take();
            if (i % 50 == 49) {
                EXPECT_EQ(r.located.kind, -1);
                EXPECT_FALSE(r.opened);
                EXPECT_TRUE(r.digest.isEmpty());
                continue;
            }
            ASSERT_EQ(r.located.kind, int(i));
            EXPECT_EQ(r.located.path, files.paths.at(i));
            EXPECT_TRUE(r.opened);
            EXPECT_FALSE(r.stopped);
            EXPECT_EQ(r.digest, files.digests.at(i)) << i;
        }
    }
}

TEST(DigestPool, AStopEndsTheQueuedFiles)
{
    const Files files(200);
    ASSERT_EQ(files.paths.size(), 200);
    std::atomic<bool> stop{false};
    // Every job after the first holds its thread until the stop comes, so
    // that the stop finds them queued or under way.
    const auto held = [&stop](const QString &first, const QString &second) {
        if (second != "0")
            testsupport::waitUntil([&stop] { return stop.load(); }, std::chrono::seconds(60));
        return DigestPool::Located{second.toInt(), first};
    };
    DigestPool pool(stop, held, 2);
    qsizetype queued = 0;
    for (; queued < files.paths.size() && pool.hasRoom(); ++queued)
        pool.add(files.paths.at(queued), QString::number(queued));
    EXPECT_EQ(pool.take().digest, files.digests.at(0));
    stop.store(true);
    for (qsizetype i = 1; i < queued; ++i) {
        const DigestPool::Result r = pool.take();
        EXPECT_EQ(r.located.kind, int(i));
        EXPECT_TRUE(r.stopped) << i;
        EXPECT_TRUE(r.digest.isEmpty()) << i;
    }
}

} // namespace
