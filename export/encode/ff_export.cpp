#include "export/encode/ff_export.h"

#include "app/base/Logging.h"
#include "media/ZTStreamEncoder.h"
#include "recordings/format/RecordingLayout.h"
#include "recordings/reading/ZTAudioPacketExtractor.h"
#include "recordings/reading/ZTAudioVideoFileReader.h"
#include "recordings/format/ZTFrameIndex.h"

#include <QDir>
#include <QFile>

#include <algorithm>

namespace {

void info(const QString &text) { logMessage("[INFO] VEDavaza Exporter :: " + text); }
void logError(const QString &text) { logMessage("[ERROR] VEDavaza Exporter :: " + text); }

QString encoderFor(const QString &name)
{
    if (name.compare("h264", Qt::CaseInsensitive) == 0)
        return "libx264";
    if (name.compare("h265", Qt::CaseInsensitive) == 0)
        return "hevc";
    return name.toLower();
}

// A reader counts two ends, its thread's and its release by the worker, in
// either order and on either thread: the second one deletes it.
void countEnd(ZTAudioVideoFileReader *reader, std::atomic<int> &ends)
{
    if (++ends == 2)
        reader->deleteLater();
}

} // namespace

// What one run of the worker builds up; lives on the worker's stack.
struct ff_export::Encoding
{
    std::unique_ptr<ZTStreamEncoder> encoder;
    ZTAudioPacketExtractor *audio = nullptr; // null: no audio in the output
    size_t nextPacket = 0;
    qint64 firstTime = -1;
    qint64 audioEnd = -1; // end of the last sound packet written, ms since the epoch
    int encoded = 0;
    qint64 progressSum = 0;
    bool writeFailed = false;
};

ff_export::ff_export() : QThread(nullptr) {}

ff_export::~ff_export()
{
    info("destruct ");
    m_stop.store(true);
    m_stopped.store(true);
    if (QThread::currentThread() != this) {
        while (isRunning()) {
            info("is running, waiting... ");
            wait(500);
        }
    }
    stopReader();
    dropQueue();
}

bool ff_export::configure(QString outputPath, QString encoderName, bool overlay, QString overlaySize)
{
    m_outputPath = std::move(outputPath);
    m_encoderName = std::move(encoderName);
    m_overlay = overlay;
    m_overlaySize = std::move(overlaySize);
    return true;
}

QString ff_export::incompletePath(const QString &outputPath)
{
    const QFileInfo file(outputPath);
    const QString suffix = file.suffix().isEmpty() ? QString() : "." + file.suffix();
    return file.path() + "/" + file.completeBaseName() + "_incomplet" + suffix;
}

void ff_export::start(QThread::Priority priority)
{
    m_stop.store(false);
    m_stopped.store(false);
    QThread::start(priority);
}

void ff_export::set_stop()
{
    QMutexLocker lock(&m_readerMutex);
    if (m_reader)
        m_reader->stop();
    m_stop.store(true);
    m_stopped.store(true);
}

void ff_export::readerFinished()
{
    {
        QMutexLocker lock(&m_readerMutex);
        // The reader of an earlier run may report after a try again began.
        if (sender() != m_reader.get())
            return;
    }
    m_readerFinished.store(true);
    info("reader finished");
}

void ff_export::stopReader()
{
    std::unique_ptr<ZTAudioVideoFileReader> reader;
    std::shared_ptr<std::atomic<int>> ends;
    {
        QMutexLocker lock(&m_readerMutex);
        reader = std::move(m_reader);
        ends = std::move(m_readerEnds);
    }
    if (!reader)
        return;
    reader->stop();
    disconnect(reader.get(), nullptr, this, nullptr);
    const bool ended = reader->wait(2000);
    if (ended && reader->thread() == QThread::currentThread())
        return;
    if (!ended) {
        // The reader ends at its next entry, which a slow file may hold back
        // for long: it is not waited for, but it must not outlive the queue
        // it fills.
        logError("reader still running after 2000 ms, released when it ends");
        reader->detachOutput();
    }
    // Deleted in its own thread once it has ended, where the end of its
    // thread is reported.
    countEnd(reader.release(), *ends);
}

void ff_export::dropQueue()
{
    while (takeFrontFrame(m_queue, m_queueMutex)) {
    }
}

void ff_export::startReader()
{
    // A try again runs the worker a second time: the first reader goes first.
    stopReader();
    dropQueue();
    auto reader = std::make_unique<ZTAudioVideoFileReader>(m_files, m_stream, m_begin, m_end);
    reader->setCameraNames(m_cameraNames);
    reader->setOutputQueue(&m_queue);
    reader->outputMutex = &m_queueMutex;
    reader->setMaxQueueSize(kQueueLimit);
    // Lives in this object's thread, whose event loop deletes it should it
    // outlive the worker.
    reader->moveToThread(thread());
    auto ends = std::make_shared<std::atomic<int>>(0);
    ZTAudioVideoFileReader *watched = reader.get();
    connect(watched, &QThread::finished, watched, [watched, ends] { countEnd(watched, *ends); });
    connect(watched, &QThread::finished, this, &ff_export::readerFinished);
    m_readerFinished.store(false);
    QMutexLocker lock(&m_readerMutex);
    // A stop asked since the run began: nothing more to read.
    if (m_stop.load())
        return;
    m_reader = std::move(reader);
    m_readerEnds = std::move(ends);
    m_reader->start(QThread::InheritPriority);
}

bool ff_export::collectAudio(ZTAudioPacketExtractor &audio)
{
    if (!m_audioEnabled)
        return false;
    QStringList twins;
    for (const QFileInfo &file : m_files)
        twins << RecordingLayout::audioPathForVideo(file.absoluteFilePath());
    const bool found = audio.extract(twins, -1, -1);
    info(found ? "audio inclus dans l'export" : "aucun audio à exporter (absent ou filtré)");
    return found;
}

void ff_export::run()
{
    startReader();
    ZTAudioPacketExtractor audio;
    Encoding state;
    if (collectAudio(audio))
        state.audio = &audio;

    while (!m_stop.load()) {
        Frame *front = nullptr;
        {
            QMutexLocker lock(&m_queueMutex);
            if (!m_queue.empty())
                front = m_queue.front();
        }
        if (!front) {
            if (m_readerFinished.load() || (m_reader && m_reader->isFinished()))
                m_stop.store(true);
            else
                QThread::msleep(kPollMs);
            continue;
        }
        if (!state.encoder) {
            if (!m_reader || m_reader->getFps() <= 0)
                continue; // the reader knows its rate before it queues a frame
            if (!front->get_is_keyframe()) {
                takeFrontFrame(m_queue, m_queueMutex);
                continue;
            }
            if (!startEncoder(state, *front)) {
                QFile::remove(m_outputPath);
                emit error(-5);
                return;
            }
        }
        encodeFront(state, *front);
        takeFrontFrame(m_queue, m_queueMutex);
        if (state.writeFailed)
            break;
    }
    finish(state);
}

bool ff_export::startEncoder(Encoding &state, const Frame &frame)
{
    state.encoder = std::make_unique<ZTStreamEncoder>();
    connect(state.encoder.get(), &ZTStreamEncoder::error, state.encoder.get(),
            [&state](int code) { state.writeFailed = state.writeFailed || code == ZTStreamEncoder::kWriteFailed; },
            Qt::DirectConnection);
    const int fps = int(m_reader->getFps());
    const bool ok = state.encoder->init_encoder(m_outputPath, encoderFor(m_encoderName), 2048, fps, frame.get_width(),
                                                frame.get_height(), m_overlay, m_overlaySize, frame.get_pix_fmt(),
                                                state.audio ? state.audio->codecParameters.get() : nullptr, 16);
    if (!ok) {
        logError("failed to init encoder");
        state.encoder.reset();
        return false;
    }
    state.firstTime = ZTFrameIndex::stampToMsecs(QString::fromUtf8(frame.get_timestamp()));
    return true;
}

void ff_export::encodeFront(Encoding &state, Frame &frame)
{
    const QString stamp = QString::fromUtf8(frame.get_timestamp());
    if (!state.encoder->encode_frame(frame.get_avframe(), frame.get_width(), frame.get_height(), stamp,
                                     frame.get_drawoverlay(), frame.get_frame_id())) {
        // Dropped like the frames before the first key frame; never tried
        // again.
        logError("frame refused by the encoder, dropped :: " + stamp);
        return;
    }
    ++state.encoded;
    state.progressSum += 100;
    const int total = m_reader ? m_reader->frameCount() : 0;
    emit frame_downloaded_encoded(stamp, m_end);
    // The reader's count is that of the file it reads, so the ratio can pass
    // the whole range's: it never shows more than 100.
    emit valueChanged(total > 0 ? int(std::min<qint64>(100, state.progressSum / total)) : 0);
    if (state.audio && state.firstTime >= 0)
        writeAudioUpTo(state, ZTFrameIndex::stampToMsecs(stamp));
}

void ff_export::writeAudioUpTo(Encoding &state, qint64 frameMs)
{
    if (frameMs < 0)
        return;
    const ZTAudioPacketExtractor &audio = *state.audio;
    const qint64 packetMs = audio.sampleRate > 0 ? qint64(audio.frameSize) * 1000 / audio.sampleRate : 0;
    std::vector<AudioPacket> &packets = state.audio->packets;
    for (; state.nextPacket < packets.size(); ++state.nextPacket) {
        AudioPacket &packet = packets[state.nextPacket];
        if (packet.time > frameMs)
            break;
        if (!packet.packet || packet.packet->size <= 0 || packet.time < state.firstTime)
            continue;
        // Each recording's sound carries its encoder's delay: it runs on past
        // the recording's end, into the first packets of the next file, which
        // hold that delay again. They are left out, so that the sound never
        // runs back at a file crossing. Half a packet of overlap is let through:
        // block times that come a millisecond early still run forwards.
        if (packet.time + packetMs / 2 < state.audioEnd)
            continue;
        if (state.encoder->write_audio_packet(packet.packet.get(), packet.time - state.firstTime))
            state.audioEnd = packet.time + packetMs;
    }
}

void ff_export::finish(Encoding &state)
{
    bool written = true;
    if (state.encoder) {
        written = state.encoder->end_encoding() && !state.writeFailed;
        state.encoder.reset();
    }
    if (!written) {
        logError("the export file could not be written, removed :: " + m_outputPath);
        QFile::remove(m_outputPath);
        emit error(-9);
        return;
    }
    const bool stopped = m_stopped.load();
    if (!stopped && state.encoded > 0 && m_reader &&
        m_reader->readResult() == ZTAudioVideoFileReader::ReadResult::Failed) {
        const QString kept = incompletePath(m_outputPath);
        QFile::remove(kept);
        QFile::rename(m_outputPath, kept);
        logError("recordings of the range could not all be read, file kept as :: " + kept);
        emit error(-14);
        return;
    }
    if (state.encoded > 0 || stopped) {
        info("Encodage terminé");
        emit endingsignal();
        return;
    }
    logError("aucune frame encodée -> export vide");
    emit error(-10);
}
