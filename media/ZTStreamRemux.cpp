/*
 * Copies packets from an input to a temporary container file and stamps them anew, so nothing is
 * decoded. remux checks the frame rate, opens the input, creates an output stream for each kind it
 * copies, then writes header, packets and trailer in that order. One counter numbers the copied
 * packets of all streams and gives each its time. The result moves to its final name, and the
 * input is deleted, only after the trailer and the close have both succeeded. Every earlier return
 * leaves the input in place.
 */
#include "media/ZTStreamRemux.h"

#include "app/base/DeploymentSettings.h"
#include "app/base/Logging.h"
#include "media/FFmpegCompat.h"
#include "media/FFmpegPtr.h"
#include "media/LocalFileOutput.h"

#include <QFile>

#include <climits>
#include <vector>

namespace {

// Options of the input: only the whitelisted protocols, and HTTPS with the
// peer's certificate and host name verified against the system's
// authorities or the configured bundle.
ff::DictPtr inputOptions()
{
    // av_dict_set allocates the dictionary through this pointer and may move it, so the owning
    // pointer takes over only when the last option is in. Keys and values are copied, so caFile
    // may go at the return.
    AVDictionary *options = nullptr;
    av_dict_set(&options, "protocol_whitelist", ZTStreamRemux::kInputProtocols, 0);
    av_dict_set(&options, "tls_verify", "1", 0);
    const QByteArray caFile = DeploymentSettings::value(QStringLiteral("tls/ca_file")).toUtf8();
    if (!caFile.isEmpty())
        av_dict_set(&options, "ca_file", caFile.constData(), 0);
    return ff::DictPtr(options);
}

// Streams of other kinds, such as data or attachments, get no output stream, and remux drops their
// packets.
bool isCopiedType(AVMediaType type)
{
    return type == AVMEDIA_TYPE_VIDEO || type == AVMEDIA_TYPE_AUDIO || type == AVMEDIA_TYPE_SUBTITLE;
}

} // namespace

ZTStreamRemux::ZTStreamRemux()
{
    logText("[INFO] ZTStream Remux :: create instance");
}

ZTStreamRemux::~ZTStreamRemux()
{
    logText("[INFO] ZTStream Remux :: create destroy");
}

QString ZTStreamRemux::writtenName(const QString &finalOutput)
{
    // Only the file's own name: a folder with a blank is a real folder, and
    // "_" in its place would name one that does not exist.
    const qsizetype slash = finalOutput.lastIndexOf(QLatin1Char('/'));
    // Without a slash, slash is -1, so the name starts at 0 and the folder part is empty. With "/a
    // b/my clip.mp4" slash is 4, and the result is "/a b/my_clip.mp4".
    QString name = finalOutput.mid(slash + 1);
    return finalOutput.left(slash + 1) + name.replace(QLatin1Char(' '), QLatin1Char('_'));
}

int ZTStreamRemux::remux(QString input, const QString &temporaryOutput, QString finalOutput, double framesPerSecond)
{
    logMessage(QStringLiteral("[INFO] ZTStream Remux :: remux url ") + input + QStringLiteral(" to file ") +
               finalOutput);
    finalOutput = writtenName(finalOutput);
    // input is both the address opened and the file deleted at the end, so the marker has to go
    // before either use.
    input.remove(QStringLiteral("&ztmultipart=1"));
    logMessage(QStringLiteral("[INFO] ZTStream Remux :: remux url after convert ") + input +
               QStringLiteral(" to file ") + temporaryOutput);

    // Below 0.01 the time base of the new stamps would have no ticks; above
    // the int range it would not exist.
    if (!(framesPerSecond >= 0.01 && framesPerSecond * 100 <= INT_MAX)) {
        // The range is tested as a negated condition so that NaN, for which every comparison is
        // false, is refused here too.
        logMessage(QStringLiteral("[ERROR] ZTStream Remux :: invalid frame rate ") + QString::number(framesPerSecond));
        return kFailed;
    }
    ff::PacketPtr packet(av_packet_alloc());
    if (!packet) {
        logText("[ERROR] ZTStream Remux :: Could not allocate AVPacket");
        return kFailed;
    }

    const QByteArray inputUrl = input.toUtf8();
    ff::DictPtr options = inputOptions();
    AVFormatContext *rawInput = nullptr;
    // avformat_open_input frees the dictionary it gets and leaves one with the unused options in
    // its place, so ownership is given up before the call and taken back after it, also on
    // failure. A failed open leaves rawInput null.
    AVDictionary *rawOptions = options.release();
    const int opened = avformat_open_input(&rawInput, inputUrl.constData(), nullptr, &rawOptions);
    options.reset(rawOptions);
    ff::InputFormatContextPtr in(rawInput);
    if (opened < 0) {
        logMessage(QStringLiteral("[ERROR] ZTStream Remux :: Could not open input :: ") + QString::number(opened));
        return kInputOpen;
    }
    if (avformat_find_stream_info(in.get(), nullptr) < 0) {
        logText("[ERROR] ZTStream Remux :: Failed to retrieve input stream information");
        return kStreamInfo;
    }
    av_dump_format(in.get(), 0, inputUrl.constData(), 0);

    const QByteArray outputName = temporaryOutput.toUtf8();
    AVFormatContext *rawOutput = nullptr;
    avformat_alloc_output_context2(&rawOutput, nullptr, nullptr, outputName.constData());
    ff::OutputFormatContextPtr out(rawOutput);
    if (!out) {
        logMessage(QStringLiteral("[ERROR] ZTStream Remux :: Could not create output context for ") + temporaryOutput);
        return kOutputContext;
    }

    // Maps input stream numbers to output ones, -1 for a stream not copied: video, data, audio
    // gives 0, -1, 1.
    std::vector<int> streamMap(in->nb_streams, -1);
    int nextIndex = 0;
    for (unsigned i = 0; i < in->nb_streams; ++i) {
        const AVStream *inStream = in->streams[i];
        if (!isCopiedType(inStream->codecpar->codec_type))
            continue;
        streamMap[i] = nextIndex++;
        AVStream *outStream = avformat_new_stream(out.get(), nullptr);
        if (!outStream) {
            logText("[ERROR] ZTStream Remux :: Failed allocating output stream");
            return kOutputStream;
        }
        if (avcodec_parameters_copy(outStream->codecpar, inStream->codecpar) < 0) {
            logText("[ERROR] ZTStream Remux :: Failed to copy codec parameters");
            return kCopyParameters;
        }
        // The tag belongs to the input's container and may be unknown to the new one; 0 lets the
        // muxer choose its own.
        outStream->codecpar->codec_tag = 0;
        // Only a hint: writing the header may change it, so the packet loop reads the time base
        // from the output stream again.
        outStream->time_base = inStream->time_base;
        outStream->r_frame_rate = AVRational{static_cast<int>(framesPerSecond), 1};
        outStream->avg_frame_rate = outStream->r_frame_rate;
    }

    av_dump_format(out.get(), 0, outputName.constData(), 1);
    if (ff::openLocalFileOutput(out.get(), temporaryOutput) < 0) {
        logText("[ERROR] ZTStream Remux :: Could not open output file");
        return kOutputOpen;
    }
    if (avformat_write_header(out.get(), nullptr) < 0) {
        logText("[ERROR] ZTStream Remux :: Error occurred when opening output file");
        return kHeader;
    }

    // Seconds per packet as a fraction that keeps two decimals of the rate. 12.5 gives 100/1250,
    // or 0.08 s; packet 3 is then at 0.24 s, which is 21600 in a time base of 1/90000.
    const AVRational counterBase{100, static_cast<int>(framesPerSecond * 100)};
    int counter = 0;
    int result = 0;
    for (;;) {
        result = av_read_frame(in.get(), packet.get());
        if (result < 0) {
            logText("[WARN] ZTStream Remux :: failed to read frame");
            break;
        }
        const int inIndex = packet->stream_index;
        // The size test also covers streams the demuxer adds after the map was built. A skipped
        // packet does not advance the counter, so it leaves no gap in the stamps.
        if (inIndex < 0 || inIndex >= static_cast<int>(streamMap.size()) || streamMap[inIndex] < 0) {
            av_packet_unref(packet.get());
            continue;
        }
        const AVStream *outStream = out->streams[streamMap[inIndex]];
        packet->stream_index = streamMap[inIndex];
        packet->pts = av_rescale_q_rnd(counter, counterBase, outStream->time_base,
                                       static_cast<AVRounding>(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
        packet->dts = packet->pts;
        packet->duration = av_rescale_q(packet->duration, in->streams[inIndex]->time_base, outStream->time_base);
        // The byte position in the input means nothing in the output; -1 marks it unknown.
        packet->pos = -1;
        ++counter;
        // Takes over the packet's data and leaves the packet blank, also on failure, so it can be
        // read into again without an unref.
        result = av_interleaved_write_frame(out.get(), packet.get());
        if (result < 0) {
            logText("[ERROR] ZTStream Remux :: Error muxing packet");
            break;
        }
    }

    // A trailer or a close that fails leaves a file that is not whole: it
    // must not replace the input.
    const int trailer = av_write_trailer(out.get());
    packet.reset();
    in.reset();
    int closed = 0;
    // Closed by hand, before the context goes, to get the result of the last flush to disk.
    if (!(out->oformat->flags & AVFMT_NOFILE))
        closed = avio_closep(&out->pb);
    out.reset();

    // AVERROR_EOF is the normal end of the read loop. Of several failures the first in time is
    // reported: read or write, then trailer, then close.
    if ((result < 0 && result != AVERROR_EOF) || trailer < 0 || closed < 0) {
        logMessage(QStringLiteral("[ERROR] ZTStream Remux :: Error occurred ") +
                   QString::fromStdString(ff::errorText(result < 0 && result != AVERROR_EOF ? result
                                                        : trailer < 0                       ? trailer
                                                                                            : closed)));
        return kFailed;
    }
    logText("[INFO] ZTStream Remux :: Completed");
    // QFile::rename does not overwrite: if finalOutput already exists it fails, and both the input
    // and the temporary file stay.
    if (!QFile::rename(temporaryOutput, finalOutput)) {
        logMessage(QStringLiteral("[ERROR] ZTStream Remux :: Could not rename ") + temporaryOutput +
                   QStringLiteral(" to ") + finalOutput + QStringLiteral(" :: input kept"));
        return kFailed;
    }
    QFile::remove(input);
    return kDone;
}
