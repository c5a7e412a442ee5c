/*
 * Encodes pictures with FFmpeg into a container file, or into a raw data file with a text index,
 * and can paint a text band on them and copy an audio stream beside them. init_encoder prepares
 * the output context, stream, codec and scalers and opens the file last. encode_frame then checks,
 * converts and stamps a picture, sends it to the encoder and passes on the packets that are ready.
 * end_encoding drains the encoder, writes the trailer and closes the file. header_written opens
 * the way for pictures and audio, and write_failed shuts it for good at the first failed write.
 */
#include "media/ZTStreamEncoder.h"

#include "app/base/ComponentLog.h"
#include "app/base/Logging.h"
#include "media/FFmpegCompat.h"
#include "media/LocalFileOutput.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include <cstdlib>

namespace {

const ComponentLog componentLog(QStringLiteral("ZTStream Encoder :: "));

// Ties a codec name to its FFmpeg id, the muxer to use when the output path does not settle one,
// and the codec text of a raw index line.
struct CodecRow
{
    const char *name;
    AVCodecID id;
    const char *fallbackMuxer;
    const char *rawField;
};

// "raw" has no fallback muxer, so with it the output path itself must lead to a container format.
const CodecRow kCodecTable[] = {
    {"mjpeg", AV_CODEC_ID_MJPEG, "mjpeg", "frame/jpeg"}, {"libx264", AV_CODEC_ID_H264, "h264", "frame/h264"},
    {"mpeg4", AV_CODEC_ID_MPEG4, "m4v", "frame/mpeg4"},  {"hevc", AV_CODEC_ID_HEVC, "hevc", "frame/h265"},
    {"av1", AV_CODEC_ID_AV1, "av1", "frame/av1"},        {"vp9", AV_CODEC_ID_VP9, "vp9", "frame/vp9"},
    {"raw", AV_CODEC_ID_RAWVIDEO, nullptr, ""},
};

// The match is exact and case-sensitive. Null means an unknown name; otherwise the pointer goes
// into the static table and stays valid.
const CodecRow *codecRow(const QString &name)
{
    for (const CodecRow &row : kCodecTable) {
        if (name == QLatin1String(row.name))
            return &row;
    }
    return nullptr;
}

// Seventeen digits down to the millisecond, used both to read picture timestamps and to write raw
// index stamps.
const QString kStampFormat = QStringLiteral("yyyyMMddHHmmsszzz");
constexpr AVRational kMillisecond{1, 1000};

} // namespace

ZTStreamEncoder::ZTStreamEncoder() = default;

// The output context goes last because it owns the streams. The body neither drains the encoder
// nor writes the trailer: end_encoding does both and has to run before.
ZTStreamEncoder::~ZTStreamEncoder()
{
    overlay_picture.reset();
    encoder_picture.reset();
    codec_ctx.reset();
    direct_scaler.reset();
    to_bgra_scaler.reset();
    from_bgra_scaler.reset();
    output_ctx.reset();
    logText("[INFO] ZTStream Encoder :: destruct");
}

AVCodecID ZTStreamEncoder::codecIdFor(const QString &codecName)
{
    const CodecRow *row = codecRow(codecName);
    return row ? row->id : AV_CODEC_ID_NONE;
}

// Null both for an unknown name and for a codec without a fallback.
const char *ZTStreamEncoder::fallbackMuxerFor(const QString &codecName)
{
    const CodecRow *row = codecRow(codecName);
    return row ? row->fallbackMuxer : nullptr;
}

QString ZTStreamEncoder::rawCodecFieldFor(const QString &codecName)
{
    const CodecRow *row = codecRow(codecName);
    return row ? QString::fromLatin1(row->rawField) : QString();
}

int ZTStreamEncoder::overlayPointSize(const QString &sizeName)
{
    if (sizeName == QLatin1String("small"))
        return 12;
    if (sizeName == QLatin1String("normal"))
        return 16;
    if (sizeName == QLatin1String("large"))
        return 20;
    if (sizeName == QLatin1String("extralarge"))
        return 26;
    // An unknown name gives -1, for which setup_scalers leaves the font at its default size.
    return -1;
}

// A timestamp that does not parse is shown as it came: prefix "Gate" with timestamp "abc" gives
// "Gate | abc".
QString ZTStreamEncoder::bandText(const QString &timestamp, const QString &prefix)
{
    const QDateTime time = QDateTime::fromString(timestamp, kStampFormat);
    const QString date = time.isValid() ? time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss:zzz")) : timestamp;
    return prefix.isEmpty() ? date : prefix + QStringLiteral(" | ") + date;
}

qint64 ZTStreamEncoder::rawClockAdvanceMs(double elapsedSeconds)
{
    // The figure is cut to six significant digits first, then read as
    // decimal text so that 0.12 counts 120 ms and not 119.
    const double rounded = QString::number(elapsedSeconds, 'g', 6).toDouble();
    QString fixed = QString::number(rounded, 'f', 6);
    // The sign is taken off first, since "-0" read as a whole number would lose it. -0.5 becomes
    // "0.500000", counts 500 and returns -500.
    const bool negative = fixed.startsWith(QLatin1Char('-'));
    if (negative)
        fixed.remove(0, 1);
    const int dot = fixed.indexOf(QLatin1Char('.'));
    const qint64 whole = fixed.left(dot).toLongLong();
    // Takes exactly three decimals and drops the rest: 1.0399999 is first rounded to 1.04, printed
    // as "1.040000", and gives 1 * 1000 + 40 = 1040.
    const qint64 millis = fixed.mid(dot + 1, 3).toLongLong();
    const qint64 total = whole * 1000 + millis;
    return negative ? -total : total;
}

// Builds one index line. An invalid clock leaves the stamp empty, as in
// ":video1:frame/jpeg:640x480:1:5000" for a key picture of 5000 bytes.
QByteArray ZTStreamEncoder::rawIndexLine(const QDateTime &clock, const QString &rawCodecField, int width, int height,
                                         bool key, int size)
{
    const QString stamp = clock.isValid() ? clock.toString(kStampFormat) : QString();
    const QString line = stamp + QStringLiteral(":video1:") + rawCodecField + QLatin1Char(':') +
                         QString::number(width) + QLatin1Char('x') + QString::number(height) + QLatin1Char(':') +
                         (key ? QLatin1Char('1') : QLatin1Char('0')) + QLatin1Char(':') + QString::number(size) +
                         QLatin1Char('\n');
    return line.toUtf8();
}

// Each step relies on the one before, and the first that fails ends the set-up with false.
// pictureWidth and pictureHeight are both the size encode_frame will demand of its pictures and
// the size of the encoded video.
bool ZTStreamEncoder::init_encoder(const QString &outputPath, const QString &codecName, int storedSetting,
                                   int framesPerSecond, int pictureWidth, int pictureHeight, bool overlayOn,
                                   const QString &overlaySizeName, int sourcePixelFormat,
                                   const AVCodecParameters *audioParams, int crf)
{
    componentLog.info(QStringLiteral("init encoder :: video codec ") + codecName);
    output_path = outputPath.toUtf8();
    codec_name = codecName;
    overlay_on = overlayOn;

    // Refused before anything is allocated, so the later look-ups by codec name find a row.
    if (!codecRow(codecName)) {
        componentLog.error(QStringLiteral("init encoder :: Failed to set video codec ") + codecName);
        return false;
    }
    overlay_font_size = overlayPointSize(overlaySizeName);
    stored_setting = storedSetting;
    width = pictureWidth;
    height = pictureHeight;
    fps = framesPerSecond;
    source_pix_fmt = sourcePixelFormat;
    componentLog.info(QStringLiteral("init encoder :: fps ") + QString::number(fps));
    componentLog.info(QStringLiteral("init encoder :: codec size ") + QString::number(width) + QLatin1Char('x') +
                      QString::number(height));

    if (!openOutputContext())
        return false;
    if (!addVideoStream())
        return false;
    configureCodecContext(audioParams != nullptr, crf);

    componentLog.info(QStringLiteral("init encoder :: Find for encoder ") + codecName);
    const int opened = avcodec_open2(codec_ctx.get(), encoder, nullptr);
    if (opened < 0) {
        componentLog.error(QStringLiteral("init encoder :: Could not open encoder ") +
                           QString::fromStdString(ff::errorText(opened)));
        return failWith(kEncoderNotFound);
    }
    // Comes after avcodec_open2, because opening the encoder settles parameters the container has
    // to describe.
    if (avcodec_parameters_from_context(video_stream->codecpar, codec_ctx.get()) < 0) {
        componentLog.error(QStringLiteral("init encoder :: fail to copy parameters "));
        return false;
    }
    // A wish to the muxer, which may choose another time base while writing the header. That is
    // why write_packet rescales from the codec's base to the stream's.
    video_stream->time_base = codec_ctx->time_base;
    if (audioParams)
        addAudioStream(audioParams);

    // Before the file exists: a source format that cannot be converted
    // leaves no empty file behind.
    setup_scalers(width, height, static_cast<AVPixelFormat>(source_pix_fmt), codec_ctx->width, codec_ctx->height,
                  codec_ctx->pix_fmt);
    // setup_scalers returns nothing; what it could not create is null. The overlay objects count
    // only when the overlay is on.
    if (!direct_scaler || !encoder_picture ||
        (overlay_on && (!to_bgra_scaler || !from_bgra_scaler || !overlay_picture))) {
        componentLog.error(QStringLiteral("init encoder :: Could not set up the scalers for pixel format ") +
                           QString::number(source_pix_fmt));
        return failWith(kPictureMismatch);
    }
    if (!openOutputFile())
        return false;
    componentLog.info(QStringLiteral("init encoder :: Initialisation DONE"));
    return true;
}

bool ZTStreamEncoder::openOutputContext()
{
    AVFormatContext *ctx = nullptr;
    // The first try picks the muxer from the path's extension.
    avformat_alloc_output_context2(&ctx, nullptr, nullptr, output_path.constData());
    if (!ctx) {
        // When the extension says nothing to FFmpeg, the codec's own muxer is used, for instance
        // "h264" for "libx264".
        if (const char *fallback = fallbackMuxerFor(codec_name))
            avformat_alloc_output_context2(&ctx, nullptr, fallback, output_path.constData());
    }
    output_ctx.reset(ctx);
    if (!output_ctx) {
        componentLog.error(QStringLiteral("init encoder :: Output format allocation error"));
        return failWith(kNoOutputFormat);
    }
    return true;
}

bool ZTStreamEncoder::addVideoStream()
{
    // A container without a video codec of its own (e.g. ".wav") cannot
    // carry the pictures.
    if (output_ctx->oformat->video_codec == AV_CODEC_ID_NONE) {
        componentLog.error(QStringLiteral("init encoder :: Output format has no video codec: ") +
                           QString::fromUtf8(output_ctx->oformat->name));
        return failWith(kNoOutputFormat);
    }
    componentLog.info(QStringLiteral("init encoder :: Add video stream"));
    // Searched by id and not by name, so "libx264" yields whichever H.264 encoder this FFmpeg
    // build offers first.
    encoder = avcodec_find_encoder(codecIdFor(codec_name));
    if (!encoder) {
        componentLog.error(QStringLiteral("init encoder :: Could not find encoder"));
        return failWith(kEncoderNotFound);
    }
    // The stream belongs to output_ctx; video_stream is only a borrowed pointer.
    video_stream = avformat_new_stream(output_ctx.get(), nullptr);
    if (!video_stream) {
        componentLog.error(QStringLiteral("add video stream :: Could not allocate stream"));
        return false;
    }
    // nb_streams already counts the new stream, so this is its index.
    video_stream->id = static_cast<int>(output_ctx->nb_streams) - 1;
    codec_ctx.reset(avcodec_alloc_context3(encoder));
    if (!codec_ctx) {
        componentLog.error(QStringLiteral("add video stream :: Could not alloc an encoding context"));
        return false;
    }
    return true;
}

// Fills the codec context before avcodec_open2, which reads these fields. It relies on fps being
// above 0.
void ZTStreamEncoder::configureCodecContext(bool withAudio, int crf)
{
    AVCodecContext *c = codec_ctx.get();
    if (withAudio) {
        // Pictures are stamped in milliseconds to line up with the audio.
        c->time_base = kMillisecond;
        c->framerate = AVRational{fps, 1};
        // Without B-frames packets leave the encoder in picture order, which keeps video and audio
        // times easy to interleave.
        c->max_b_frames = 0;
    } else {
        // Equals 1 / fps: 25 gives 100/2500, so one tick is one picture and the picture number can
        // serve as its timestamp.
        c->time_base = AVRational{100, fps * 100};
    }
    // At most fps pictures from one key picture to the next, about a second of video.
    c->gop_size = fps;
    c->codec_type = AVMEDIA_TYPE_VIDEO;
    c->width = width;
    c->height = height;
    c->codec_id = codecIdFor(codec_name);

    if (codec_name == QLatin1String("libx264") || codec_name == QLatin1String("hevc") ||
        codec_name == QLatin1String("av1")) {
        componentLog.info(QStringLiteral("init encoder :: init codec context for ") + codec_name);
        c->pix_fmt = AV_PIX_FMT_YUV420P;
        c->gop_size = fps;
    } else {
        // The mjpeg encoder is given the full-range YUVJ420P, the other codecs of this branch
        // limited-range YUV420P.
        c->pix_fmt = codec_name == QLatin1String("mjpeg") ? AV_PIX_FMT_YUVJ420P : AV_PIX_FMT_YUV420P;
        // Keeps the quantiser between 2 and 31, with no bit-rate bounds (0) and a change of at
        // most 1 step between pictures.
        c->qmin = 2;
        c->qmax = 31;
        c->rc_min_rate = 0;
        c->rc_max_rate = 0;
        c->max_qdiff = 1;
    }
    if (c->codec_id == AV_CODEC_ID_H264 || c->codec_id == AV_CODEC_ID_HEVC || c->codec_id == AV_CODEC_ID_VP9) {
        // Encoders without the option ignore it.
        av_opt_set(c->priv_data, "crf", QByteArray::number(crf).constData(), 0);
    }
}

void ZTStreamEncoder::addAudioStream(const AVCodecParameters *audioParams)
{
    AVStream *stream = avformat_new_stream(output_ctx.get(), nullptr);
    if (!stream) {
        logText("[WARN] ZTStream Encoder :: init encoder :: could not allocate audio stream -> video only");
        return;
    }
    if (avcodec_parameters_copy(stream->codecpar, audioParams) < 0) {
        logText("[WARN] ZTStream Encoder :: init encoder :: failed to copy audio codec params -> video only");
        return;
    }
    // The tag belongs to the container the audio came from; 0 lets this muxer choose its own.
    stream->codecpar->codec_tag = 0;
    stream->id = static_cast<int>(output_ctx->nb_streams) - 1;
    // Sources that leave these at 0 get 8000 Hz and 1024 samples per packet, which makes a packet
    // 1024 / 8000 s = 128 ms long.
    audio_sample_rate = audioParams->sample_rate > 0 ? audioParams->sample_rate : 8000;
    audio_frame_size = audioParams->frame_size > 0 ? audioParams->frame_size : 1024;
    // One tick is one sample.
    stream->time_base = AVRational{1, audio_sample_rate};
    // Set last, so a non-null audio_stream means that its parameters, rate and frame size are
    // filled in.
    audio_stream = stream;
    componentLog.info(QStringLiteral("init encoder :: audio stream added (stream-copy, ") +
                      QString::number(audio_sample_rate) + QStringLiteral(" Hz)"));
}

bool ZTStreamEncoder::openOutputFile()
{
    componentLog.info(QStringLiteral("init encoder :: dump format "));
    av_dump_format(output_ctx.get(), 0, output_path.constData(), 1);
    componentLog.info(QStringLiteral("init encoder :: IO Open"));
    if (ff::openLocalFileOutput(output_ctx.get(), QString::fromUtf8(output_path)) < 0) {
        componentLog.error(QStringLiteral("Could not open ") + QString::fromUtf8(output_path));
        return failWith(kWriteFailed);
    }
    const int written = avformat_write_header(output_ctx.get(), nullptr);
    if (written < 0) {
        componentLog.error(QStringLiteral("init encoder :: Could not write the header :: ") +
                           QString::fromStdString(ff::errorText(written)));
        return failWith(kWriteFailed);
    }
    // Packets may be written from here on. encode_frame, write_audio_packet and end_encoding
    // refuse to work while this is false.
    header_written = true;
    return true;
}

// Drops the old pictures and scalers before making new ones, so a failure shows as a null pointer
// and not as a leftover from an earlier set-up.
void ZTStreamEncoder::setup_scalers(int srcWidth, int srcHeight, AVPixelFormat srcFormat, int dstWidth, int dstHeight,
                                    AVPixelFormat dstFormat)
{
    direct_scaler.reset();
    to_bgra_scaler.reset();
    from_bgra_scaler.reset();
    encoder_picture.reset();
    overlay_picture.reset();

    encoder_picture.reset(av_frame_alloc());
    if (encoder_picture) {
        encoder_picture->format = dstFormat;
        encoder_picture->width = dstWidth;
        encoder_picture->height = dstHeight;
        if (av_frame_get_buffer(encoder_picture.get(), 0) < 0)
            encoder_picture.reset();
    }
    // Created with the overlay on as well, since init_encoder requires it in both cases.
    direct_scaler.reset(sws_getContext(srcWidth, srcHeight, srcFormat, dstWidth, dstHeight, dstFormat, SWS_SPLINE,
                                       nullptr, nullptr, nullptr));
    if (!overlay_on)
        return;

    overlay_picture.reset(av_frame_alloc());
    if (overlay_picture) {
        // The band is painted at source size in BGRA, between the two overlay scalers: source to
        // BGRA, then BGRA to the encoder's format.
        overlay_picture->format = AV_PIX_FMT_BGRA;
        overlay_picture->width = srcWidth;
        overlay_picture->height = srcHeight;
        // Alignment 1: rows of exactly width × 4 bytes.
        if (av_frame_get_buffer(overlay_picture.get(), 1) < 0)
            overlay_picture.reset();
    }
    overlay_font = QFont();
    if (overlay_font_size > 0)
        overlay_font.setPointSize(overlay_font_size);
    // Measured once here and used by paintBand for each picture. Font metrics need a running
    // QGuiApplication.
    font_height = QFontMetrics(overlay_font).height();
    to_bgra_scaler.reset(sws_getContext(srcWidth, srcHeight, srcFormat, srcWidth, srcHeight, AV_PIX_FMT_BGRA,
                                        SWS_SPLINE, nullptr, nullptr, nullptr));
    from_bgra_scaler.reset(sws_getContext(srcWidth, srcHeight, AV_PIX_FMT_BGRA, dstWidth, dstHeight, dstFormat,
                                          SWS_SPLINE, nullptr, nullptr, nullptr));
}

bool ZTStreamEncoder::acceptsPicture(const AVFrame *source, int pictureWidth, int pictureHeight)
{
    // The scalers read width × height pixels of the set-up format: any other
    // picture would be read past its planes.
    bool ok = source && pictureWidth == width && pictureHeight == height;
    // A frame that carries no size or no format (-1) skips that comparison; the line checks below
    // still apply to it.
    if (ok && source->width > 0)
        ok = source->width == width && source->height == height;
    if (ok && source->format >= 0)
        ok = source->format == source_pix_fmt;
    int minLines[4] = {};
    // The fewest bytes a row of each plane can have: YUV420P at width 640 gives 640, 320, 320 and
    // 0, and a plane with 0 is not looked at.
    if (ok)
        ok = av_image_fill_linesizes(minLines, static_cast<AVPixelFormat>(source_pix_fmt), width) >= 0;
    const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(source_pix_fmt));
    for (int p = 0; ok && desc && p < 4; ++p) {
        // A negative linesize means rows stored bottom-up, so its absolute value is what must be
        // large enough.
        if (minLines[p] > 0)
            ok = source->data[p] && std::abs(source->linesize[p]) >= minLines[p];
    }
    if (ok)
        return true;
    componentLog.error(QStringLiteral("encode frame :: picture does not match the encoder set-up ") +
                       QString::number(width) + QLatin1Char('x') + QString::number(height));
    // Emits the error but leaves write_failed alone, so a later picture that fits is still
    // encoded.
    failWith(kPictureMismatch);
    return false;
}

void ZTStreamEncoder::paintBand(QImage &image, const QString &text) const
{
    QPainter painter(&image);
    // The band is one and a half font heights tall and the text starts a quarter down: font height
    // 20 gives a band of 30 with text from 5 to 25.
    painter.fillRect(QRect(0, 0, width, static_cast<int>(font_height * 1.5)), Qt::black);
    painter.setPen(Qt::white);
    painter.setFont(overlay_font);
    painter.drawText(QRect(2, font_height / 4, width, font_height), 0, text);
}

bool ZTStreamEncoder::fillEncoderPicture(const AVFrame *source, const QString &timestamp, const QString &overlayPrefix)
{
    // The encoder may still hold a reference to the previous picture.
    if (av_frame_make_writable(encoder_picture.get()) < 0) {
        componentLog.error(QStringLiteral("encode frame :: picture buffer not writable"));
        return false;
    }
    // Without a band one conversion goes straight from the source to the encoder's format.
    if (!overlay_on) {
        sws_scale(direct_scaler.get(), source->data, source->linesize, 0, height, encoder_picture->data,
                  encoder_picture->linesize);
        return true;
    }
    sws_scale(to_bgra_scaler.get(), source->data, source->linesize, 0, height, overlay_picture->data,
              overlay_picture->linesize);
    // QImage wraps the buffer without copying, so painting changes overlay_picture itself. RGB32
    // has the byte order of BGRA on little-endian machines.
    QImage image(overlay_picture->data[0], width, height, overlay_picture->linesize[0], QImage::Format_RGB32);
    if (image.isNull())
        return true;
    paintBand(image, bandText(timestamp, overlayPrefix));
    sws_scale(from_bgra_scaler.get(), overlay_picture->data, overlay_picture->linesize, 0, height,
              encoder_picture->data, encoder_picture->linesize);
    return true;
}

int64_t ZTStreamEncoder::pictureTimestamp(const QString &timestamp, int frameNumber)
{
    // Without audio the codec's time base is one picture, so the number itself is the timestamp.
    if (!audio_stream)
        return frameNumber;
    const QDateTime time = QDateTime::fromString(timestamp, kStampFormat);
    const qint64 ms = time.isValid() ? time.toMSecsSinceEpoch() : -1;
    if (ms < 0)
        return frameNumber;
    // The first picture with a readable time becomes zero; later ones are milliseconds after it.
    if (first_frame_time < 0)
        first_frame_time = ms;
    const int64_t offset = ms - first_frame_time;
    // Encoders want rising timestamps, so a repeated or earlier time moves on by 1 ms: after 40,
    // offsets 40 and 30 become 41 and 42.
    last_video_ts = offset > last_video_ts ? offset : last_video_ts + 1;
    return last_video_ts;
}

bool ZTStreamEncoder::encode_frame(const AVFrame *source, int pictureWidth, int pictureHeight, const QString &timestamp,
                                   const QString &overlayPrefix, int frameNumber, FILE *rawData, FILE *rawIndex,
                                   QDateTime *rawClock)
{
    // Refuses pictures before a successful init_encoder, after end_encoding and after a failed
    // write.
    if (!header_written || write_failed || !codec_ctx)
        return false;
    if (!acceptsPicture(source, pictureWidth, pictureHeight))
        return false;
    if (!fillEncoderPicture(source, timestamp, overlayPrefix))
        return false;
    encoder_picture->pts = pictureTimestamp(timestamp, frameNumber);

    // The encoder may keep a reference to the picture beyond this call, which is why
    // fillEncoderPicture makes the buffer writable each time.
    const int sent = avcodec_send_frame(codec_ctx.get(), encoder_picture.get());
    if (sent == AVERROR_EOF) {
        logText("[INFO] ZTStream Encoder :: send frame EOF.");
        return true;
    }
    if (sent < 0) {
        logText("[ERROR] ZTStream Encoder :: Error sending a frame for encoding");
        return false;
    }
    ff::PacketPtr packet(av_packet_alloc());
    if (!packet) {
        logText("[ERROR] ZTStream Encoder :: Error on packet alloc");
        return false;
    }
    // True does not mean that a packet was written: the encoder may hold the picture back and
    // deliver it during a later call or the final drain.
    return receivePackets(packet.get(), rawData, rawIndex, rawClock);
}

bool ZTStreamEncoder::receivePackets(AVPacket *packet, FILE *rawData, FILE *rawIndex, QDateTime *rawClock)
{
    // Raw output needs all three pointers; if one is missing, packets go to the container.
    const bool raw = rawData && rawIndex && rawClock;
    for (;;) {
        const int received = avcodec_receive_packet(codec_ctx.get(), packet);
        // EAGAIN means that the encoder wants another picture, EOF that it is drained. Both are
        // the normal end of this loop.
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
            return true;
        if (received < 0) {
            componentLog.error(QStringLiteral("Error during encoding :: ") +
                               QString::fromStdString(ff::errorText(received)));
            return false;
        }
        const bool written = raw ? writeRawPacket(packet, rawData, rawIndex, rawClock) : write_packet(packet);
        // Released before the result is looked at, so the failure path frees it too.
        av_packet_unref(packet);
        if (!written)
            return false;
    }
}

bool ZTStreamEncoder::writeRawPacket(const AVPacket *packet, FILE *rawData, FILE *rawIndex, QDateTime *rawClock)
{
    // Moved first, so the stamp in the index line is this packet's own time.
    advance_raw_clock(packet, rawClock);
    const size_t size = static_cast<size_t>(packet->size);
    // Data goes before the index, so a failed data write leaves no index line behind for it.
    if (std::fwrite(packet->data, 1, size, rawData) != size)
        return reportWrite(AVERROR(errno), "raw data");
    const QByteArray line = rawIndexLine(raw_clock, rawCodecFieldFor(codec_name), codec_ctx->width, codec_ctx->height,
                                         (packet->flags & AV_PKT_FLAG_KEY) != 0, packet->size);
    if (std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), rawIndex) !=
        static_cast<size_t>(line.size()))
        return reportWrite(AVERROR(errno), "raw index");
    return true;
}

void ZTStreamEncoder::advance_raw_clock(const AVPacket *packet, QDateTime *rawClock)
{
    // Packet time in seconds; a packet without a timestamp counts as 0. At time base 1/25, pts 3
    // gives 0.12.
    const double exact = packet->pts == AV_NOPTS_VALUE ? 0.0 : packet->pts * av_q2d(codec_ctx->time_base);
    const double time = QString::number(exact, 'g', 6).toDouble();
    // Only the first packet starts the clock; a later packet at time 0
    // (pictures numbered from 0) still moves it.
    if (!raw_clock_started) {
        // Makes the first difference 0, so the clock keeps its starting value for the first
        // packet.
        previous_packet_time = time;
        raw_clock_started = true;
    }
    // Adds the time since the previous packet: 0.08 followed by 0.12 adds 40 ms. An invalid clock
    // stays invalid and gives an empty stamp.
    raw_clock = raw_clock.addMSecs(rawClockAdvanceMs(time - previous_packet_time));
    previous_packet_time = time;
    *rawClock = raw_clock;
}

bool ZTStreamEncoder::write_packet(AVPacket *packet)
{
    // Encoders leave the duration open; without it the file's last picture
    // would have no length.
    if (packet->duration <= 0 && fps > 0)
        packet->duration = av_rescale_q(1, AVRational{1, fps}, codec_ctx->time_base);
    // Comes after the duration is filled in, because it rescales that too. At 25 fps the duration
    // is 1 in the 1/25 base, or 40 in milliseconds when there is audio.
    av_packet_rescale_ts(packet, codec_ctx->time_base, video_stream->time_base);
    packet->stream_index = video_stream->index;
    // With two streams the muxer has to order the packets by time; a single stream can be written
    // directly.
    const int result =
        audio_stream ? av_interleaved_write_frame(output_ctx.get(), packet) : av_write_frame(output_ctx.get(), packet);
    return reportWrite(result, "video packet");
}

bool ZTStreamEncoder::write_audio_packet(AVPacket *packet, int64_t timeMs)
{
    if (!audio_stream || !packet || !header_written || write_failed)
        return false;
    packet->stream_index = audio_stream->index;
    // Replaces the packet's own times. 500 ms at 8000 Hz becomes 4000 ticks. Pictures count from
    // the first one's time, so timeMs has to count from the same moment to stay in step.
    packet->pts = av_rescale_q(timeMs, kMillisecond, audio_stream->time_base);
    packet->dts = packet->pts;
    if (audio_sample_rate > 0)
        packet->duration = av_rescale_q(audio_frame_size, AVRational{1, audio_sample_rate}, audio_stream->time_base);
    // The position in the source file means nothing in this one; -1 stands for unknown.
    packet->pos = -1;
    const int result = av_interleaved_write_frame(output_ctx.get(), packet);
    if (result >= 0)
        return true;
    // A packet the muxer refuses (its time behind the previous one) costs
    // that packet only; a file that cannot be written ends the export.
    if (output_ctx->pb && output_ctx->pb->error >= 0) {
        logMessage(QStringLiteral("[WARN] ZTStream Encoder :: write audio packet :: packet refused :: ") +
                   QString::fromStdString(ff::errorText(result)));
        return false;
    }
    return reportWrite(result, "audio packet");
}

bool ZTStreamEncoder::end_encoding()
{
    logText("[INFO] ZTStream Encoder :: end_encoding");
    if (!header_written)
        return false;
    // Cleared at once, so a second call returns false without writing another trailer, and no
    // further pictures or audio are taken.
    header_written = false;
    // Drained with or without audio: encoders with look-ahead still hold the
    // last pictures.
    bool drained = true;
    if (codec_ctx && video_stream && !write_failed) {
        ff::PacketPtr packet(av_packet_alloc());
        // A null frame tells the encoder that no more pictures come; receivePackets then runs
        // until EOF.
        drained = packet && avcodec_send_frame(codec_ctx.get(), nullptr) >= 0 &&
                  receivePackets(packet.get(), nullptr, nullptr, nullptr);
        if (!drained)
            componentLog.error(QStringLiteral("end_encoding :: the last pictures could not be encoded"));
    }
    // A failed drain does not hold back the trailer, only a failed write does.
    if (!write_failed)
        reportWrite(av_write_trailer(output_ctx.get()), "trailer");
    // Muxers flagged AVFMT_NOFILE handle their output themselves, so there is nothing to close.
    // The file is closed after a failed write as well.
    if (!(output_ctx->oformat->flags & AVFMT_NOFILE) && output_ctx->pb) {
        const int closed = avio_closep(&output_ctx->pb);
        // Buffered bytes may fail only on closing, so this result counts, unless a failure was
        // already reported.
        if (!write_failed)
            reportWrite(closed, "close");
    }
    return drained && !write_failed;
}

// Passes success through as true. Each failure is logged, but the first alone emits the signal and
// sets write_failed, so listeners hear of a broken file once.
bool ZTStreamEncoder::reportWrite(int result, const char *what)
{
    if (result >= 0)
        return true;
    componentLog.error(QStringLiteral("write :: ") + QLatin1String(what) + QStringLiteral(" failed :: ") +
                       QString::fromStdString(ff::errorText(result)));
    if (!write_failed) {
        write_failed = true;
        emit error(kWriteFailed);
    }
    return false;
}

// Returns false so that a caller can report and leave in one statement. Unlike reportWrite it
// records nothing, so each call emits.
bool ZTStreamEncoder::failWith(int code)
{
    emit error(code);
    return false;
}
