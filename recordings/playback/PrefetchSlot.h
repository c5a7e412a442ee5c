#pragma once

#include "recordings/format/ZTFrame.h"

#include <QFileInfo>
#include <QFuture>
#include <QList>
#include <QString>

#include <functional>

// One prefetch of a neighbouring recording's frame index: a task on Qt's
// global pool that parses the index of its target file for a stream, and
// the target and stream it was started with. The playback engine keeps two,
// one for the file after the current one and one for the file before it.
//
// Threads: the slot itself is used on the engine's (GUI) thread only. The
// task gets the target and the stream by value and touches nothing of the
// slot; its result reaches the GUI thread through the future alone.
class PrefetchSlot
{
public:
    using IndexReader = std::function<QList<ZTFrame>(const QFileInfo &target, const QString &stream)>;

    // Starts the task for target and stream. The future held before is
    // dropped without waiting: callers reset the slot first, so no task of
    // this slot is still running.
    void start(const QFileInfo &target, const QString &stream, const IndexReader &read);
    // Waits for the task, then empties the future and the target; the stream
    // stays as it was.
    void reset();
    void waitForFinished() { m_future.waitForFinished(); }

    bool isValid() const { return m_future.isValid(); }
    bool isRunning() const { return m_future.isRunning(); }
    // Valid, finished and with entries.
    bool ready() const;
    // Valid and started for the expected file (by canonical path, so a file
    // that does not exist never matches); logs why not, with direction
    // "next" or "prev" in the line.
    bool matches(const QFileInfo &expected, const char *direction) const;

    // The task's result; waits when it is still running.
    QList<ZTFrame> result() const { return m_future.result(); }
    const QFileInfo &target() const { return m_target; }
    const QString &stream() const { return m_stream; }

private:
    QFuture<QList<ZTFrame>> m_future; // empty (not valid) after a reset
    QFileInfo m_target;
    QString m_stream;
};
