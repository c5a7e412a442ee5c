/*
 * Synthesises a tone, encodes it to AAC in one continuous run and cuts the packets into separate
 * transport-stream blocks. encode() opens a fresh encoder, feeds it frame by frame while drain()
 * collects the packets, flushes it, then groups the packets by second and passes each group to
 * muxBlock(). Time is counted in samples throughout, so a packet's index alone gives its time
 * stamp. muxBlock() reads the stream parameters from the encoder context and therefore needs
 * open() to have succeeded.
 */
#include "tools/AudioBlockEncoder.h"

#include "tools/PacketDrain.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

#include <cmath>

namespace sampleexport {

namespace {

// Frees the dynamic buffer when muxBlock() returns early. Closing it hands the bytes to the
// caller, so they need their own av_free. On success muxBlock() closes it itself and clears pb.
struct DynBufOwner
{
    AVIOContext *pb = nullptr;
    ~DynBufOwner()
    {
        if (pb) {
            uint8_t *buf = nullptr;
            avio_close_dyn_buf(pb, &buf);
            av_free(buf);
        }
    }
};

} // namespace

// Replaces the context and packet on each call, because an encoder that has been flushed takes no
// more frames.
bool AudioBlockEncoder::open(QString *error)
{
    const AVCodec *enc = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!enc) {
        *error = "no AAC encoder";
        return false;
    }
    ctx_.reset(avcodec_alloc_context3(enc));
    AVCodecContext *c = ctx_.get();
    c->sample_rate = kSampleRate;
    c->sample_fmt = AV_SAMPLE_FMT_FLTP;
    av_channel_layout_default(&c->ch_layout, 1);
    c->bit_rate = 32000;
    // One tick is one sample, so a frame's pts is simply the index of its first sample.
    c->time_base = AVRational{1, kSampleRate};
    c->flags |= AV_CODEC_FLAG_BITEXACT;
    if (avcodec_open2(c, enc, nullptr) < 0) {
        *error = "cannot open the AAC encoder";
        return false;
    }
    packet_.reset(av_packet_alloc());
    return true;
}

bool AudioBlockEncoder::drain(QList<QByteArray> *packets)
{
    return drainPackets(ctx_.get(), packet_.get(), [packets](const QByteArray &data, bool) { packets->append(data); });
}

// Appends to blocks without clearing it; if a later block fails to mux, the earlier ones stay in
// the list.
bool AudioBlockEncoder::encode(int seconds, QList<AudioBlock> *blocks, QString *error)
{
    if (!open(error))
        return false;
    ff::FramePtr frame(av_frame_alloc());
    frame->format = AV_SAMPLE_FMT_FLTP;
    frame->sample_rate = kSampleRate;
    av_channel_layout_default(&frame->ch_layout, 1);
    frame->nb_samples = kFrameSamples;
    if (av_frame_get_buffer(frame.get(), 0) < 0) {
        *error = "cannot allocate an audio frame";
        return false;
    }
    // Encoder packets in order. The encoder delays its output by its
    // priming (initial_padding, 1,024 samples for AAC): packet n decodes to
    // the samples from n x 1024 - priming on, the first one to the priming
    // itself. Every packet is stamped with the time of what it decodes to,
    // as a recorder takes the encoder's own time stamps.
    QList<QByteArray> packets;
    const int64_t total = int64_t(seconds) * kSampleRate;
    double phase = 0;
    for (int64_t first = 0; first < total; first += kFrameSamples) {
        // The encoder may still hold a reference to the last buffer. This can move the data, so
        // the sample pointer is fetched afterwards.
        av_frame_make_writable(frame.get());
        auto *samples = reinterpret_cast<float *>(frame->data[0]);
        for (int i = 0; i < kFrameSamples; ++i) {
            const int64_t n = first + i;
            const int second = int(n / kSampleRate);
            // The last frame is padded with silence: one second is 16000 samples, which takes 16
            // frames or 16384 samples, the final 384 of them zero.
            samples[i] = n < total ? float(0.3 * std::sin(phase)) : 0.0f;
            // The phase is accumulated instead of computed from n, so the wave stays continuous
            // when the pitch steps, for example from 300 to 350 Hz at sample 16000.
            phase += 2 * M_PI * frequencyOf(second) / kSampleRate;
            if (phase > 2 * M_PI)
                phase -= 2 * M_PI;
        }
        frame->pts = first;
        if (avcodec_send_frame(ctx_.get(), frame.get()) < 0 || !drain(&packets)) {
            *error = "AAC encoding failed";
            return false;
        }
    }
    // A null frame flushes the encoder, which still holds delayed samples.
    if (avcodec_send_frame(ctx_.get(), nullptr) < 0 || !drain(&packets)) {
        *error = "AAC encoding failed";
        return false;
    }
    // Block k takes the packets whose sound starts within second k (the
    // first block also the priming before the file's start); what the flush
    // gives past the end joins the last block.
    const int64_t priming = ctx_->initial_padding;
    // With a priming of 1024, packet 0 is at -1024, packet 16 at 15360 and packet 17 at 16384. In
    // a file of several seconds, block 0 thus takes packets 0 to 16 and block 1 starts at 1024 ms,
    // not at 1000.
    auto ptsOf = [priming](int64_t packet) { return packet * kFrameSamples - priming; };
    int64_t n = 0;
    for (int k = 0; k < seconds && n < packets.size(); ++k) {
        QList<QByteArray> group;
        const int64_t first = n;
        while (n < packets.size() && (k == seconds - 1 || ptsOf(n) < int64_t(k + 1) * kSampleRate))
            group.append(packets[n++]);
        if (group.isEmpty())
            continue;
        AudioBlock block;
        block.data = muxBlock(group, ptsOf(first), error);
        if (block.data.isEmpty())
            return false;
        // Exact: a packet is 64 ms long.
        block.startMs = int(ptsOf(first) * 1000 / kSampleRate);
        block.second = k;
        block.frequency = frequencyOf(k);
        blocks->append(block);
    }
    return true;
}

// Each block gets its own muxer, header and trailer, so it does not depend on its neighbours. An
// empty result means failure, with the reason in error.
QByteArray AudioBlockEncoder::muxBlock(const QList<QByteArray> &packets, int64_t firstPts, QString *error) const
{
    const AVOutputFormat *fmt = av_guess_format("mpegts", nullptr, nullptr);
    AVFormatContext *raw = nullptr;
    if (!fmt || avformat_alloc_output_context2(&raw, fmt, nullptr, nullptr) < 0) {
        *error = "no mpegts muxer";
        return {};
    }
    ff::OutputFormatContextPtr oc(raw);
    // The block buffer is ours (DynBufOwner), not the muxer's.
    oc->flags |= AVFMT_FLAG_BITEXACT | AVFMT_FLAG_CUSTOM_IO;
    AVStream *st = avformat_new_stream(oc.get(), nullptr);
    if (!st || avcodec_parameters_from_context(st->codecpar, ctx_.get()) < 0) {
        *error = "cannot add the audio stream";
        return {};
    }
    st->time_base = AVRational{1, kSampleRate};
    DynBufOwner dyn;
    if (avio_open_dyn_buf(&dyn.pb) < 0) {
        *error = "no memory";
        return {};
    }
    oc->pb = dyn.pb;
    if (avformat_write_header(oc.get(), nullptr) < 0) {
        *error = "cannot start a transport stream block";
        return {};
    }
    ff::PacketPtr pkt(av_packet_alloc());
    for (int i = 0; i < packets.size(); ++i) {
        const QByteArray &p = packets[i];
        if (av_new_packet(pkt.get(), int(p.size())) < 0) {
            *error = "no memory";
            return {};
        }
        memcpy(pkt->data, p.constData(), size_t(p.size()));
        pkt->stream_index = 0;
        pkt->pts = pkt->dts = firstPts + int64_t(i) * kFrameSamples;
        pkt->duration = kFrameSamples;
        // Writing the header may change the stream's time base; MPEG-TS uses 90 kHz, where 1024
        // samples become 5760 ticks.
        av_packet_rescale_ts(pkt.get(), AVRational{1, kSampleRate}, st->time_base);
        if (av_write_frame(oc.get(), pkt.get()) < 0) {
            *error = "cannot write a transport stream packet";
            return {};
        }
        // av_write_frame leaves the packet with the caller, so its payload is released before the
        // packet is reused.
        av_packet_unref(pkt.get());
    }
    if (av_write_trailer(oc.get()) < 0) {
        *error = "cannot end a transport stream block";
        return {};
    }
    uint8_t *buf = nullptr;
    const int size = avio_close_dyn_buf(dyn.pb, &buf);
    // Cleared so that DynBufOwner does not close the buffer a second time and the context keeps no
    // pointer to it.
    dyn.pb = nullptr;
    oc->pb = nullptr;
    QByteArray out(reinterpret_cast<const char *>(buf), size);
    av_free(buf);
    return out;
}

} // namespace sampleexport
