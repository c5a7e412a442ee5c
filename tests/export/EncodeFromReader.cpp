/*
 * Turns recording files into one encoded output by running a reader thread against the stream
 * encoder. The calling thread takes frames from the shared queue, sets up the encoder on the first
 * usable key frame and writes the audio that is due after each frame. When the reader has finished
 * and the queue is empty, it joins the reader and ends the encoding.
 */
#include "tests/export/EncodeFromReader.h"

#include "media/Frame.h"
#include "media/ZTStreamEncoder.h"
#include "recordings/reading/ZTAudioPacketExtractor.h"
#include "recordings/reading/ZTAudioVideoFileReader.h"
#include "recordings/format/ZTFrameIndex.h"

#include <QDateTime>
#include <QFileInfo>
#include <QThread>

#include <memory>

namespace exporttest {

namespace {

QList<QFileInfo> fileInfos(const QStringList &paths)
{
    QList<QFileInfo> files;
    for (const QString &p : paths)
        files << QFileInfo(p);
    return files;
}

QStringList audioTwins(const QStringList &videoFiles)
{
    QStringList audio;
    // Copies each path because replace() edits in place: "a.ztvideo" becomes "a.ztaudio" and the
    // request stays unchanged.
    for (QString p : videoFiles)
        audio << p.replace(".ztvideo", ".ztaudio");
    return audio;
}

} // namespace

EncodeResult encodeFromReader(const EncodeRequest &request)
{
    EncodeResult result;
    ZTAudioPacketExtractor audio;
    // If the extraction fails, the export goes on without audio.
    const bool withAudio = request.audio && audio.extract(audioTwins(request.videoFiles), -1, -1);

    FrameQueue queue;
    QMutex mutex;
    ZTAudioVideoFileReader reader(fileInfos(request.videoFiles), "1", request.begin, request.end);
    reader.setOutputQueue(&queue);
    reader.outputMutex = &mutex;
    reader.setMaxQueueSize(30);
    reader.start();

    std::unique_ptr<ZTStreamEncoder> encoder;
    qint64 firstTime = -1;
    size_t nextPacket = 0;
    for (;;) {
        std::unique_ptr<Frame> frame = takeFrontFrame(queue, mutex);
        if (!frame) {
            if (reader.isFinished()) {
                // The reader may queue its last frame between the empty take above and
                // isFinished(), so the queue is checked once more before leaving.
                frame = takeFrontFrame(queue, mutex);
                if (!frame)
                    break;
            } else {
                QThread::msleep(5);
                continue;
            }
        }
        if (!encoder) {
            // Frames before the first key frame, or before the frame rate is known, are dropped
            // and not counted.
            if (!frame->get_is_keyframe() || reader.getFps() <= 0)
                continue;
            encoder = std::make_unique<ZTStreamEncoder>();
            QObject::connect(encoder.get(), &ZTStreamEncoder::error, [&result](int code) { result.errors << code; });
            result.fps = static_cast<int>(reader.getFps());
            result.width = frame->get_width();
            result.height = frame->get_height();
            result.initialised =
                encoder->init_encoder(request.output, request.codec, 2048, result.fps, frame->get_width(),
                                      frame->get_height(), request.overlay, request.overlaySize, frame->get_pix_fmt(),
                                      withAudio ? audio.codecParameters.get() : nullptr, 16);
            // Leaves an encoder that never started, which is why end_encoding() also depends on
            // initialised.
            if (!result.initialised)
                break;
            firstTime = ZTFrameIndex::stampToMsecs(QString::fromUtf8(frame->get_timestamp()));
            if (request.setRawStart)
                encoder->set_start_time(ZTFrameIndex::parseStamp(QString::fromUtf8(frame->get_timestamp())));
        }
        const QString stamp = QString::fromUtf8(frame->get_timestamp());
        if (encoder->encode_frame(frame->get_avframe(), frame->get_width(), frame->get_height(), stamp,
                                  frame->get_drawoverlay(), frame->get_frame_id(), request.rawData, request.rawIndex,
                                  request.rawClock))
            ++result.framesEncoded;
        const qint64 t = ZTFrameIndex::stampToMsecs(stamp);
        // Writes the packets due up to this frame, relying on their time order. With firstTime
        // 1000 and t 1040, a packet at 980 is dropped, one at 1020 is written at 20, and one at
        // 1060 waits for a later frame.
        for (; withAudio && firstTime >= 0 && nextPacket < audio.packets.size(); ++nextPacket) {
            AudioPacket &p = audio.packets[nextPacket];
            if (p.time > t)
                break;
            if (p.time >= firstTime && encoder->write_audio_packet(p.packet.get(), p.time - firstTime))
                ++result.audioPackets;
        }
    }
    // After a failed initialisation the reader may still be running, so it is stopped and joined
    // before the leftover frames are released.
    reader.stop();
    reader.wait();
    while (takeFrontFrame(queue, mutex)) {
    }
    if (encoder && result.initialised)
        result.ended = encoder->end_encoding();
    return result;
}

} // namespace exporttest
