#pragma once

#include "media/FFmpegPtr.h"

#include <QByteArray>
#include <QDateTime>
#include <QFont>
#include <QObject>
#include <QString>

#include <cstdint>
#include <cstdio>

class QImage;

// Encodes a sequence of decoded pictures into one video file: each picture
// goes through an FFmpeg encoder chosen by name, optionally under a
// time-stamp band painted over its top, ready-made audio packets are copied
// in beside it, and an FFmpeg muxer picked from the file extension writes the
// file. In raw mode the encoded packets go, without a container, into a data
// file described line by line in the video frame index format.
//
// Calling order: init_encoder once; encode_frame for every picture, with
// write_audio_packet calls between pictures; end_encoding once; delete. One
// thread at a time uses an encoder; it takes no lock.
//
// Every failure to write the file (header, a packet, the trailer, closing
// it) is reported: the call returns false and error(kWriteFailed) is emitted
// once; the calls after it return false without writing.
class ZTStreamEncoder : public QObject
{
    Q_OBJECT
public:
    // Codes of the shared export error space.
    static constexpr int kEncoderNotFound = -6; // also: the encoder refused its set-up
    static constexpr int kPictureMismatch = -7; // a picture unlike the set-up
    static constexpr int kNoOutputFormat = -8;  // also: a container without a video codec
    static constexpr int kWriteFailed = -9;     // the file cannot be opened or written

    ZTStreamEncoder();
    ~ZTStreamEncoder() override;

    // codecName is one of the codec table ("mjpeg", "libx264", "mpeg4",
    // "hevc", "av1", "vp9", "raw"), case-sensitive. audioParams, when given,
    // adds a stream that write_audio_packet fills; pictures then carry
    // millisecond time stamps. Opens the file as a local file whatever its
    // name holds.
    bool init_encoder(const QString &outputPath, const QString &codecName, int storedSetting, int fps, int width,
                      int height, bool overlayOn, const QString &overlaySizeName, int sourcePixelFormat,
                      const AVCodecParameters *audioParams, int crf);

    // Pictures must have the width, height and pixel format given to
    // init_encoder; others are refused (false, error(kPictureMismatch)).
    // With rawData, rawIndex and rawClock all given, packets go to the raw
    // files instead of the container; rawClock then receives the raw clock.
    bool encode_frame(const AVFrame *source, int width, int height, const QString &timestamp,
                      const QString &overlayPrefix, int frameNumber, FILE *rawData = nullptr, FILE *rawIndex = nullptr,
                      QDateTime *rawClock = nullptr);

    // timeMs is relative to the first picture. Consumes the packet's
    // payload; the caller keeps the packet object.
    bool write_audio_packet(AVPacket *packet, int64_t timeMs);

    // Drains the encoder, writes the trailer and closes the file; false when
    // any of it (or an earlier write) failed.
    bool end_encoding();

    void set_start_time(const QDateTime &start) { raw_clock = start; }

    // Codec table lookups; empty / NONE for names not in the table.
    static AVCodecID codecIdFor(const QString &codecName);
    static const char *fallbackMuxerFor(const QString &codecName);
    static QString rawCodecFieldFor(const QString &codecName);
    // Point size of an overlay size name; -1 for other names.
    static int overlayPointSize(const QString &sizeName);
    // "yyyy-MM-dd HH:mm:ss:zzz" of a stamp, the stamp itself when it does not
    // read, behind "prefix | " when a prefix is given.
    static QString bandText(const QString &timestamp, const QString &prefix);
    // The raw clock's advance for an elapsed time in seconds, six
    // significant digits: whole seconds, then up to three digits of the
    // fraction as milliseconds.
    static qint64 rawClockAdvanceMs(double elapsedSeconds);
    // One video line of the frame index (with its "\n").
    static QByteArray rawIndexLine(const QDateTime &clock, const QString &rawCodecField, int width, int height,
                                   bool key, int size);

signals:
    void error(int code);

private:
    bool openOutputContext();
    bool addVideoStream();
    void configureCodecContext(bool withAudio, int crf);
    void addAudioStream(const AVCodecParameters *audioParams);
    bool openOutputFile();
    void setup_scalers(int srcWidth, int srcHeight, AVPixelFormat srcFormat, int dstWidth, int dstHeight,
                       AVPixelFormat dstFormat);
    bool acceptsPicture(const AVFrame *source, int width, int height);
    bool fillEncoderPicture(const AVFrame *source, const QString &timestamp, const QString &overlayPrefix);
    void paintBand(QImage &image, const QString &text) const;
    int64_t pictureTimestamp(const QString &timestamp, int frameNumber);
    bool receivePackets(AVPacket *packet, FILE *rawData, FILE *rawIndex, QDateTime *rawClock);
    bool writeRawPacket(const AVPacket *packet, FILE *rawData, FILE *rawIndex, QDateTime *rawClock);
    bool write_packet(AVPacket *packet);
    void advance_raw_clock(const AVPacket *packet, QDateTime *rawClock);
    bool reportWrite(int result, const char *what);
    bool failWith(int code);

    const AVCodec *encoder = nullptr;
    ff::OutputFormatContextPtr output_ctx;
    ff::CodecContextPtr codec_ctx;
    AVStream *video_stream = nullptr;
    AVStream *audio_stream = nullptr;
    int audio_sample_rate = 0;
    int audio_frame_size = 1024;
    int64_t first_frame_time = -1;
    int64_t last_video_ts = -1;
    QDateTime raw_clock;
    ff::SwsContextPtr direct_scaler;
    ff::SwsContextPtr to_bgra_scaler;
    ff::SwsContextPtr from_bgra_scaler;
    ff::FramePtr encoder_picture;
    ff::FramePtr overlay_picture;
    QString codec_name;
    QByteArray output_path;
    bool overlay_on = true;
    int overlay_font_size = -1;
    int stored_setting = -1;
    QFont overlay_font;
    int font_height = 0;
    int width = -1;
    int height = -1;
    int fps = -1;
    double previous_packet_time = 0;
    bool raw_clock_started = false;
    int source_pix_fmt = AV_PIX_FMT_NONE;
    // The header is written and the trailer is not.
    bool header_written = false;
    // A write of the file failed; nothing more is written.
    bool write_failed = false;
};
