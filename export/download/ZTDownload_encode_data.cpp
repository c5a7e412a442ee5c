/*
 * Runs one download job on its own thread: a ZTStreamParser fills a shared frame queue, and the
 * job thread empties it into a file. run() checks the job, then takes either the raw path (frames
 * to a temporary file, then remuxed) or the encode path (pictures handed to an encoder one by
 * one). Both then go through the optional descriptor and archive steps and report a code. Stops
 * travel through an atomic flag that the loops poll, and also reach the parser under its mutex.
 * The parser must have ended before the queue is cleared for good.
 */
#include "export/download/ZTDownload_encode_data.h"

#include "app/base/ComponentLog.h"
#include "app/base/UserFolder.h"
#include "export/download/RangePackage.h"
#include "media/ZTStreamEncoder.h"
#include "media/ZTStreamParser.h"
#include "media/ZTStreamRemux.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

const ComponentLog &rawLog()
{
    // Built on first use; C++ makes that initialisation safe when the owner's thread and the job
    // thread log at the same time.
    static const ComponentLog log(QStringLiteral("Raw data downloader :: "));
    return log;
}

// Failures are negative and success is 1. A silent stream has a code for each path: -1 for raw,
// -10 when encoding.
constexpr int kTimedOutRaw = -1;
constexpr int kEncoderInit = -5;
constexpr int kNoVideo = -10;
constexpr int kParserError = -11;
constexpr int kInvalidRange = -13;
constexpr int kTooFewFrames = -14;
constexpr int kArchiveExists = -29;
constexpr int kStoppedByUser = -34;
constexpr int kDone = 1;

} // namespace

ZTDownload_encode_data::ZTDownload_encode_data(const QString &scheme, const QString &host, const QString &port,
                                               const QString &key, const QString &start, const QString &outputPath,
                                               const QString &videoFormat, const QString &resolution,
                                               const QString &overlayLabel, int cameraId, int preRollSeconds,
                                               int overlaySwitch, int durationSeconds)
    : m_host(host), m_port(port),
      m_request(PlaybackRequest::build(key, start, resolution, cameraId, preRollSeconds, durationSeconds)),
      m_scheme(scheme), m_outputPath(outputPath), m_videoFormat(videoFormat), m_overlayLabel(overlayLabel),
      m_overlaySwitch(overlaySwitch), m_duration(durationSeconds)
{
    rawLog().info(QStringLiteral("construct with video format ") + videoFormat);
}

ZTDownload_encode_data::ZTDownload_encode_data(const QString &scheme, const QString &host, const QString &port,
                                               const QString &requestPath)
    : m_host(host), m_port(port), m_scheme(scheme)
{
    // The duration stays at its default of -1 here, which the range check in run() refuses; the
    // request path and the package steps do not depend on it.
    m_request.path = requestPath;
}

ZTDownload_encode_data::ZTDownload_encode_data() = default;

ZTDownload_encode_data::~ZTDownload_encode_data()
{
    rawLog().info(QStringLiteral("destruct"));
    // The thread has to end before the members it uses are destroyed, and Qt aborts the program
    // when a running QThread is destroyed. The state is read before the stop so that the last log
    // line can tell whether there was one to wait for.
    const bool running = isRunning();
    if (running) {
        set_stop();
        wait();
    }
    stopParser();
    // Frames can remain after a normal end, such as the one found to lie past the range, which the
    // loops leave in the queue. No thread touches the queue any more at this point.
    clearQueue();
    rawLog().info(QStringLiteral("destruct :: ") + QString::number(running ? 1 : 0));
}

void ZTDownload_encode_data::setDescriptor(const QString &base64Text, const QString &descriptorPath)
{
    m_descriptorText = base64Text;
    m_descriptorPath = descriptorPath;
}

void ZTDownload_encode_data::start(QThread::Priority priority)
{
    // A running thread keeps its stop: this start does nothing to it.
    if (!isRunning()) {
        m_stop.store(false);
        m_stoppedByUser.store(false);
    }
    QThread::start(priority);
}

void ZTDownload_encode_data::set_stop()
{
    rawLog().info(QStringLiteral("set stop"));
    // The flag is set before the mutex is taken. Either the parser is already in m_parser and is
    // stopped below, or startParser() takes the lock later and sees the flag; in the other order a
    // stop could slip between the two.
    m_stop.store(true);
    QMutexLocker lock(&m_parserMutex);
    if (m_parser)
        m_parser->threadStop(false);
}

void ZTDownload_encode_data::set_stop_from_user()
{
    logMessage(QStringLiteral("[INFO] Raw data downloader ::set stop from user"));
    // Set before the stop itself, so that a job thread that leaves its loop because of this stop
    // also finds the reason for it.
    m_stoppedByUser.store(true);
    set_stop();
}

void ZTDownload_encode_data::get_error()
{
    logMessage(QStringLiteral("[INFO] Raw data downloader ::get error"));
    emit error(kParserError);
}

int ZTDownload_encode_data::writeDescriptor()
{
    emit generic_message(QStringLiteral("Création du descripteur [") + m_descriptorPath + QStringLiteral("]"));
    return RangePackage::writeDescriptor(m_descriptorText, m_descriptorPath);
}

int ZTDownload_encode_data::buildArchive()
{
    emit generic_message(QStringLiteral("Archivage des fichiers en cours ... [") + m_archivePath +
                         QStringLiteral("]"));
    // m_videoPath is empty until run() has started, so a call made without a run packs the
    // configured output path instead.
    const QString video = m_videoPath.isEmpty() ? m_outputPath : m_videoPath;
    return RangePackage::buildArchive(m_archivePath, m_descriptorPath, video);
}

void ZTDownload_encode_data::run()
{
    rawLog().info(QStringLiteral("start stream parser :: video format ") + m_videoFormat);
    m_videoPath = m_outputPath;
    m_lastTimestamp.clear();
    // A job started again (Relancer) starts from the range's start: frames
    // an earlier run left behind would run the time backwards.
    clearQueue();
    // Checked before any download, so that an existing archive costs no transfer and is left as it
    // is.
    if (!m_archivePath.isEmpty() && QFileInfo::exists(m_archivePath)) {
        rawLog().error(QStringLiteral("archive file already exist"));
        emit error(kArchiveExists);
        return;
    }
    // Without a length the range has no end and the raw path no frame rate.
    if (m_duration < 1 || !m_request.endMoment.isValid()) {
        rawLog().error(QStringLiteral("invalid range :: duration ") + QString::number(m_duration));
        emit error(kInvalidRange);
        return;
    }
    // Any format name containing "raw", in either case, takes the raw path; every other name is
    // treated as a codec for openEncoder().
    if (m_videoFormat.toLower().contains(QStringLiteral("raw")))
        runRaw();
    else
        runEncode();
}

// --- parser and queue -------------------------------------------------------

void ZTDownload_encode_data::startParser(bool rawCopy, int threshold)
{
    auto parser = std::make_unique<ZTStreamParser>(m_scheme, m_host, m_port, QStringLiteral("-1"), m_request.path,
                                                   false, QString(), false, nullptr);
    parser->setLabel(QStringLiteral("RAW DATA"));
    parser->setRawMode(true);
    parser->setRawCopy(rawCopy);
    // The parser works directly on this object's queue and mutex, so both must outlive it;
    // stopParser() waits for its thread for that reason.
    parser->setFrameQueue(&m_queue);
    parser->m_queueMutex = &m_queueMutex;
    parser->setQueueThreshold(threshold);
    // This object belongs to the thread that created it, not to the one it runs. An error
    // signalled from the parser's own thread is therefore queued to the creator's event loop.
    connect(parser.get(), qOverload<>(&ZTStreamParser::error), this, &ZTDownload_encode_data::get_error);
    // Held until the parser has been started, so set_stop() cannot reach it halfway through.
    QMutexLocker lock(&m_parserMutex);
    m_parser = std::move(parser);
    // A stop asked while the parser was made reaches it here.
    if (m_stop.load())
        m_parser->threadStop(false);
    m_parser->start(QThread::InheritPriority);
}

void ZTDownload_encode_data::stopParser()
{
    std::unique_ptr<ZTStreamParser> parser;
    {
        QMutexLocker lock(&m_parserMutex);
        // Taken out under the lock but waited for outside it: set_stop() on the owner's thread
        // then finds no parser and returns at once, instead of blocking until the parser has
        // ended. It also cannot reach a parser that is being destroyed. Calling this twice, or
        // before any parser was made, does nothing.
        parser = std::move(m_parser);
    }
    if (!parser)
        return;
    parser->threadStop(false);
    parser->wait();
}

Frame *ZTDownload_encode_data::front()
{
    // The lock covers the look-up only. The frame stays usable afterwards because the parser just
    // appends, and frames are removed by the job thread itself; treat the pointer as gone after
    // dropFront().
    QMutexLocker lock(&m_queueMutex);
    return m_queue.empty() ? nullptr : m_queue.front();
}

void ZTDownload_encode_data::clearQueue()
{
    QMutexLocker lock(&m_queueMutex);
    // The queue holds owning raw pointers, so emptying it without the deletes would leak the
    // frames.
    for (Frame *frame : m_queue)
        delete frame;
    m_queue.clear();
}

void ZTDownload_encode_data::dropFront() { takeFrontFrame(m_queue, m_queueMutex); }

void ZTDownload_encode_data::removeOutput(const QString &path)
{
    // A missing file is not a failure, so closeEncoding() may ask for the same removal twice.
    if (QFileInfo::exists(path) && !QFile::remove(path))
        rawLog().warn(QStringLiteral("raw ztstream :: archive :: Failed to remove file ") + path);
}

int ZTDownload_encode_data::packageSteps()
{
    // The descriptor comes first because the archive packs it, and a descriptor that fails leaves
    // the archive unbuilt. Without descriptor text or path, and without an archive path, the step
    // succeeds with nothing done.
    if (!m_descriptorText.isEmpty() && !m_descriptorPath.isEmpty()) {
        const int written = writeDescriptor();
        if (written != kDone)
            return written;
    }
    if (!m_archivePath.isEmpty())
        return buildArchive();
    return kDone;
}

void ZTDownload_encode_data::finishWith(int code)
{
    // This is the class's own finished(), which hides the one of QThread. It is emitted while
    // run() is still executing, so a receiver must still wait for the thread before relying on its
    // end.
    if (code == kDone)
        emit finished();
    else
        emit error(code);
}

// --- raw path ---------------------------------------------------------------

void ZTDownload_encode_data::runRaw()
{
    rawLog().info(QStringLiteral("start ztstream remuxer :: register filepath :: absolute path ") +
                  QFileInfo(m_outputPath).absolutePath());
    const QString workFolder = userFolderPath() + QStringLiteral("/ZTDOWNLOAD/");
    QDir().mkpath(workFolder);
    const QString rawPath = workFolder + QStringLiteral("tmp.raw");
    int frames = 0;
    int code = receiveRaw(rawPath, &frames);
    // The parser is ended before the long remux, since no more frames are needed. It is harmless
    // when receiveRaw() failed before starting one.
    stopParser();
    if (code == kDone)
        code = remuxRaw(workFolder, frames);
    if (code == kDone)
        code = packageSteps();
    // Covers failures of the package steps too, not just those of the download and the remux.
    if (code != kDone && QFile::exists(rawPath))
        QFile::remove(rawPath);
    finishWith(code);
}

// Stores the stream's frames in the temporary file until the end of the
// range, a stop or a silent stream.
int ZTDownload_encode_data::receiveRaw(const QString &rawPath, int *stored)
{
    QFile raw(rawPath);
    // Unbuffered: a write that fails says so at once, for the frame it held.
    if (!raw.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        rawLog().error(QStringLiteral("ztstream remuxer :: failed to open temporary file"));
        return ZTStreamRemux::kOutputOpen;
    }
    rawLog().info(QStringLiteral("start ztstream remuxer"));
    // Started after the temporary file is open, so a file that cannot be created costs no
    // connection.
    startParser(true, 60);
    int frames = 0;
    int waits = 0;
    bool timedOut = false;
    while (!m_stop.load()) {
        Frame *frame = front();
        if (!frame) {
            QThread::msleep(kRawWaitMs);
            // The count is of waits in a row, since each frame resets it: 31 waits of 200 ms give
            // up after about 6.2 seconds of silence.
            if (++waits >= kMaxEmptyWaits) {
                rawLog().error(QStringLiteral("ztstream remuxer :: frame waited ") + QString::number(waits) +
                               QStringLiteral(" stop encoding."));
                timedOut = true;
                m_stop.store(true);
            }
            continue;
        }
        waits = 0;
        const QString stamp = QString::fromUtf8(frame->get_timestamp() ? frame->get_timestamp() : "");
        // The first frame past the range ends the job. It is neither stored nor dropped; the loop
        // condition sees the stop, and clearQueue() frees the frame later.
        if (m_request.isAfterEnd(stamp)) {
            set_stop();
            continue;
        }
        const qint64 size = frame->get_data_size();
        // Remembered so that a partial write can be cut off again: leftover bytes would sit
        // between two whole frames in the raw file.
        const qint64 before = raw.size();
        if (size <= 0 || raw.write(reinterpret_cast<const char *>(frame->get_data()), size) != size) {
            // Never retried: a frame that cannot be stored is left out,
            // and a part of it written before a full disk is taken back.
            raw.resize(before);
            rawLog().warn(QStringLiteral("ztstream remuxer :: remove frame ") + QString::number(frame->get_frame_id()) +
                          QStringLiteral(" / write failed"));
            dropFront();
            continue;
        }
        ++frames;
        emit frame_downloaded_encoded(PlaybackRequest::localText(stamp), m_request.endTime);
        m_lastTimestamp = stamp;
        dropFront();
    }
    rawLog().info(QStringLiteral("ztstream remuxer :: outfile close"));
    raw.close();
    *stored = frames;
    // Silence is an error even when frames were stored, and runRaw() then deletes the temporary
    // file instead of remuxing a range cut short.
    if (timedOut)
        return kTimedOutRaw;
    if (frames == 0)
        return m_stoppedByUser.load() ? kStoppedByUser : kTimedOutRaw;
    return kDone;
}

// Puts the stored frames into the output's container, at the rate they came
// over the range; the remuxer names the result after the output path.
int ZTDownload_encode_data::remuxRaw(const QString &workFolder, int frames)
{
    // The raw file is given an average rate: 1500 frames over a 60 second range make 25 frames per
    // second. run() has already refused a duration below 1, so the division is sound.
    const double framesPerSecond = double(frames) / double(m_duration);
    const QString rawPath = QFileInfo(workFolder + QStringLiteral("tmp.raw")).absoluteFilePath();
    const QString mp4Path = QFileInfo(workFolder + QStringLiteral("tmp.mp4")).absoluteFilePath();
    ZTStreamRemux remuxer;
    int result = ZTStreamRemux::kFailed;
    // Results other than kDone and kFailed are tried again at once, up to kRemuxAttempts times,
    // with the same arguments.
    for (int attempt = 0; attempt < kRemuxAttempts; ++attempt) {
        result = remuxer.remux(rawPath, mp4Path, m_outputPath, framesPerSecond);
        if (result == ZTStreamRemux::kDone)
            break;
        rawLog().warn(QStringLiteral("ztstream remuxer :: retry to remux file"));
        if (result == ZTStreamRemux::kFailed)
            break; // a refused frame rate stays refused
    }
    // Callers expect a negative code on failure, so a result that is not negative is replaced by
    // kTooFewFrames.
    if (result != ZTStreamRemux::kDone)
        return result < 0 ? result : kTooFewFrames;
    // The remuxer may write under another name than the one asked for; buildArchive() must pack
    // the file that really exists.
    m_videoPath = ZTStreamRemux::writtenName(m_outputPath);
    return kDone;
}

// --- encode path ------------------------------------------------------------

void ZTDownload_encode_data::runEncode()
{
    startParser(false, 30);
    std::unique_ptr<ZTStreamEncoder> encoder;
    int encoded = 0;
    bool initFailed = false;
    const int result = encodeFrames(&encoder, &encoded, &initFailed);
    // encodeFrames() has already emitted the error when the encoder could not be opened. Closing
    // the job here as well would report it a second time.
    if (!initFailed)
        closeEncoding(std::move(encoder), encoded, result);
    set_stop();
    stopParser();
}

// Ends the job once the loop is over: the file closed, then the package, and
// one finished() or error(code).
void ZTDownload_encode_data::closeEncoding(std::unique_ptr<ZTStreamEncoder> encoder, int encoded, int result)
{
    if (!encoder) {
        // No usable frame came: a stop by the user is no success.
        if (m_stoppedByUser.load())
            result = kStoppedByUser;
        finishWith(result);
        return;
    }
    // A failed end of encoding replaces a success only, so an earlier code such as kNoVideo is
    // kept.
    if (!encoder->end_encoding() && result == kDone)
        result = ZTStreamEncoder::kWriteFailed;
    // Destroyed before the removals below, so that the encoder no longer holds the output when it
    // is deleted.
    encoder.reset();
    // Overrides whatever code the loop gave: 49 pictures followed by silence end as kTooFewFrames
    // with the file removed, while 50 keep the file and report kNoVideo.
    if (encoded < kMinEncodedFrames) {
        removeOutput(m_outputPath);
        result = kTooFewFrames;
    } else if (result == ZTStreamEncoder::kWriteFailed) {
        removeOutput(m_outputPath);
    }
    // Otherwise a stream that went silent after enough frames keeps its
    // file: the error says the range was not received to its end.
    if (m_stoppedByUser.load()) {
        removeOutput(m_outputPath);
        emit error(kStoppedByUser);
        return;
    }
    if (result == kDone)
        result = packageSteps();
    finishWith(result);
}

int ZTDownload_encode_data::encodeFrames(std::unique_ptr<ZTStreamEncoder> *encoder, int *encoded, bool *initFailed)
{
    int waits = 0;
    while (!m_stop.load()) {
        Frame *frame = front();
        if (!frame) {
            QThread::msleep(kEncodeWaitMs);
            // With 500 ms a wait, 31 waits in a row give the stream about 15.5 seconds before the
            // job gives up.
            if (++waits >= kMaxEmptyWaits) {
                rawLog().error(QStringLiteral("raw ztstream :: frame waited ") + QString::number(waits) +
                               QStringLiteral(" stop encoding."));
                m_stop.store(true);
                return kNoVideo;
            }
            continue;
        }
        waits = 0;
        if (!*encoder) {
            // Matters until the encoder exists, because it is opened with the size of the first
            // usable frame. Frames without a size are dropped, as they would otherwise stay at the
            // front and block the queue.
            if (frame->get_width() == -1 || frame->get_height() == -1) {
                rawLog().warn(QStringLiteral("raw ztstream :: remove frame ") + QString::number(frame->get_frame_id()) +
                              QStringLiteral(" / invalid size"));
                dropFront();
                continue;
            }
            if (!openEncoder(encoder, *frame)) {
                rawLog().error(QStringLiteral("raw ztstream :: failed to init encoder"));
                emit error(kEncoderInit);
                set_stop();
                *initFailed = true;
                return kEncoderInit;
            }
        }
        const QString stamp = QString::fromUtf8(frame->get_timestamp() ? frame->get_timestamp() : "");
        // Tested after the encoder is opened, so a stream whose first usable frame is already past
        // the end yields zero pictures, which closeEncoding() turns into kTooFewFrames.
        if (m_request.isAfterEnd(stamp)) {
            set_stop();
            continue;
        }
        if (!(*encoder)->encode_frame(frame->get_avframe(), frame->get_width(), frame->get_height(), stamp,
                                      m_overlayLabel, frame->get_frame_id())) {
            // Never retried: a picture the encoder refuses is left out.
            rawLog().warn(QStringLiteral("raw ztstream :: remove frame ") + QString::number(frame->get_frame_id()) +
                          QStringLiteral(" / encoding failed"));
            dropFront();
            continue;
        }
        emit frame_downloaded_encoded(PlaybackRequest::localText(stamp), m_request.endTime);
        m_lastTimestamp = stamp;
        dropFront();
        // Counts pictures the encoder accepted, not frames received; closeEncoding() compares this
        // number with kMinEncodedFrames.
        ++*encoded;
    }
    return kDone;
}

bool ZTDownload_encode_data::openEncoder(std::unique_ptr<ZTStreamEncoder> *encoder, const Frame &frame)
{
    // "H264" becomes "libx264" and "h265" becomes "hevc"; other names go to the encoder as given,
    // in lower case.
    QString codec = m_videoFormat;
    if (codec.compare(QStringLiteral("h264"), Qt::CaseInsensitive) == 0)
        codec = QStringLiteral("libx264");
    else if (codec.compare(QStringLiteral("h265"), Qt::CaseInsensitive) == 0)
        codec = QStringLiteral("hevc");
    *encoder = std::make_unique<ZTStreamEncoder>();
    // The pointer is already set when this fails, so a non-null encoder does not mean a usable
    // one; encodeFrames() has to signal the failure separately. The rate loses its fraction: 29.97
    // becomes 29.
    return (*encoder)->init_encoder(m_outputPath, codec.toLower(), 2048, int(frame.get_fps()), frame.get_width(),
                                    frame.get_height(), m_overlaySwitch != 0, QStringLiteral("large"),
                                    frame.get_pix_fmt(), nullptr, 10);
}
