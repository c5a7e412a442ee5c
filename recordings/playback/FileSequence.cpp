/*
 * Moves playback along a list of index files and reads the entries of the file it goes on with.
 * Each direction has its own prefetch slot: trigger() fills it with the neighbour of the current
 * file, and a crossing empties it into the caller's take function, then restarts it. Play may fall
 * back to reading neighbours on the calling thread, while a step takes only what is already
 * prefetched. The current file changes only through setCurrent(), so take has to set it before the
 * restart looks for the next neighbour.
 */
#include "recordings/playback/FileSequence.h"

#include "app/base/Logging.h"
#include "recordings/format/RecordingLayout.h"
#include "recordings/format/ZTFrameIndex.h"

#include <QFile>

#include <utility>

namespace {

const QString engineTag = QStringLiteral("[INFO] ZTStream read & control :: ");
const QString engineWarn = QStringLiteral("[WARN] ZTStream read & control :: ");

// The stream is matched as a part of the entry's id, not as the whole id, and the entries keep
// their order.
QList<ZTFrame> validOfStream(const QList<ZTFrame> &entries, const QString &stream)
{
    QList<ZTFrame> selected;
    for (const ZTFrame &entry : entries) {
        if (entry.get_valid() == 1 && entry.get_stream_id().contains(stream))
            selected.append(entry);
    }
    return selected;
}

} // namespace

FileSequence::FileSequence(IndexReader read) : m_read(std::move(read)) {}

void FileSequence::setFromRecordings(const QList<QFileInfo> &recordings)
{
    m_list.clear();
    for (const QFileInfo &file : recordings) {
        // The index paths are built from absolute paths. The backward trigger compares path text,
        // so it finds the current file only when that is spelled the same way.
        if (file.fileName().contains(QLatin1String(RecordingLayout::kVideoSuffix)))
            m_list.append(QFileInfo(RecordingLayout::videoIndexPathFor(file.absoluteFilePath())));
    }
}

qsizetype FileSequence::position() const
{
    // A canonical path alone would be empty for a current file deleted while
    // it plays, and the crossing after it would find no neighbour.
    if (m_current.filePath().isEmpty())
        return -1;
    return m_list.indexOf(m_current);
}

QFileInfo FileSequence::next() const
{
    // The test for at >= 0 matters: with -1 for a file not in the list, at + 1 would be 0 and the
    // first entry would pass for the next one.
    const qsizetype at = position();
    return at >= 0 && at + 1 < m_list.size() ? m_list.at(at + 1) : QFileInfo();
}

QFileInfo FileSequence::previous() const
{
    const qsizetype at = position();
    // Covers both the first file and a file that is not in the list.
    return at > 0 ? m_list.at(at - 1) : QFileInfo();
}

void FileSequence::start(Direction direction, const QFileInfo &target, const QString &stream)
{
    // The task gets its own copy of the reader, so it does not reach into this object from the
    // pool's thread. The detected stream is dropped there: a prefetch cannot change the stream
    // being played.
    const IndexReader read = m_read;
    slot(direction).start(target, stream, [read](const QFileInfo &file, const QString &wanted) {
        QString detected;
        return read(file, wanted, detected);
    });
}

void FileSequence::trigger(Direction direction, const QString &stream)
{
    if (direction == Direction::Next) {
        // By file equality: a seek list spelled otherwise than the current
        // file starts forward prefetches only.
        const qsizetype at = m_list.indexOf(m_current);
        if (at < 0 || at + 1 >= m_list.size())
            return;
        const QFileInfo target = m_list.at(at + 1);
        logMessage(QStringLiteral("[DEBUG] Triggering prefetch for: ") + target.fileName());
        start(direction, target, stream);
        return;
    }
    // By path text, the backward prefetch's contract.
    qsizetype at = -1;
    for (qsizetype i = 0; i < m_list.size() && at < 0; ++i) {
        if (m_list.at(i).filePath() == m_current.filePath())
            at = i;
    }
    // At 0 there is nothing before the current file, and at -1 it was not found; in both cases the
    // slot is left as it is.
    if (at > 0)
        start(direction, m_list.at(at - 1), stream);
}

void FileSequence::reset(Direction direction)
{
    logMessage(direction == Direction::Next ? engineTag + QStringLiteral("reset Forward Prefetch")
                                            : engineTag + QStringLiteral("reset backward Prefetch"));
    slot(direction).reset();
}

void FileSequence::restart(Direction direction, const QString &stream)
{
    // The old task is waited for and its slot emptied first, so that when trigger() finds no
    // neighbour, no earlier result remains to be taken.
    reset(direction);
    trigger(direction, stream);
}

void FileSequence::restartFor(Direction direction, const QFileInfo &target, const QString &stream)
{
    reset(direction);
    start(direction, target, stream);
}

bool FileSequence::matches(Direction direction, const QFileInfo &expected) const
{
    return slot(direction).matches(expected, direction == Direction::Next ? "next" : "prev");
}

void FileSequence::waitForPrefetches()
{
    m_forward.waitForFinished();
    m_backward.waitForFinished();
}

QList<ZTFrame> FileSequence::loadCurrent(QString &stream)
{
    // Waiting for a task that is already reading this file costs less than reading it a second
    // time. If it brings no entries of the stream, the index is read below, where a stream can
    // also be detected.
    if (m_forward.isRunning() && m_forward.target() == m_current && m_forward.stream() == stream) {
        const QList<ZTFrame> frames = validOfStream(m_forward.result(), stream);
        if (!frames.isEmpty())
            return frames;
    }
    QString detected;
    const QList<ZTFrame> entries = m_read(m_current, stream, detected);
    if (!detected.isEmpty()) {
        stream = detected;
        logMessage(engineTag + QStringLiteral("ID STREAM NOT FOUND, set to ") + detected);
    }
    const QList<ZTFrame> frames = validOfStream(entries, stream);
    restart(Direction::Next, stream);
    return frames;
}

FileSequence::Neighbour FileSequence::result(Direction direction) const
{
    const PrefetchSlot &prefetch = slot(direction);
    if (!prefetch.ready())
        return {};
    return {true, prefetch.target(), prefetch.result()};
}

FileSequence::Neighbour FileSequence::prefetched(Direction direction) const
{
    // loadCurrent() can take its entries from a forward prefetch of the current file without
    // restarting the slot. The slot may then still name the current file, and without this test
    // play would cross from a file into itself.
    if (slot(direction).target() == m_current)
        return {};
    return result(direction);
}

QList<ZTFrame> FileSequence::readWithRetry(const QFileInfo &file, QString &stream, const QString &dir)
{
    logMessage(engineTag + dir + QStringLiteral(" :: synchronously loading: ") + file.fileName());
    QString detected;
    QList<ZTFrame> frames = m_read(file, stream, detected);
    // A second read is worth it only when the index reported a stream other than the one asked
    // for.
    if (!frames.isEmpty() || detected.isEmpty() || detected == stream)
        return frames;
    logMessage(engineTag + dir + QStringLiteral(" :: requested stream '") + stream +
               QStringLiteral("' not found, retry with detected '") + detected + QStringLiteral("'"));
    QString ignored;
    frames = m_read(file, detected, ignored);
    // The caller's stream changes only once the retry has brought entries. A file that fails
    // leaves it alone, so loadSync() tries the next neighbour with the stream it had.
    if (!frames.isEmpty())
        stream = detected;
    return frames;
}

FileSequence::Neighbour FileSequence::loadSync(Direction direction, QString &stream)
{
    const bool forward = direction == Direction::Next;
    const QString dir = forward ? QStringLiteral("next") : QStringLiteral("prev");
    const qsizetype at = position();
    if (forward && at < 0) {
        logMessage(engineWarn + QStringLiteral("next :: current file not found in list"));
        return {};
    }
    if (!forward && at <= 0) {
        logMessage(engineTag + QStringLiteral("prev :: no previous file available (start of list reached)"));
        return {};
    }
    const qsizetype step = forward ? 1 : -1;
    // Walks away from the current file past neighbours without usable entries. In a list of five
    // with the current file at 1, forward tries 2, 3 and 4, and backward tries 0 only. All of
    // these reads block the calling thread.
    for (qsizetype i = at + step; i >= 0 && i < m_list.size(); i += step) {
        const QFileInfo file = m_list.at(i);
        QList<ZTFrame> frames = readWithRetry(file, stream, dir);
        if (!frames.isEmpty())
            return {true, file, frames};
    }
    // Tells a list that really ended from one whose remaining files gave no entries.
    if (forward && at + 1 >= m_list.size())
        logMessage(engineTag + QStringLiteral("next :: end of list reached"));
    else if (forward)
        logMessage(engineWarn + QStringLiteral("next :: no usable next file found (sync fallback failed)"));
    else
        logMessage(engineWarn + QStringLiteral("prev :: no usable previous file found (sync fallback failed)"));
    return {};
}

bool FileSequence::crossInPlay(Direction direction, QString &stream, const Take &take)
{
    const bool forward = direction == Direction::Next;
    logMessage(engineTag + (forward ? QStringLiteral("next :: end reached, checking next prefetch...")
                                    : QStringLiteral("prev :: begin reached, checking prev prefetch...")));
    // Taken only when finished; a prefetch still running counts as not found, and the neighbours
    // are then read here.
    Neighbour neighbour = prefetched(direction);
    if (neighbour.found) {
        take(neighbour);
        logMessage(engineTag +
                   (forward ? QStringLiteral("next :: switching to next file (prefetched): ")
                            : QStringLiteral("prev :: switching to previous file (prefetched): ")) +
                   neighbour.file.fileName());
    } else {
        neighbour = loadSync(direction, stream);
        if (!neighbour.found)
            return false;
        take(neighbour);
        logMessage(engineTag +
                   (forward ? QStringLiteral("next :: switched to next file (sync): ")
                            : QStringLiteral("prev :: switched to previous file (sync): ")) +
                   neighbour.file.fileName() + QStringLiteral(" (stream=") + stream + QStringLiteral(")"));
    }
    // After take, so that the trigger starts from the new current file; before it, the same
    // neighbour would be fetched again. The stream may have been changed by loadSync(), and the
    // new prefetch uses the changed one. The slot of the other direction is not touched and may
    // still hold a neighbour of the file just left.
    restart(direction, stream);
    return true;
}

bool FileSequence::crossByStep(Direction direction, const QString &stream, bool no_key_before_target, const Take &take)
{
    const bool forward = direction == Direction::Next;
    const QFileInfo expected = forward ? next() : previous();
    // The neighbour must also exist on disk; the empty file info given at either end of the list
    // fails here as well.
    if (!expected.exists()) {
        logMessage(forward                ? QStringLiteral("[INFO] next step :: end of list reached")
                   : no_key_before_target ? QStringLiteral("[INFO] prev step :: no previous file (no KF before target)")
                                          : QStringLiteral("[INFO] prev step :: start of list reached"));
        return false;
    }
    // The slot can hold the neighbour of an earlier current file, since a crossing restarts only
    // its own direction. Taking it unchecked would jump to the wrong file.
    if (!matches(direction, expected)) {
        restartFor(direction, expected, stream);
        if (forward)
            logMessage(QStringLiteral("[INFO] next step :: prefetch restarted for expected next: ") +
                       expected.fileName());
        else if (!no_key_before_target)
            logMessage(QStringLiteral("[INFO] prev step :: prefetch restarted for expected prev: ") +
                       expected.fileName());
        return false;
    }
    const Neighbour neighbour = result(direction);
    // The prefetch is left in place here, not restarted, so that a later step can still take its
    // result.
    if (!neighbour.found) {
        logMessage(forward ? QStringLiteral("[DBG] next step :: prefetch consistent but not finished yet")
                   : no_key_before_target
                       ? QStringLiteral("[DBG] prev step :: prefetch consistent but not finished (no KF before target)")
                       : QStringLiteral("[DBG] prev step :: prefetch consistent but not finished yet"));
        return false;
    }
    take(neighbour);
    if (forward)
        logMessage(QStringLiteral("[INFO] next step :: switched to next (prefetched): ") + neighbour.file.fileName());
    else if (no_key_before_target)
        logMessage(QStringLiteral("[INFO] prev step :: switched to previous (prefetched, no KF before target)"));
    else
        logMessage(QStringLiteral("[INFO] prev step :: switched to previous (prefetched): ") +
                   neighbour.file.fileName());
    restart(direction, stream);
    return true;
}

ZTFrame FileSequence::firstEntry(const QString &path, const QString &stream)
{
    const ZTFrameIndex::Paths paths = ZTFrameIndex::resolvePaths(path);
    ZTFrame entry;
    // A size of -1 tells the caller that no entry was read: it stays when the index cannot be
    // opened or holds no entries. The offset is not filled from the index and is -1 in every
    // result.
    entry.set_size(-1);
    entry.set_offset(-1);
    entry.set_kind(paths.kind == ZTFrameIndex::Kind::Audio ? QStringLiteral("audio") : QStringLiteral("video"));
    QFile index(paths.indexPath);
    if (paths.kind == ZTFrameIndex::Kind::None || !index.open(QIODevice::ReadOnly)) {
        logMessage(
            QStringLiteral("[ERROR] ZTStream read & control ::  seek reader first frame :: Error Opening Seek File ") +
            paths.indexPath);
        return entry;
    }
    ZTFrameIndex::Options options = ZTFrameIndex::Options::recordingReader(path, nullptr, nullptr);
    // The decoder name is not among the fields copied below, so it need not be mapped.
    options.mapDecoderNames = false;
    const ZTFrameIndex::Content content = ZTFrameIndex::parse(index, paths, options);
    // Every line overwrites the entry until one matches. With the ids a, b and c, asking for b
    // stops at the second line, while asking for x runs through and leaves the values of c.
    for (const ZTFrame &line : content.entries) {
        entry.set_timestamp(line.get_timestamp());
        entry.set_stream_id(line.get_stream_id());
        entry.set_size_text(line.get_size_text());
        entry.set_keyframe(line.get_keyframe());
        entry.set_size(line.get_size());
        entry.set_file_path(path);
        entry.set_camera_name(line.get_camera_name());
        if (line.get_stream_id().contains(stream))
            break;
    }
    return entry;
}
