/*
 * Turns frame index entries into decoded pictures or raw blocks of bytes. readSeekFile fills the
 * current entry list; readFrame fetches the bytes of one entry, then keeps them in raw mode or
 * decodes them and passes the picture to the consumer's queue. On the thread, run() loads the
 * first file that yields entries and prepares a decoder, then readAllFrames walks the list and
 * loads the next file once it is used up. Files already read are remembered, so each call can take
 * the same file list. The stop flag is tested between entries, and m_outputGuard protects the
 * pointers to the consumer's objects.
 */
#include "recordings/reading/ZTAudioVideoFileReader.h"

#include "app/base/ComponentLog.h"
#include "app/base/Logging.h"
#include "media/VideoDecoder.h"
#include "recordings/reading/EntryBytes.h"
#include "recordings/playback/PlaybackTiming.h"
#include "recordings/format/ZTFrameIndex.h"

#include <QDateTime>
#include <QFile>

#include <algorithm>

namespace {

const QString kLog = QStringLiteral("ZTAudioVideo file reader :: ");
const ComponentLog componentLog(kLog);

// "HHmmss" of a "yyyyMMddHHmmsszzz" stamp.
QString timeOfDay(const QString &stamp)
{
    // Skips the eight date digits and takes the next six; a stamp that is too short gives a
    // shorter or empty text.
    return stamp.mid(8, 6);
}

// A stamp read as "yyyyMMddHHmmss", or failing that "yyyyMMddHHmmsszzz",
// written back as "yyyyMMddHHmmss"; empty when unreadable.
QString stampToSecond(const QString &text)
{
    QDateTime time = QDateTime::fromString(text, QStringLiteral("yyyyMMddHHmmss"));
    if (!time.isValid())
        time = QDateTime::fromString(text, QStringLiteral("yyyyMMddHHmmsszzz"));
    return time.isValid() ? time.toString(QStringLiteral("yyyyMMddHHmmss")) : QString();
}

// Stands for "nothing found": size and offset of -1 tell it from a real entry, which may well have
// size 0.
ZTFrame noEntry()
{
    ZTFrame none;
    none.set_size(-1);
    none.set_offset(-1);
    return none;
}

} // namespace

ZTAudioVideoFileReader::ZTAudioVideoFileReader() : ZTAudioVideoFileReader({}, QString()) {}

ZTAudioVideoFileReader::ZTAudioVideoFileReader(const QList<QFileInfo> &files, const QString &streamId)
    : ZTAudioVideoFileReader(files, streamId, QString(), QString())
{
}

ZTAudioVideoFileReader::ZTAudioVideoFileReader(const QList<QFileInfo> &files, const QString &streamId,
                                               const QString &begin, const QString &end)
    : QThread(nullptr), m_files(files), m_begin(begin), m_end(end), m_streamId(streamId)
{
}

ZTAudioVideoFileReader::~ZTAudioVideoFileReader()
{
    // A running thread object must not be destroyed: end the reading first.
    m_stop.store(true);
    // readAllFrames sees the flag at its next check and returns. For an object that was never
    // started, as in raw mode, wait() returns at once.
    wait();
    componentLog.info(QStringLiteral("destruct"));
    m_decoder.reset();
}

void ZTAudioVideoFileReader::run()
{
    initForStream(m_streamId);
    // Runs even when the preparation failed, because only readAllFrames leads to a stored read
    // result.
    readAllFrames();
}

void ZTAudioVideoFileReader::stop()
{
    componentLog.info(QStringLiteral("stop"));
    m_stop.store(true);
}

void ZTAudioVideoFileReader::detachOutput()
{
    // queueFrame and queueFull hold this lock while they use the pointers, so taking it waits for
    // a hand-over in progress. Once this method returns, the thread no longer touches the
    // consumer's queue or mutex.
    QMutexLocker lock(&m_outputGuard);
    m_outputQueue = nullptr;
    outputMutex = nullptr;
}

bool ZTAudioVideoFileReader::initForStream(const QString &streamId)
{
    componentLog.info(QStringLiteral("init displayer for stream %1 :: list size %2 :: interval %3 - %4")
                          .arg(streamId)
                          .arg(m_files.size())
                          .arg(m_begin, m_end));
    m_streamId = streamId;
    // The order of the three steps matters: the first entry names the decoder to open, and the
    // probe needs both the entries and the decoder.
    if (readSeekFile(m_files, m_streamId, m_begin, m_end, true).isEmpty()) {
        componentLog.error(QStringLiteral("init displayer for stream :: failed to read SEEK file"));
        return false;
    }
    // The parse may have replaced the stream id by the one the index holds.
    if (!initDecoder(m_streamId)) {
        componentLog.error(QStringLiteral("init displayer for stream :: failed to init decoder"));
        return false;
    }
    if (!probeFirstFrame()) {
        componentLog.error(QStringLiteral("init displayer for stream :: failed to read first frame"));
        return false;
    }
    return true;
}

// Tries the entries in order, so one unreadable entry at the start does not fail the preparation.
// Success means that an entry's bytes could be read, not that a picture came out. Nothing is
// queued here, and readAllFrames starts again at entry 0.
bool ZTAudioVideoFileReader::probeFirstFrame()
{
    for (int j = 0; j < m_frames.size(); ++j) {
        if (readFrame(true, j, m_streamId))
            return true;
    }
    return false;
}

bool ZTAudioVideoFileReader::initWithFile(const QFileInfo &file, const QString &streamId)
{
    componentLog.info(QStringLiteral("init displayer for stream %1 with %2").arg(streamId, file.fileName()));
    m_files = {file};
    return initForStream(streamId);
}

bool ZTAudioVideoFileReader::initDecoder(const QString &streamId)
{
    componentLog.info(QStringLiteral("init decoder for stream ") + streamId);
    m_decoder = std::make_unique<VideoDecoder>();
    if (m_stop.load())
        return false;
    // The decoder is chosen from the first entry alone, so that entry must exist and belong to the
    // stream.
    if (m_frames.isEmpty() || !m_frames.first().get_stream_id().contains(streamId))
        return false;
    const std::string name = ZTFrameIndex::decoderNameFor(m_frames.first().get_decoder_name()).toStdString();
    // A failed opening is tried once more before giving up.
    return m_decoder->open_codec(name) || m_decoder->open_codec(name);
}

void ZTAudioVideoFileReader::applyRange(QList<ZTFrame> &entries, const QString &begin, const QString &end)
{
    const bool noRange = begin.isEmpty() || end.isEmpty();
    bool inside = false;
    for (ZTFrame &entry : entries) {
        if (noRange) {
            entry.set_valid(1);
            continue;
        }
        // Times are compared as text, which gives time order only because both sides are six
        // digits with leading zeros.
        const QString t = timeOfDay(entry.get_timestamp());
        if (inside) {
            entry.set_valid(1);
            // The entry that reaches end is still marked valid and closes the range. With begin
            // 100000 and end 100002, entries at 095959, 100000, 100001, 100002 and 100002 get 0,
            // 1, 1, 1 and 0.
            inside = t < end;
            continue;
        }
        const bool outside = t < begin || t >= end;
        entry.set_valid(outside ? 0 : 1);
        inside = !outside;
    }
}

QList<ZTFrame> ZTAudioVideoFileReader::readSeekFile(const QList<QFileInfo> &files, const QString &streamId,
                                                    const QString &begin, const QString &end, bool stopAfterFirst)
{
    QString wanted = streamId;
    QList<ZTFrame> frames;
    // Drops the former list at once, so frameCount gives -1 while the new index is being read.
    setFrames(frames);
    for (const QFileInfo &file : files) {
        // Files taken by earlier calls are passed over; this is how readAllFrames gets the next
        // file while passing the full list each time.
        if (m_filesRead.contains(file))
            continue;
        const QString path = file.filePath();
        componentLog.info(QStringLiteral("Read Seek File :: file :: ") + path);
        const ZTFrameIndex::Paths paths = ZTFrameIndex::resolvePaths(path);
        componentLog.info(QStringLiteral("Read Seek File :: seek :: ") + paths.indexPath);
        ZTFrameIndex::Content content =
            ZTFrameIndex::read(path, ZTFrameIndex::Options::recordingReader(path, &m_cameraNames, &m_stop));
        // Gives back what the files before this one held, without the error signal or a new frame
        // rate. The file is not added to m_filesRead, which is how readAllFrames later knows that
        // the range is incomplete.
        if (!content.opened) {
            componentLog.info(QStringLiteral("Read Seek File :: Error Opening Seek File ") + paths.indexPath);
            setFrames(frames);
            return frames;
        }
        applyRange(content.entries, begin, end);
        // A stream id found here replaces the wanted one for the remaining files of this call, and
        // through m_streamId for later calls. Callers should therefore ask streamId() again after
        // this method instead of keeping the id they passed.
        const QString detected = ZTFrameIndex::detectStreamId(content.streamIds, wanted);
        if (!detected.isEmpty()) {
            wanted = detected;
            m_streamId = detected;
            componentLog.info(QStringLiteral("Read Seek File :: ID STREAM NOT FOUND set it to ") + detected);
        }
        frames += ZTFrameIndex::select(content.entries, wanted, true);
        componentLog.info(QStringLiteral("Read Seek File :: readed file ") + path);
        m_filesRead.append(file);
        // A file that adds no entries does not end the search: it counts as read and the next one
        // is tried.
        if (stopAfterFirst && !frames.isEmpty()) {
            componentLog.info(QStringLiteral("Read Seek File :: used for init & framelist size %1").arg(frames.size()));
            break;
        }
    }
    setFrames(frames);
    if (frames.isEmpty())
        emit error(kErrorNoEntries);
    else
        computeFps();
    return frames;
}

void ZTAudioVideoFileReader::setFrames(const QList<ZTFrame> &frames)
{
    m_frames = frames;
    // The size is kept in an atomic of its own so that other threads can ask for it without
    // touching m_frames.
    m_entryCount.store(frames.isEmpty() ? -1 : static_cast<int>(frames.size()));
}

// Entries over the time they span. Counting changes of second instead misses
// one second per list, which makes short ranges (and so the exports made of
// them) run fast: three seconds at 25 fps came out as 37.5 fps.
double ZTAudioVideoFileReader::measureFps(const QList<ZTFrame> &frames)
{
    if (frames.isEmpty())
        return 0.0;
    const double measured = playback::measuredFrameRate(frames);
    // With no measurable rate, the entries are taken to fill one second: 12 entries give 12 fps.
    return measured > 0 ? measured : static_cast<double>(frames.size());
}

void ZTAudioVideoFileReader::computeFps()
{
    const double fps = measureFps(m_frames);
    m_fps.store(fps);
    componentLog.info(QStringLiteral("Get FPS :: ") + QString::number(fps, 'f', 2));
}

// The entry's bytes, all of them: an index that claims more than the data
// file holds gives a failed read, and never an allocation of the claimed
// size. An entry of negative size or offset names no bytes at all: a failed
// read, not an empty block.
bool ZTAudioVideoFileReader::readEntryBytes(const ZTFrame &entry, QByteArray &bytes) const
{
    bytes.clear();
    if (entry.get_size() < 0 || entry.get_offset() < 0) {
        componentLog.warn(QStringLiteral("read frame :: invalid entry :: size %1 at offset %2 in %3")
                              .arg(entry.get_size())
                              .arg(entry.get_offset())
                              .arg(entry.get_file_path()));
        return false;
    }
    // Opened anew for each entry, since one list can hold entries of several data files.
    QFile data(entry.get_file_path());
    if (!data.open(QIODevice::ReadOnly)) {
        componentLog.warn(QStringLiteral("read frame :: Error Opening Video File ") + entry.get_file_path());
        return false;
    }
    const qint64 offset = entry.get_offset();
    // The read is cut to what the file holds: 1000 bytes claimed at offset 5000 of a 5600-byte
    // file give 600, which the test below turns into a failure.
    const EntryBytes read = EntryBytes::read(data, offset, entry.get_size(), bytes);
    // An empty entry past the end of the file is no entry of this file
    // either: the file was cut before it.
    if (!read.seeked || read.got < entry.get_size() || offset > data.size()) {
        componentLog.warn(QStringLiteral("read frame :: short read :: %1 of %2 bytes at offset %3 in %4")
                              .arg(bytes.size())
                              .arg(entry.get_size())
                              .arg(offset)
                              .arg(entry.get_file_path()));
        // Emptied only after the log line, which reports the short size. The caller thus gets the
        // whole entry or nothing.
        bytes.clear();
        return false;
    }
    return true;
}

bool ZTAudioVideoFileReader::readFrame(bool probe, int index, const QString &streamId)
{
    if (index < 0) {
        componentLog.warn(QStringLiteral("read frame :: invalid index"));
        return false;
    }
    if (m_frames.isEmpty()) {
        componentLog.warn(QStringLiteral("read frame :: framelist empty"));
        return false;
    }
    if (index >= m_frames.size()) {
        componentLog.warn(QStringLiteral("read frame :: index out of bounds"));
        return false;
    }
    const ZTFrame &entry = m_frames.at(index);
    // contains() looks for a substring, so an empty stream id accepts every entry.
    if (!entry.get_stream_id().contains(streamId))
        return false;
    QByteArray bytes;
    // Of the failures here, only this one empties rawBlock; the returns above leave the former
    // block in place.
    if (!readEntryBytes(entry, bytes)) {
        if (rawMode)
            rawBlock.clear();
        return false;
    }
    if (rawMode) {
        rawBlock = bytes;
        return true;
    }
    // From here on the result is true because the bytes were read. An entry that gives no picture
    // is not a failure and does not end readAllFrames.
    if (!m_decoder)
        return true;
    AVFrame *picture =
        m_decoder->decode_frame(reinterpret_cast<const uint8_t *>(bytes.constData()), bytes.size(), false);
    if (!picture)
        return true;
    if (probe) {
        componentLog.info(QStringLiteral("read frame :: codecsize :%1x%2").arg(picture->width).arg(picture->height));
        return true;
    }
    queueFrame(entry, picture);
    return true;
}

void ZTAudioVideoFileReader::queueFrame(const ZTFrame &entry, AVFrame *picture)
{
    // Held until the hand-over is done, so detachOutput cannot take the queue away halfway. After
    // a detach the picture is dropped.
    QMutexLocker guard(&m_outputGuard);
    if (!m_outputQueue || !outputMutex)
        return;
    auto frame = std::make_unique<Frame>();
    // The id counts entries read over all files, not pictures, so an entry without a picture
    // leaves a gap in the ids.
    frame->set_frame_id(m_framesRead);
    frame->set_avframe(picture);
    frame->set_height(m_decoder->get_height());
    frame->set_width(m_decoder->get_width());
    frame->set_pix_fmt(m_decoder->get_pix_fmt());
    frame->set_is_keyframe(m_decoder->is_keyframe());
    frame->set_timestamp(entry.get_timestamp().toUtf8().constData());
    frame->set_drawoverlay(entry.get_camera_name());
    frame->set_fps(-1.0);
    frame->filled = true;
    handOverFrame(std::move(frame), *m_outputQueue, *outputMutex);
}

bool ZTAudioVideoFileReader::queueFull()
{
    QMutexLocker guard(&m_outputGuard);
    // A missing queue counts as full: after detachOutput the reading loop keeps polling, without
    // reading on, until stop() is called.
    if (!m_outputQueue)
        return true;
    if (!outputMutex)
        return static_cast<int>(m_outputQueue->size()) >= m_maxQueueSize;
    // The consumer's mutex is taken while m_outputGuard is held. A consumer must therefore not
    // call detachOutput while it holds its own mutex, or the two threads could wait for each other
    // for ever.
    QMutexLocker lock(outputMutex);
    // With the initial limit of -1 this is true even for an empty queue, so a limit above 0 must
    // be set before start().
    return static_cast<int>(m_outputQueue->size()) >= m_maxQueueSize;
}

bool ZTAudioVideoFileReader::hasOutput()
{
    QMutexLocker guard(&m_outputGuard);
    return m_outputQueue && outputMutex;
}

int ZTAudioVideoFileReader::finishReading(ReadResult result, int code)
{
    // Stored before the signal goes out, so a slot that runs on it already reads the final result.
    m_result.store(result);
    if (result == ReadResult::Failed)
        emit readingFailed(tr("La lecture de l'enregistrement s'est arrêtée avant la fin de la période demandée."));
    return code;
}

int ZTAudioVideoFileReader::readAllFrames()
{
    componentLog.info(QStringLiteral("read all frames"));
    if (!rawMode && !hasOutput()) {
        componentLog.error(QStringLiteral("read all frames :: buffer is null"));
        return finishReading(ReadResult::NoOutput, 0);
    }
    int i = 0;
    if (m_stop.load())
        return finishReading(ReadResult::Stopped, 1);
    while (i < m_frames.size() && !m_stop.load()) {
        // Raw mode has no queue and never waits. Otherwise i stays as it is, and the same entry is
        // tried after the pause unless stop() came first.
        if (!rawMode && queueFull()) {
            QThread::msleep(kQueuePollMs);
            continue;
        }
        // One unreadable entry ends the reading of all files, since a gap would make the range
        // incomplete.
        if (!readFrame(false, i, m_streamId)) {
            componentLog.error(QStringLiteral("read all frames :: failed to read frame %1").arg(i));
            return finishReading(ReadResult::Failed, -1);
        }
        ++m_framesRead;
        ++i;
        // The last entry of a list leads to the next unread file, and i starts again at 0 in the
        // new list. If no file yields entries, the list is now empty, the loop ends, and the count
        // of files read decides between Complete and Failed.
        if (i >= m_frames.size() && m_filesRead.size() < m_files.size()) {
            if (!readSeekFile(m_files, m_streamId, m_begin, m_end, true).isEmpty())
                i = 0;
            else
                componentLog.warn(QStringLiteral("read all frames :: failed to read seek & get frames"));
        }
    }
    // Tested before the file count, because a stop also leaves files unread and would otherwise be
    // reported as a failure.
    if (m_stop.load())
        return finishReading(ReadResult::Stopped, 1);
    // An index that could not be opened leaves the files after it unread.
    if (m_filesRead.size() < m_files.size()) {
        componentLog.error(
            QStringLiteral("read all frames :: reading ended before the last file :: %1 of %2 files read")
                .arg(m_filesRead.size())
                .arg(m_files.size()));
        return finishReading(ReadResult::Failed, -1);
    }
    return finishReading(ReadResult::Complete, 1);
}

ZTFrame ZTAudioVideoFileReader::frameAt(int index) const
{
    if (index < 0 || index >= m_frames.size())
        return ZTFrame();
    return m_frames.at(index);
}

int ZTAudioVideoFileReader::frameIndexForTimestamp(const QString &timestamp) const
{
    if (m_frames.isEmpty()) {
        componentLog.warn(QStringLiteral("get frame index for timestamp :: frame list is empty "));
        return -1;
    }
    // Milliseconds are dropped, so the answer is the first entry of that second and not the
    // nearest one.
    const QString second = stampToSecond(timestamp);
    if (second.isEmpty())
        return -1;
    for (int i = 0; i < m_frames.size(); ++i) {
        if (m_frames.at(i).get_timestamp().contains(second))
            return i;
    }
    return -1;
}

double ZTAudioVideoFileReader::framesInSecond(const QString &timestamp, int startIndex) const
{
    int count = 0;
    for (int i = std::max(0, startIndex); i < m_frames.size(); ++i) {
        const QString second = stampToSecond(m_frames.at(i).get_timestamp());
        if (second.isEmpty())
            continue;
        // Counts only the unbroken run from startIndex: if the first readable entry there lies in
        // another second, the result is 0. The timestamp must have the form without milliseconds,
        // as it is compared whole. Unreadable stamps are passed over without ending the run.
        if (second != timestamp)
            break;
        ++count;
    }
    return count;
}

ZTFrame ZTAudioVideoFileReader::firstFrameOfStream(const QString &path, const QString &streamId) const
{
    ZTFrameIndex::Paths paths = ZTFrameIndex::resolvePaths(path);
    // A path of no known kind is read as if it were the index itself.
    if (paths.kind == ZTFrameIndex::Kind::None)
        paths = {ZTFrameIndex::Kind::Video, path, path};
    QFile index(paths.indexPath);
    if (!index.open(QIODevice::ReadOnly)) {
        componentLog.error(QStringLiteral("seek reader first frame :: Error Opening Seek File ") + paths.indexPath);
        return noEntry();
    }
    // Parsed apart from the reader's state: m_frames, m_filesRead and the stream id stay as they
    // are.
    const ZTFrameIndex::Content content =
        ZTFrameIndex::parse(index, paths, ZTFrameIndex::Options::recordingReader(path, &m_cameraNames, &m_stop));
    if (content.entries.isEmpty())
        return noEntry();
    auto match = std::find_if(content.entries.cbegin(), content.entries.cend(),
                              [&](const ZTFrame &f) { return f.get_stream_id().contains(streamId); });
    // When the stream has no entry, the last entry of the index is returned instead, so a caller
    // that needs a match must check the stream id.
    ZTFrame found = match != content.entries.cend() ? *match : content.entries.last();
    // The result describes the entry but no longer says where its bytes are.
    found.set_offset(-1);
    return found;
}
