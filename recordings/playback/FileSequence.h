#pragma once

#include "recordings/format/ZTFrame.h"
#include "recordings/playback/PrefetchSlot.h"

#include <QFileInfo>
#include <QList>
#include <QString>

#include <functional>

// The recording files of a camera's day as the playback engine moves along
// them: the seek list (the index files, in the controller's order), the
// current file, its neighbours, the two prefetches of the neighbours'
// indexes, and the search for the file a play-mode crossing goes on with.
//
// Three ways of finding the current file in the list, each what its caller
// relies on: file equality for the forward trigger and the crossings (the
// same path, or the same file under another path), path text for the
// backward trigger, canonical paths for the prefetch check.
//
// Threads: used on the engine's (GUI) thread only. The prefetch tasks run on
// Qt's global pool with the target and stream by value (PrefetchSlot); the
// index reader given to the constructor must be safe to call there.
class FileSequence
{
public:
    enum class Direction { Next, Previous };
    // Entries of stream in an index; detected receives the first stream id
    // found when stream is not among them.
    using IndexReader = std::function<QList<ZTFrame>(const QFileInfo &file, const QString &stream, QString &detected)>;

    struct Neighbour
    {
        bool found = false;
        QFileInfo file;
        QList<ZTFrame> frames;
    };

    explicit FileSequence(IndexReader read);

    // The index file (.ztseek) beside each data file (.ztvideo) of the
    // recordings; other files are left out.
    void setFromRecordings(const QList<QFileInfo> &recordings);
    void setList(const QList<QFileInfo> &files) { m_list = files; }
    void clear() { m_list.clear(); }
    const QList<QFileInfo> &list() const { return m_list; }
    bool contains(const QFileInfo &file) const { return m_list.contains(file); }
    const QFileInfo &current() const { return m_current; }
    void setCurrent(const QFileInfo &file) { m_current = file; }

    // The entry after (before) the current file; empty when there is none
    // or the current file is not in the list.
    QFileInfo next() const;
    QFileInfo previous() const;
    // Position of the current file (file equality), -1 when not there.
    qsizetype position() const;

    // Prefetch of the file after (before) the current one for stream.
    void trigger(Direction direction, const QString &stream);
    // Waits for the task and empties the slot.
    void reset(Direction direction);
    void restart(Direction direction, const QString &stream);
    // Restarted for a given target (the step's expected neighbour).
    void restartFor(Direction direction, const QFileInfo &target, const QString &stream);
    bool matches(Direction direction, const QFileInfo &expected) const;
    bool ready(Direction direction) const { return slot(direction).ready(); }
    void waitForPrefetches();

    // The current file's valid entries of stream: the forward prefetch of
    // the current file when it still runs for that stream (waited for),
    // otherwise its index read here, after which the forward prefetch starts
    // anew. When the index lacks the stream, stream becomes the first one it
    // holds; the entries were selected with the requested one, so only ids
    // holding both remain.
    QList<ZTFrame> loadCurrent(QString &stream);
    // The prefetch in the direction when it has finished with entries.
    Neighbour result(Direction direction) const;
    // The same, only for another file than the current one.
    Neighbour prefetched(Direction direction) const;
    // The neighbours read one after the other until one has entries of the
    // stream, or of the stream its index reports, which then becomes the
    // stream. Logs why none was found.
    Neighbour loadSync(Direction direction, QString &stream);

    // Called with the neighbour a crossing goes on with, before the crossing
    // logs its switch and restarts the prefetch of its direction.
    using Take = std::function<void(const Neighbour &neighbour)>;
    // The play timer's crossing: the prefetched neighbour when it is ready,
    // else the neighbours read on this thread (loadSync). False at the end
    // (start) of the list or when no neighbour has entries.
    bool crossInPlay(Direction direction, QString &stream, const Take &take);
    // A step's crossing takes only a finished prefetch of the expected
    // neighbour; otherwise it restarts the prefetch for the user's next
    // step. no_key_before_target: a step back that found no key frame
    // before its target, with its own log texts.
    bool crossByStep(Direction direction, const QString &stream, bool no_key_before_target, const Take &take);

    // The single-entry reader: the first entry of path's index whose stream
    // id contains stream (the last valid one when none does).
    static ZTFrame firstEntry(const QString &path, const QString &stream);

private:
    PrefetchSlot &slot(Direction direction) { return direction == Direction::Next ? m_forward : m_backward; }
    const PrefetchSlot &slot(Direction direction) const
    {
        return direction == Direction::Next ? m_forward : m_backward;
    }
    void start(Direction direction, const QFileInfo &target, const QString &stream);
    QList<ZTFrame> readWithRetry(const QFileInfo &file, QString &stream, const QString &dir);

    IndexReader m_read;
    QList<QFileInfo> m_list;
    QFileInfo m_current;
    PrefetchSlot m_forward;  // the file after the current one
    PrefetchSlot m_backward; // the file before it
};
