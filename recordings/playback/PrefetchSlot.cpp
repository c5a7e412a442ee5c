/*
 * Runs one index read on the global thread pool and keeps its future beside the target, so that a
 * finished result can be checked against the file now wanted.
 */
#include "recordings/playback/PrefetchSlot.h"

#include "app/base/Logging.h"

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

void PrefetchSlot::start(const QFileInfo &target, const QString &stream, const IndexReader &read)
{
    m_target = target;
    m_stream = stream;
    m_future =
        QtConcurrent::run(QThreadPool::globalInstance(), [read, target, stream] { return read(target, stream); });
}

void PrefetchSlot::reset()
{
    m_future.waitForFinished();
    m_future = QFuture<QList<ZTFrame>>();
    m_target = QFileInfo();
}

bool PrefetchSlot::ready() const
{
    // The finished check comes before result(), which would otherwise block the calling thread. An
    // empty index counts as not ready.
    return m_future.isValid() && m_future.isFinished() && !m_future.result().isEmpty();
}

bool PrefetchSlot::matches(const QFileInfo &expected, const char *direction) const
{
    if (!m_future.isValid()) {
        logMessage(QStringLiteral("[DBG] %1 step :: prefetch invalid").arg(QLatin1String(direction)));
        return false;
    }
    const QString want = expected.canonicalFilePath();
    // The canonical path of a missing file is empty, and two empty paths would compare equal.
    if (!want.isEmpty() && want == m_target.canonicalFilePath())
        return true;
    logMessage(QStringLiteral("[WARN] %1 step :: prefetch target mismatch: expected=").arg(QLatin1String(direction)) +
               expected.fileName() + QStringLiteral(" got=") + m_target.fileName());
    return false;
}
